target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ui_text.h
    ${CMAKE_CURRENT_LIST_DIR}/ui_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_tables.h
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_en.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_de.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_fr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_it.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_zh.cpp)
