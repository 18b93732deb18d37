# Indicator sets over a full bar table, and one moving-average definition against the
# plain C++ loop that computes the same average.
qerno_bench(indicators ${CMAKE_CURRENT_SOURCE_DIR}/indicators.cpp LIBS qerno_charts)
