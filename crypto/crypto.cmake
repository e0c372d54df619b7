target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/secure_buffer.h
    ${CMAKE_CURRENT_LIST_DIR}/secure_buffer_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kdf.h
    ${CMAKE_CURRENT_LIST_DIR}/kdf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seal.h
    ${CMAKE_CURRENT_LIST_DIR}/seal.cpp)
