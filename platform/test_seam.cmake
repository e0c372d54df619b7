# The read side of the test seams; the provider lives in tests/seams/ and is linked into test programs only.
target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/test_seam.h
    ${CMAKE_CURRENT_LIST_DIR}/test_seam.cpp)
