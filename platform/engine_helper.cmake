# The browser's own web engine helper program (see engine_helper_main.cpp). It links only what the engine's own
# helper links, since every renderer loads it.
add_executable(ruvo-engine-helper
    ${CMAKE_CURRENT_LIST_DIR}/engine_helper_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_hardening.h
    ${CMAKE_CURRENT_LIST_DIR}/process_hardening_linux.cpp)
target_include_directories(ruvo-engine-helper PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ruvo-engine-helper PRIVATE Qt6::Core Qt6::WebEngineCore)
# The browser finds its helper beside itself and sets it for the engine, so building the browser builds the helper.
add_dependencies(ruvo_core ruvo-engine-helper)
