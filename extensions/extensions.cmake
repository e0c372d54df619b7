# Extensions: the package reader and the manifest, storage and id logic (QtCore and zlib only), then the host that
# runs extensions on this engine and the profile's extension operations.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/package_reader.h
    ${CMAKE_CURRENT_LIST_DIR}/package_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest.h
    ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extension_storage.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_storage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extension_host.h
    ${CMAKE_CURRENT_LIST_DIR}/hosted_extension.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_bridge.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/local_extension_host.h
    ${CMAKE_CURRENT_LIST_DIR}/local_extension_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_profile_extensions.cpp)

# The chrome.* functions given to extension pages and content scripts (":/extensions/extension_api.js").
qt_add_resources(ruvo_core "ruvo_extension_api" PREFIX "/extensions" BASE ${CMAKE_CURRENT_LIST_DIR}
    FILES ${CMAKE_CURRENT_LIST_DIR}/extension_api.js)
