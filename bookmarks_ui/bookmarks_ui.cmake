target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_pins.h
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_pins.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_dialog.h
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_transfer.h
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_transfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_ui.h
    ${CMAKE_CURRENT_LIST_DIR}/bookmarks_ui.cpp)
