# The whole program against the simulated site at rising live rates on each live page: the
# GUI thread's lateness, its CPU and the memory after the run, and a soak of memory. The
# benchmark has its own main: the application object outlives the program it measures.
qerno_bench(live_load ${CMAKE_CURRENT_SOURCE_DIR}/live_load.cpp
  LIBS qerno_mainwin qerno_quotetable_ui qerno_pagemodules_ui qerno_info_ui qerno_site19)
target_include_directories(bench_live_load PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The soak's site is the simulated site's own program.
target_compile_definitions(bench_live_load PRIVATE QERNO_SITE19_PROGRAM="$<TARGET_FILE:qerno-site19>")
add_dependencies(bench_live_load qerno-site19)
