qerno_fuzz_target(quote_update ${CMAKE_CURRENT_SOURCE_DIR}/quote_update.cpp LIBS qerno_store)
