# Onionize in the window: opening and closing Onionize windows, and the fail-closed line of an Onionize window.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/onionize_launcher.h
    ${CMAKE_CURRENT_LIST_DIR}/onionize_launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/refusal_text.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_fail_line.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_fail_line.cpp)
