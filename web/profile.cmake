target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/browser_profile.h
    ${CMAKE_CURRENT_LIST_DIR}/browser_profile.cpp)
