# Helpers shared by every directory of the tree.

# qerno_library(<name> [SUBDIRS <folders>...] [LIBS <targets>...])
# One library from every .cpp of the calling directory and of the subdirectories named
# after SUBDIRS (a large library sorted into folders by concern); other subdirectories
# are libraries of their own.
function(qerno_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;LIBS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${ARG_SUBDIRS})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
      message(FATAL_ERROR "qerno_library(${name}): no folder ${sub}")
    endif()
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(sources)
  set(headers)
  foreach(folder ${folders})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(APPEND sources ${found})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  # A directory's main.cpp is its program's entry point, not part of the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A directory whose code is still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/resources)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(QERNO_SHARED_LIBS)
    add_library(${name} SHARED ${sources} ${headers})
  else()
    add_library(${name} STATIC ${sources} ${headers})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/resources)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# qerno_tests(<subdir> [LIBS <targets>...])
# One test executable per tests/<subdir>/*_test.cpp, so that a test file stands alone.
# A nested subdir ("quotechannel/store") names its tests with "_" for "/".
function(qerno_tests subdir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${subdir})
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} qerno_testsupport GTest::gtest GTest::gmock)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      LABELS ${prefix}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QERNO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# qerno_fuzz_target(<name> <source> LIBS ...)
# With clang and QERNO_LIBFUZZER the target is a libFuzzer binary; otherwise it is a
# plain program that replays fuzz/corpus/<name>/ and runs as a test.
function(qerno_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(QERNO_LIBFUZZER)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${source} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
endfunction()

# qerno_bench(<name> <source> LIBS ...)
function(qerno_bench name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  # A short run keeps the benchmark code working; figures come from scripts/bench.
  add_test(NAME bench_${name} COMMAND bench_${name} --benchmark_min_time=0.001)
  set_tests_properties(bench_${name} PROPERTIES LABELS bench ENVIRONMENT QERNO_BENCH_ROUNDS=1)
endfunction()
