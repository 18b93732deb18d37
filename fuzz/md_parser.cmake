qerno_fuzz_target(md_parser ${CMAKE_CURRENT_SOURCE_DIR}/md_parser.cpp LIBS qerno_formula)
