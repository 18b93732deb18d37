qerno_fuzz_target(fz_decoder ${CMAKE_CURRENT_SOURCE_DIR}/fz_decoder.cpp LIBS qerno_service20)
