# Onionize core: bundle check, port owner, Tor launcher, the Tor of an Onionize process and its watch, the control
# client, the exit probe, console diagnostics.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/onionize_entry.h
    ${CMAKE_CURRENT_LIST_DIR}/onionize_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/onionize_os.h
    ${CMAKE_CURRENT_LIST_DIR}/onionize_os_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proc_net_tcp.h
    ${CMAKE_CURRENT_LIST_DIR}/port_owner.h
    ${CMAKE_CURRENT_LIST_DIR}/port_owner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sealed_copy.h
    ${CMAKE_CURRENT_LIST_DIR}/sealed_copy_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_bundle.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_bundle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_control.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_control_parse.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_control_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_control_session.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_control_types.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_exit_probe.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_exit_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_launcher.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_session.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_gate.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_watch.h
    ${CMAKE_CURRENT_LIST_DIR}/tor_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tor_manifest.h)

# The digests of the Tor bundle are baked into the program. The bundle lives in tor/ at the top of the source tree
# (made by scripts/fetch-tor.sh), which every build folder inside it finds as ../tor at run time. The manifest is
# regenerated on every build and rewritten only when it changed, so a changed bundle always reaches the program.
set(RUVO_TOR_BUNDLE_DIR "${CMAKE_SOURCE_DIR}/tor" CACHE PATH "Tor bundle folder whose digests the build bakes in")
set(_ruvo_tor_manifest "${CMAKE_BINARY_DIR}/generated/tor_manifest.generated.cpp")
add_custom_target(ruvo_tor_manifest
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${RUVO_TOR_BUNDLE_DIR} -DOUTPUT=${_ruvo_tor_manifest}
            -P ${CMAKE_CURRENT_LIST_DIR}/cmake/gen_tor_manifest.cmake
    BYPRODUCTS ${_ruvo_tor_manifest}
    COMMENT "Hashing the Tor bundle"
    VERBATIM)
add_dependencies(ruvo_core ruvo_tor_manifest)
target_sources(ruvo_core PRIVATE ${_ruvo_tor_manifest})
