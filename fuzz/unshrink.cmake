# Unshrink on arbitrary member data (the whole input). The decoder's own unit is compiled into
# the target so that libFuzzer's coverage and the sanitizers see it (the copy in vespunar_core is
# then not linked).
vespunar_add_fuzz_target(unshrink
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unshrink.cpp
          ${CMAKE_SOURCE_DIR}/decoders/unshrink.cpp
          ${CMAKE_SOURCE_DIR}/decoders/work_area.cpp
  LIBS recording_host vespunar_core)
