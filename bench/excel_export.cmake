qerno_bench(excel_export ${CMAKE_CURRENT_SOURCE_DIR}/excel_export.cpp LIBS qerno_quotetable)
