qerno_bench(quote_table ${CMAKE_CURRENT_SOURCE_DIR}/quote_table.cpp LIBS qerno_quotetable_ui)
