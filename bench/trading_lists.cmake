qerno_bench(trading_lists ${CMAKE_CURRENT_SOURCE_DIR}/trading_lists.cpp LIBS qerno_tradingui)
