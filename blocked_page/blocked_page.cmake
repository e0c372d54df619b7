# The browser's own page for a navigation the request filter blocks, shown instead of the engine's error page.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/blocked_page.h
    ${CMAKE_CURRENT_LIST_DIR}/blocked_page.cpp)
qt_add_resources(ruvo_core "ruvo_blocked_page" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources
    FILES ${CMAKE_SOURCE_DIR}/resources/blocked.html)
