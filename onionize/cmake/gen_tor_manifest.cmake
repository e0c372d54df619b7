# cmake -DBUNDLE=<tor folder> -DOUTPUT=<file.cpp> -P gen_tor_manifest.cmake
#
# Writes the built-in manifest of the Tor bundle: (relative path, SHA-256, size) of every file, ordered by the byte
# values of the paths, and the three-line bundle description from ".ruvo-bundle". Without a bundle the manifest still
# names "tor", with no digest and no size, so that every check fails instead of passing.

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
if(IS_DIRECTORY "${BUNDLE}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${BUNDLE}" "${BUNDLE}/*")
    if(EXISTS "${BUNDLE}/.ruvo-bundle")
        file(READ "${BUNDLE}/.ruvo-bundle" info)
    endif()
endif()
# Without a tor program the table still names it, in its place among the other paths (byte order).
set(have_tor FALSE)
set(all_paths ${files})
list(FIND files tor tor_index)
if(tor_index GREATER -1 AND NOT IS_DIRECTORY "${BUNDLE}/tor")
    set(have_tor TRUE)
else()
    list(APPEND all_paths tor)
endif()
list(REMOVE_DUPLICATES all_paths)
list(SORT all_paths COMPARE STRING)
foreach(rel IN LISTS all_paths)
    if(rel STREQUAL "tor" AND NOT have_tor)
        string(APPEND entries "    {\"tor\", \"\", -1},\n")
    elseif(NOT IS_DIRECTORY "${BUNDLE}/${rel}")
        file(SHA256 "${BUNDLE}/${rel}" digest)
        file(SIZE "${BUNDLE}/${rel}" size)
        c_literal("${rel}" path_literal)
        string(APPEND entries "    {${path_literal}, \"${digest}\", ${size}},\n")
    endif()
endforeach()

c_literal("${info}" info_literal)
set(content "// Generated from the Tor bundle when the program was built; do not edit.
#include \"onionize/tor_manifest.h\"

const TorManifestEntry kTorManifest[] = {
${entries}    {nullptr, nullptr, -1},
};

const char kTorBundleInfo[] = ${info_literal};
")
# Rewritten only when the content changed, so an unchanged bundle rebuilds nothing.
file(WRITE "${OUTPUT}.tmp" "${content}")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
