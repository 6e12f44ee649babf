# libgcrypt, the cryptographic library behind the AES members: AES, HMAC-SHA1, PBKDF2.
#
# Natively it is Debian's libgcrypt20-dev and required. For the Windows tree it is Debian's
# libgcrypt-mingw-w64-dev, linked statically like everything else there (so no DLL is shipped);
# a Windows tree without it still builds, and refuses AES members by name.
#
# Defines the interface target vespunar_gcrypt (empty when absent) and VESPUNAR_HAVE_GCRYPT.
if(WIN32)
  # The static archives, not the import libraries, which would tie the program to the DLLs.
  find_library(VESPUNAR_GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt)
  find_library(VESPUNAR_GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error)
else()
  find_library(VESPUNAR_GCRYPT_LIBRARY NAMES gcrypt)
  find_library(VESPUNAR_GPG_ERROR_LIBRARY NAMES gpg-error)
endif()
find_path(VESPUNAR_GCRYPT_INCLUDE_DIR gcrypt.h)

add_library(vespunar_gcrypt INTERFACE)
if(VESPUNAR_GCRYPT_LIBRARY AND VESPUNAR_GPG_ERROR_LIBRARY AND VESPUNAR_GCRYPT_INCLUDE_DIR)
  set(VESPUNAR_HAVE_GCRYPT ON)
  target_include_directories(vespunar_gcrypt INTERFACE ${VESPUNAR_GCRYPT_INCLUDE_DIR})
  target_link_libraries(vespunar_gcrypt INTERFACE ${VESPUNAR_GCRYPT_LIBRARY} ${VESPUNAR_GPG_ERROR_LIBRARY})
  if(WIN32)
    # What the static libgpg-error and libgcrypt call in Windows itself.
    target_link_libraries(vespunar_gcrypt INTERFACE ws2_32 advapi32)
  endif()
  target_compile_definitions(vespunar_gcrypt INTERFACE VESPUNAR_HAVE_GCRYPT=1)
elseif(WIN32)
  set(VESPUNAR_HAVE_GCRYPT OFF)
  message(WARNING "libgcrypt for mingw-w64 not found (Debian: libgcrypt-mingw-w64-dev, installed by "
                  "scripts/setup-debian.sh): this Windows build refuses AES-encrypted members")
  target_compile_definitions(vespunar_gcrypt INTERFACE VESPUNAR_HAVE_GCRYPT=0)
else()
  message(FATAL_ERROR "libgcrypt not found (Debian: libgcrypt20-dev): run scripts/setup-debian.sh")
endif()
