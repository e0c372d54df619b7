# Ending the browser the normal way on SIGTERM, SIGINT and SIGHUP.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/termination_signals.h
    ${CMAKE_CURRENT_LIST_DIR}/termination_signals_posix.cpp)
