qerno_fuzz_target(quote_list ${CMAKE_CURRENT_SOURCE_DIR}/quote_list.cpp LIBS qerno_quotetable)
