# Whole engine runs on arbitrary archive bytes: a listing run and a test run of every member.
# The engine's and the decoders' units are compiled into the target so that libFuzzer's coverage
# and the sanitizers see all of them (the copies in vespunar_core are then not linked).
file(GLOB fuzz_engine_units CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp ${CMAKE_SOURCE_DIR}/decoders/*.cpp)
vespunar_add_fuzz_target(engine
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_run.cpp ${fuzz_engine_units}
  LIBS recording_host vespunar_core)
