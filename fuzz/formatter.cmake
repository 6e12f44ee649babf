# Telvax: random documents (and PRINTCAP files) through a whole run of the formatter library.
vespunar_add_fuzz_target(formatter
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/formatter.cpp
  LIBS telvax_core)
