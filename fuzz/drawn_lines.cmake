qerno_fuzz_target(drawn_lines ${CMAKE_CURRENT_SOURCE_DIR}/drawn_lines.cpp LIBS qerno_charts)
