qerno_fuzz_target(trade_reply ${CMAKE_CURRENT_SOURCE_DIR}/trade_reply.cpp LIBS qerno_trading)
