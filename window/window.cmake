target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/main_window.h
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_tabs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_shortcuts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_hooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_vault.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ruvo_page.h
    ${CMAKE_CURRENT_LIST_DIR}/ruvo_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bar_widgets.h
    ${CMAKE_CURRENT_LIST_DIR}/window_motion.h
    ${CMAKE_CURRENT_LIST_DIR}/window_motion.cpp)
