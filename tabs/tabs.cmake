# Tab features of the window: low-RAM lifecycle of background tabs, the load bar and stop button, closed tabs, the
# tab context menu and the tab shortcuts.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tab_host.h
    ${CMAKE_CURRENT_LIST_DIR}/tab_lifecycle.h
    ${CMAKE_CURRENT_LIST_DIR}/tab_lifecycle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/load_indicator.h
    ${CMAKE_CURRENT_LIST_DIR}/load_indicator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/closed_tabs.h
    ${CMAKE_CURRENT_LIST_DIR}/closed_tabs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tab_features.h
    ${CMAKE_CURRENT_LIST_DIR}/tab_features.cpp)
qt_add_resources(ruvo_core "ruvo_tabs_icons" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES
    ${CMAKE_SOURCE_DIR}/resources/icons/stop.svg)
