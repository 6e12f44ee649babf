# Telvax throughput: bench/formatter.sh times the telvax program on a generated document of
# about 20 MB with hyperfine. This program measures whole in-memory runs of the library
# (output thrown away), for profiling without the file system in the way.
if(benchmark_FOUND)
  add_executable(bench_formatter ${CMAKE_CURRENT_SOURCE_DIR}/formatter_bench.cpp)
  target_link_libraries(bench_formatter PRIVATE telvax_core benchmark::benchmark)
  target_compile_definitions(bench_formatter PRIVATE
    VESPUNAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
