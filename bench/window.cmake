# The window benchmark (Windows tree only): bench/window.sh runs window_bench under Wine on an
# archive of 2,005 members and compares Test with the status window shown and hidden.
if(WIN32 AND TARGET vespunar_frontend)
  add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp)
  target_include_directories(window_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(window_bench PRIVATE vespunar_frontend)
endif()
