# Inflate on arbitrary member data: the input is one member's compressed data. The decoder's own
# units are compiled into the target so that libFuzzer's coverage and the sanitizers see them
# (the copies in vespunar_core are then not linked).
vespunar_add_fuzz_target(inflate
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/inflate.cpp
          ${CMAKE_SOURCE_DIR}/decoders/inflate.cpp
          ${CMAKE_SOURCE_DIR}/decoders/decode_table.cpp
          ${CMAKE_SOURCE_DIR}/decoders/work_area.cpp
  LIBS recording_host vespunar_core)
