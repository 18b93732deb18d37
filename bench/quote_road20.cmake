qerno_bench(quote_road20 ${CMAKE_CURRENT_SOURCE_DIR}/quote_road20.cpp LIBS qerno_service20 qerno_peers20)
