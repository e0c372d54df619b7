# ruvo_add_test(<name> SOURCES <files...> [LIBS <libs...>] [RESOURCE_LOCK <locks...>] [TIMEOUT <s>] [ENV <VAR=value...>]
#               [LABELS <labels...>])
#
# Every test runs through run-isolated.sh: a fresh HOME, XDG folders and TMPDIR of its own (never the developer's
# real profile), the offscreen platform and a fixed locale. Label a test that starts the web engine "engine": the
# sanitizer build (scripts/test-sanitize.sh) leaves those out, since the engine's own libraries are not
# instrumented.
function(ruvo_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK;ENV;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ruvo_core Qt6::Test ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;QTWEBENGINE_DISABLE_SANDBOX=1;RUVO_ALLOW_DEBUG=1;RUVO_BUILD_DIR=${CMAKE_BINARY_DIR};RUVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
