# Drawn lines read back at a K-line recalculation and written after a change, on a
# full bar table.
qerno_bench(drawn_lines ${CMAKE_CURRENT_SOURCE_DIR}/drawn_lines.cpp LIBS qerno_charts)
