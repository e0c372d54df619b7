target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/download_names.h
    ${CMAKE_CURRENT_LIST_DIR}/download_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_row.h
    ${CMAKE_CURRENT_LIST_DIR}/download_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/download_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/file_manager_linux.cpp)
