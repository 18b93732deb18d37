qerno_bench(page_modules ${CMAKE_CURRENT_SOURCE_DIR}/page_modules.cpp LIBS qerno_pagemodules_ui qerno_quotetable_ui)
