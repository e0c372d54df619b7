# The browser's own pages and their shared style sheet, loaded as qrc:/newtab.html and so on.
qt_add_resources(ruvo_core "ruvo_pages" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES
    ${CMAKE_SOURCE_DIR}/resources/newtab.html
    ${CMAKE_SOURCE_DIR}/resources/about-private.html
    ${CMAKE_SOURCE_DIR}/resources/about-filter.html
    ${CMAKE_SOURCE_DIR}/resources/onionize.html
    ${CMAKE_SOURCE_DIR}/resources/ruvo-lang.js
    ${CMAKE_SOURCE_DIR}/resources/ruvo.css)
