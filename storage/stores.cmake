target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/settings.h
    ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_store.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_store.h
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_files.h
    ${CMAKE_CURRENT_LIST_DIR}/store_files.cpp)
