qerno_fuzz_target(transport_frame ${CMAKE_CURRENT_SOURCE_DIR}/transport_frame.cpp LIBS qerno_service20)
