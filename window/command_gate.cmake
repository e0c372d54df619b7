# The one decision about which navigation may run a browser command; plain facts in, a verdict out.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/command_gate.h
    ${CMAKE_CURRENT_LIST_DIR}/command_gate.cpp)
