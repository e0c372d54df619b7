# Extensions: the package reader and the manifest, storage and id logic (QtCore and zlib only), then the host that
# runs extensions on this engine and the profile's extension operations.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/package_reader.h
    ${CMAKE_CURRENT_LIST_DIR}/package_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest.h
    ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extension_storage.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_storage.cpp)
