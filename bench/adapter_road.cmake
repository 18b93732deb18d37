qerno_bench(adapter_road ${CMAKE_CURRENT_SOURCE_DIR}/adapter_road.cpp LIBS qerno_mainwin qerno_service20adapter)
