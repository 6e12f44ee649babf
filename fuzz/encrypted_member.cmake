# One encrypted member (traditional or AES) of arbitrary data, decrypted with a fixed password
# and decoded by any method.
vespunar_add_fuzz_target(encrypted_member
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/encrypted_member.cpp
  LIBS recording_host vespunar_core)
