target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/onionize_entry.h
    ${CMAKE_CURRENT_LIST_DIR}/onionize_entry_stub.cpp)
