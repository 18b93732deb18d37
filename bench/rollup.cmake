qerno_bench(rollup ${CMAKE_CURRENT_SOURCE_DIR}/rollup.cpp LIBS qerno_store)
