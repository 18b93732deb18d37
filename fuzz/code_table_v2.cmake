qerno_fuzz_target(code_table_v2 ${CMAKE_CURRENT_SOURCE_DIR}/code_table_v2.cpp LIBS qerno_service20)
