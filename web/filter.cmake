# The request filter: the engine-free decision core, the host tables, the rule set and the engine adapter.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/byte_block.h
    ${CMAKE_CURRENT_LIST_DIR}/host_table.h
    ${CMAKE_CURRENT_LIST_DIR}/host_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ublock_rule_set.h
    ${CMAKE_CURRENT_LIST_DIR}/ublock_rule_set.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_core.h
    ${CMAKE_CURRENT_LIST_DIR}/filter_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_interceptor.h
    ${CMAKE_CURRENT_LIST_DIR}/url_interceptor.cpp)

# The built-in host list, compiled in so that ":/filter-hosts.txt" exists in the browser and in every test, and the
# credits of the lists behind it for the about-filter page (":/filter-credits.json").
qt_add_resources(ruvo_core "ruvo_filter_hosts" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources
    FILES ${CMAKE_SOURCE_DIR}/resources/filter-hosts.txt ${CMAKE_SOURCE_DIR}/resources/filter-credits.json)
