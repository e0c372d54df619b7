# The window's extensions button, its menu and the action popup.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/extensions_button.h
    ${CMAKE_CURRENT_LIST_DIR}/extensions_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extension_popup.h
    ${CMAKE_CURRENT_LIST_DIR}/extension_popup.cpp)
