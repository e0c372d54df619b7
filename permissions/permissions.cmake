target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/permission_prompts.h
    ${CMAKE_CURRENT_LIST_DIR}/permission_prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_notifications.h
    ${CMAKE_CURRENT_LIST_DIR}/desktop_notifications_linux.cpp)
