qerno_bench(transports ${CMAKE_CURRENT_SOURCE_DIR}/transports.cpp LIBS qerno_service20)
# The loopback echo peer of the tests serves the 63 slots here as well.
target_sources(bench_transports PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/echo_server.cpp)
target_include_directories(bench_transports PRIVATE ${CMAKE_SOURCE_DIR}/tests)
