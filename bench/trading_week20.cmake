# The 2.0 service's side of the program over a trading week on a clock that runs a day a
# minute, against the simulated service's own program: the resident memory at each day's
# end.
qerno_bench(trading_week20 ${CMAKE_CURRENT_SOURCE_DIR}/trading_week20.cpp LIBS qerno_service20)
target_compile_definitions(bench_trading_week20 PRIVATE QERNO_SITE20_PROGRAM="$<TARGET_FILE:qerno-site20>")
add_dependencies(bench_trading_week20 qerno-site20)
