# Fails when a layer includes a header it must not: the front end and the console host reach the
# engine only through its public headers, and the decoders know nothing of the engine.
#   cmake -DSOURCE_DIR=<top> -P check_include_scope.cmake
set(engine_public host.h run.h listing_format.h wildcard.h)

set(failures "")
function(check_folder folder allowed)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"engine/([^\"]*)\".*" "\\1" header "${line}")
      list(FIND allowed ${header} at)
      if(at EQUAL -1)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        list(APPEND failures "${rel} includes engine/${header}")
      endif()
    endforeach()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

check_folder(frontend "${engine_public}")
check_folder(cli "${engine_public}")
check_folder(decoders "")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes outside the layer's scope (public engine headers: ${engine_public}):\n  ${text}")
endif()
