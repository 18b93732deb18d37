qerno_bench(chart_dialogs ${CMAKE_CURRENT_SOURCE_DIR}/chart_dialogs.cpp LIBS qerno_pagemodules)
