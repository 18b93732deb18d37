# A full K-line frame against a plain QPainter loop drawing the same candles, the
# cross-hair's way from a mouse move to the finished picture, and a live item into a
# visible chart.
qerno_bench(chart_render ${CMAKE_CURRENT_SOURCE_DIR}/chart_render.cpp LIBS qerno_chartsui)
