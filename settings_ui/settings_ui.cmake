target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/extension_card.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_list_check.h
    ${CMAKE_CURRENT_LIST_DIR}/host_list_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page.h
    ${CMAKE_CURRENT_LIST_DIR}/settings_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page_cards.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page_updates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/switch_box.h
    ${CMAKE_CURRENT_LIST_DIR}/switch_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_checks.h
    ${CMAKE_CURRENT_LIST_DIR}/update_checks.cpp)

# The spin box arrows of the page; their mid grey reads on the dark and the light editor background alike.
qt_add_resources(ruvo_core "ruvo_settings_art" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES
    ${CMAKE_SOURCE_DIR}/resources/icons/spin-up.svg
    ${CMAKE_SOURCE_DIR}/resources/icons/spin-down.svg)
