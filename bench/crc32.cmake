# CRC-32: each kernel the build can select, over the engine's 2048-byte blocks and over large
# buffers, in bytes per second (crc32_bench).
if(benchmark_FOUND)
  add_executable(crc32_bench ${CMAKE_CURRENT_SOURCE_DIR}/crc32_bench.cpp)
  target_include_directories(crc32_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(crc32_bench PRIVATE vespunar_core benchmark::benchmark)
endif()
