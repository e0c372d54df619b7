# Themes: colour mapping, themed icons and style sheets, the internal pages' theme script, the shell design.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/theme.h
    ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theme_widgets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_style.cpp)
