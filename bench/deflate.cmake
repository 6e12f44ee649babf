# Deflate: inflate alone over the decoders' seam (deflate_bench), and bench/deflate.sh,
# which times vespunar-cli test beside 7zz t and Python's zipfile on an archive that
# bench/deflate_make_archive.py builds.
if(benchmark_FOUND)
  add_executable(deflate_bench ${CMAKE_CURRENT_SOURCE_DIR}/deflate_bench.cpp)
  target_include_directories(deflate_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(deflate_bench PRIVATE VESPUNAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(deflate_bench PRIVATE vespunar_core benchmark::benchmark)
endif()
