qerno_bench(format_cell ${CMAKE_CURRENT_SOURCE_DIR}/format_cell.cpp LIBS qerno_store)
