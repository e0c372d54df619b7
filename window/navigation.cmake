# Navigation (address bar, search template, title command) and re-theming of the main window.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/navigation.h
    ${CMAKE_CURRENT_LIST_DIR}/main_window_navigation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_theme.cpp)
