qerno_bench(apply_update ${CMAKE_CURRENT_SOURCE_DIR}/apply_update.cpp LIBS qerno_store)
