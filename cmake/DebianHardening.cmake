# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on: fortified libc calls,
# stack protector and clash protection, format-string checks, full RELRO with immediate binding (PIE is the
# compiler's default on Debian). Every build path (scripts/run.sh, install.sh, package-deb.sh, the tests) configures
# through here, so the program a user runs is the hardened one the tests ran.
#
# Left out: the optimisation and debug flags (the build type sets those) and -ffile-prefix-map, whose value is the
# folder dpkg-buildflags runs in and would only spoil ccache's sharing between checkouts. The sanitizer and fuzz
# builds go without: ASan intercepts the same libc calls that fortification replaces by checked variants.
option(RUVO_HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(NOT RUVO_HARDEN OR RUVO_SANITIZE OR RUVO_BUILD_FUZZ)
    return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags is needed for the hardened build (run scripts/deps.sh, or configure with "
                        "-DRUVO_HARDEN=OFF for a build that is never shipped)")
endif()

function(_ruvo_buildflags variable out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

_ruvo_buildflags(CXXFLAGS _ruvo_cxxflags)
_ruvo_buildflags(CPPFLAGS _ruvo_cppflags)
_ruvo_buildflags(LDFLAGS _ruvo_ldflags)
# Fortification only works on optimised code; glibc warns about it in every file of an -O0 build.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(FILTER _ruvo_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${_ruvo_cxxflags} ${_ruvo_cppflags})
add_link_options(${_ruvo_ldflags})
message(STATUS "Hardening flags: ${_ruvo_cxxflags} ${_ruvo_cppflags} ${_ruvo_ldflags}")
