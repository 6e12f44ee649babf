# Unreduce on arbitrary member data: the first input byte picks the factor and the recorded
# size, the rest is the member's compressed data. The decoder's own unit is compiled into the
# target so that libFuzzer's coverage and the sanitizers see it.
vespunar_add_fuzz_target(unreduce
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unreduce.cpp
          ${CMAKE_SOURCE_DIR}/decoders/unreduce.cpp
          ${CMAKE_SOURCE_DIR}/decoders/work_area.cpp
  LIBS recording_host vespunar_core)
