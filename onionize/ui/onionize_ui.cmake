# Onionize in the window: opening and closing Onionize windows, the fail-closed line, the status line with its exit
# probe, and the route panel.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/onion_route.h
    ${CMAKE_CURRENT_LIST_DIR}/onion_route.cpp
    ${CMAKE_CURRENT_LIST_DIR}/onion_route_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/onion_route_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/onionize_launcher.h
    ${CMAKE_CURRENT_LIST_DIR}/onionize_launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/refusal_text.h
    ${CMAKE_CURRENT_LIST_DIR}/route_view.h
    ${CMAKE_CURRENT_LIST_DIR}/route_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_fail_line.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_fail_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_status.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_status.cpp)
