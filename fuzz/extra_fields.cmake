# The extra field parser on arbitrary field bytes, in both header kinds and with any of the
# header's values marked for Zip64.
vespunar_add_fuzz_target(extra_fields
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/extra_fields.cpp
  LIBS vespunar_core recording_host)
