# Hostile texts and pages, from the text to its layout: words of many runs or letters in a
# page, a table cell, a login notice, a text box and a formula box, and a page of a million
# '&'.
qerno_bench(hostile_text ${CMAKE_CURRENT_SOURCE_DIR}/hostile_text.cpp LIBS qerno_info_ui qerno_platform_ui qerno_pagemodules_ui)
