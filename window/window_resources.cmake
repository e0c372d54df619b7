# The window's artwork and icons (the pages themselves are listed in pages.cmake).
qt_add_resources(ruvo_core "ruvo_window_art" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES
    ${CMAKE_SOURCE_DIR}/resources/ruvo-browser.png
    ${CMAKE_SOURCE_DIR}/resources/ruvo.png
    ${CMAKE_SOURCE_DIR}/resources/ovur.png
    ${CMAKE_SOURCE_DIR}/resources/icons/back.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/forward.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/reload.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/plus.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/star.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/star-fill.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/bookmarks.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/key.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/settings.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/puzzle.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/speaker.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/speaker-off.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/lock.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/shield.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/close.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/close-ink.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/chevron-down.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/chevron-down-ink.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/toggle-on.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/toggle-off.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/toggle-on-disabled.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/toggle-off-disabled.svg)
