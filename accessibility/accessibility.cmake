# What screen readers get: accessible names for every control of the shell, and page content in the accessibility
# tree when the desktop reports assistive technology as on.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/accessible_names.h
    ${CMAKE_CURRENT_LIST_DIR}/accessible_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistive_technology.h
    ${CMAKE_CURRENT_LIST_DIR}/assistive_technology_linux.cpp)
