# Hostile pictures read, rebuilt and decoded by the code of each place that shows one.
qerno_bench(hostile_pictures ${CMAKE_CURRENT_SOURCE_DIR}/hostile_pictures.cpp LIBS qerno_platform_ui)
target_include_directories(bench_hostile_pictures PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_sources(bench_hostile_pictures PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/temp_folder.cpp)
