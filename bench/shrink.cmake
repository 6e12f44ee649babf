# Shrink and Reduce: the archive maker for bench/shrink.sh (a large Shrink archive of our
# encoder's, timed with vespunar-cli test beside 7zz t), and unshrink and unreduce alone
# over the decoders' seam.
set(shrink_bench_helpers
  ${CMAKE_SOURCE_DIR}/tests/decoders/shrink_encoder.cpp
  ${CMAKE_SOURCE_DIR}/tests/decoders/reduce_encoder.cpp
  ${CMAKE_SOURCE_DIR}/tests/decoders/shrink_samples.cpp
  ${CMAKE_SOURCE_DIR}/tests/decoders/shrink_zip.cpp)

add_executable(shrink_make_archive ${CMAKE_CURRENT_SOURCE_DIR}/shrink_make_archive.cpp ${shrink_bench_helpers})
target_include_directories(shrink_make_archive PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(shrink_make_archive PRIVATE vespunar_warnings)

if(benchmark_FOUND)
  add_executable(shrink_bench ${CMAKE_CURRENT_SOURCE_DIR}/shrink_bench.cpp ${shrink_bench_helpers})
  target_include_directories(shrink_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(shrink_bench PRIVATE vespunar_core benchmark::benchmark)
endif()
