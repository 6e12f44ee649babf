# Implode: the archive maker for bench/implode.sh (a large archive of our encoder's, timed with
# vespunar-cli test beside 7zz t), and explode alone over the decoders' seam.
add_executable(implode_make_archive
  ${CMAKE_CURRENT_SOURCE_DIR}/implode_make_archive.cpp
  ${CMAKE_SOURCE_DIR}/tests/decoders/implode_encoder.cpp)
target_include_directories(implode_make_archive PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(implode_make_archive PRIVATE vespunar_warnings)

if(benchmark_FOUND)
  add_executable(implode_bench
    ${CMAKE_CURRENT_SOURCE_DIR}/implode_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/decoders/implode_encoder.cpp)
  target_include_directories(implode_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(implode_bench PRIVATE vespunar_core benchmark::benchmark)
endif()
