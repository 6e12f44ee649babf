# Listing: bench/listing.sh times vespunar-cli list beside 7zz l on an archive of 20,000 members
# (bench/listing_make_archive.py). listing_bench measures the in-process listing of the same
# kind of archive over the recording host, and the CRC-32 that every output block passes
# through (the sliced form against the literal byte loop).
if(benchmark_FOUND AND TARGET recording_host)
  add_executable(listing_bench ${CMAKE_CURRENT_SOURCE_DIR}/listing_bench.cpp)
  target_include_directories(listing_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(listing_bench PRIVATE recording_host vespunar_core benchmark::benchmark)
endif()
