qerno_fuzz_target(history_cache ${CMAKE_CURRENT_SOURCE_DIR}/history_cache.cpp LIBS qerno_service20)
