target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/search.h
    ${CMAKE_CURRENT_LIST_DIR}/search.cpp)
