target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/file_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/file_ops_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_locations.h
    ${CMAKE_CURRENT_LIST_DIR}/data_locations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_log.h
    ${CMAKE_CURRENT_LIST_DIR}/startup_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_hardening.h
    ${CMAKE_CURRENT_LIST_DIR}/process_hardening_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader_caches.h
    ${CMAKE_CURRENT_LIST_DIR}/shader_caches_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legacy_migration.cpp)
