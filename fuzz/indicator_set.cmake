qerno_fuzz_target(indicator_set ${CMAKE_CURRENT_SOURCE_DIR}/indicator_set.cpp LIBS qerno_charts)
