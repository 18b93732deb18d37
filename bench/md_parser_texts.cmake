# The formula parser on the hardest texts of the longest length it accepts.
qerno_bench(md_parser_texts ${CMAKE_CURRENT_SOURCE_DIR}/md_parser_texts.cpp LIBS qerno_formula)
