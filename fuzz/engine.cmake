# Whole engine runs on arbitrary archive bytes: a listing run and a test run of every member.
vespunar_add_fuzz_target(engine
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_run.cpp
  LIBS recording_host vespunar_core)
