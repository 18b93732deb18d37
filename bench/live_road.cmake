qerno_bench(live_road ${CMAKE_CURRENT_SOURCE_DIR}/live_road.cpp LIBS qerno_mainwin)
