qerno_bench(inflate ${CMAKE_CURRENT_SOURCE_DIR}/inflate.cpp LIBS qerno_protocol)
