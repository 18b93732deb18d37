qerno_fuzz_target(adapter_news ${CMAKE_CURRENT_SOURCE_DIR}/adapter_news.cpp LIBS qerno_service20adapter)
