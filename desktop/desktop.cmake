# Desktop integration: addresses from the command line and from other programs (a local socket that a running
# normal window listens on), and the default-browser setting of the desktop.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/outside_address.h
    ${CMAKE_CURRENT_LIST_DIR}/outside_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/address_socket.h
    ${CMAKE_CURRENT_LIST_DIR}/address_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peer_credentials.h
    ${CMAKE_CURRENT_LIST_DIR}/peer_credentials_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_addresses.h
    ${CMAKE_CURRENT_LIST_DIR}/window_addresses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/default_browser.h
    ${CMAKE_CURRENT_LIST_DIR}/default_browser.cpp)
