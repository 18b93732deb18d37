qerno_bench(trading ${CMAKE_CURRENT_SOURCE_DIR}/trading.cpp LIBS qerno_trading qerno_tradingui qerno_tradepeer)
