# cmake -DBUNDLE=<tor folder> -DOUTPUT=<file.cpp> -P gen_tor_manifest.cmake
#
# Writes the built-in manifest of the Tor bundle: (relative path, SHA-256) of every file, ordered by the byte values
# of the paths, and the three-line bundle description from ".ruvo-bundle". Without a bundle the manifest still
# names "tor", with no digest, so that every check fails instead of passing.

# A C string literal for any bytes: letters, digits and a few harmless signs stay as they are, every other byte
# (quotes, backslashes, line feeds, non-ASCII) becomes a three-digit octal escape, which can never swallow the
# character that follows it.
function(c_literal text out)
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" length)
    set(result "")
    set(i 0)
    while(i LESS length)
        string(SUBSTRING "${hex}" ${i} 2 pair)
        math(EXPR value "0x${pair}")
        string(ASCII ${value} char)
        if(char MATCHES "^[A-Za-z0-9 ./_+:-]$")
            string(APPEND result "${char}")
        else()
            math(EXPR d1 "${value} / 64")
            math(EXPR d2 "(${value} / 8) % 8")
            math(EXPR d3 "${value} % 8")
            string(APPEND result "\\${d1}${d2}${d3}")
        endif()
        math(EXPR i "${i} + 2")
    endwhile()
    set(${out} "\"${result}\"" PARENT_SCOPE)
endfunction()

set(entries "")
set(files "")
set(info "")
set(have_tor FALSE)
if(IS_DIRECTORY "${BUNDLE}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${BUNDLE}" "${BUNDLE}/*")
    list(SORT files COMPARE STRING)
    foreach(rel IN LISTS files)
        if(IS_DIRECTORY "${BUNDLE}/${rel}")
            continue()
        endif()
        file(SHA256 "${BUNDLE}/${rel}" digest)
        c_literal("${rel}" path_literal)
        string(APPEND entries "    {${path_literal}, \"${digest}\"},\n")
        if(rel STREQUAL "tor")
            set(have_tor TRUE)
        endif()
    endforeach()
    if(EXISTS "${BUNDLE}/.ruvo-bundle")
        file(READ "${BUNDLE}/.ruvo-bundle" info)
    endif()
endif()
if(NOT have_tor)
    # Rebuilt with "tor" in its place among the other paths, so the table stays in byte order.
    set(entries "")
    set(all_paths ${files} tor)
    list(SORT all_paths COMPARE STRING)
    foreach(rel IN LISTS all_paths)
        if(rel STREQUAL "tor")
            string(APPEND entries "    {\"tor\", \"\"},\n")
        elseif(NOT IS_DIRECTORY "${BUNDLE}/${rel}")
            file(SHA256 "${BUNDLE}/${rel}" digest)
            c_literal("${rel}" path_literal)
            string(APPEND entries "    {${path_literal}, \"${digest}\"},\n")
        endif()
    endforeach()
endif()

c_literal("${info}" info_literal)
set(content "// Generated from the Tor bundle when the program was built; do not edit.
#include \"onionize/tor_manifest.h\"

const TorManifestEntry kTorManifest[] = {
${entries}    {nullptr, nullptr},
};

const char kTorBundleInfo[] = ${info_literal};
")
# Rewritten only when the content changed, so an unchanged bundle rebuilds nothing.
file(WRITE "${OUTPUT}.tmp" "${content}")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
