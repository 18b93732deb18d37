qerno_fuzz_target(pinyin_initials ${CMAKE_CURRENT_SOURCE_DIR}/pinyin_initials.cpp LIBS qerno_store)
