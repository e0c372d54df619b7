# Printing goes through Qt PrintSupport, which Qt WebEngine already depends on.
find_package(Qt6 6.4 REQUIRED COMPONENTS PrintSupport)
target_link_libraries(ruvo_core PUBLIC Qt6::PrintSupport)
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/find_bar.h
    ${CMAKE_CURRENT_LIST_DIR}/find_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_printer.h
    ${CMAKE_CURRENT_LIST_DIR}/page_printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/context_menu.h
    ${CMAKE_CURRENT_LIST_DIR}/context_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fullscreen.h
    ${CMAKE_CURRENT_LIST_DIR}/fullscreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_tools.h
    ${CMAKE_CURRENT_LIST_DIR}/page_tools.cpp)
