qerno_fuzz_target(comparison_trend ${CMAKE_CURRENT_SOURCE_DIR}/comparison_trend.cpp LIBS qerno_pagemodules)
