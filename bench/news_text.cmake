# A news text from its GBK bytes to the finished text box (plain text, links found), at
# the sizes news files come in and at the largest one shown.
qerno_bench(news_text ${CMAKE_CURRENT_SOURCE_DIR}/news_text.cpp LIBS qerno_pagemodules_ui)
