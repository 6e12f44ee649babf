# The files VESPUNAR.EXE ships with, and the release package.
#
# VESPUNAR.WAV is made here (frontend/wav/make_wav.py); it, the help VESPUNAR.HTM and
# README.TXT are placed beside the program in the build tree, where the program looks for them
# just as it does when installed. The target `release` (part of ALL) packs the four files into
# vespunar-<version>-win64.zip at the top of the build tree.
set(vespunar_wav_script ${CMAKE_CURRENT_SOURCE_DIR}/wav/make_wav.py)
set(vespunar_help_source ${CMAKE_CURRENT_SOURCE_DIR}/help/VESPUNAR.HTM)
set(vespunar_readme_source ${CMAKE_CURRENT_SOURCE_DIR}/README.TXT)
set(vespunar_program_dir ${CMAKE_CURRENT_BINARY_DIR})
set(vespunar_data_files
  ${vespunar_program_dir}/VESPUNAR.WAV
  ${vespunar_program_dir}/VESPUNAR.HTM
  ${vespunar_program_dir}/README.TXT)

add_custom_command(
  OUTPUT ${vespunar_program_dir}/VESPUNAR.WAV
  COMMAND ${Python3_EXECUTABLE} ${vespunar_wav_script} ${vespunar_program_dir}/VESPUNAR.WAV
  DEPENDS ${vespunar_wav_script}
  COMMENT "Making the default sound VESPUNAR.WAV")
add_custom_command(
  OUTPUT ${vespunar_program_dir}/VESPUNAR.HTM
  COMMAND ${CMAKE_COMMAND} -E copy ${vespunar_help_source} ${vespunar_program_dir}/VESPUNAR.HTM
  DEPENDS ${vespunar_help_source})
add_custom_command(
  OUTPUT ${vespunar_program_dir}/README.TXT
  COMMAND ${CMAKE_COMMAND} -E copy ${vespunar_readme_source} ${vespunar_program_dir}/README.TXT
  DEPENDS ${vespunar_readme_source})
add_custom_target(vespunar_data ALL DEPENDS ${vespunar_data_files})

set(vespunar_package ${CMAKE_BINARY_DIR}/vespunar-${PROJECT_VERSION}-win64.zip)
set(vespunar_staging ${CMAKE_CURRENT_BINARY_DIR}/release)
add_custom_command(
  OUTPUT ${vespunar_package}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${vespunar_staging}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vespunar_staging}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vespunar_gui> ${vespunar_data_files} ${vespunar_staging}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${vespunar_package}
  COMMAND ${CMAKE_COMMAND} -E chdir ${vespunar_staging}
          ${CMAKE_COMMAND} -E tar cf ${vespunar_package} --format=zip
          VESPUNAR.EXE VESPUNAR.HTM VESPUNAR.WAV README.TXT
  DEPENDS vespunar_gui ${vespunar_data_files}
  COMMENT "Packing ${vespunar_package}")
add_custom_target(release ALL DEPENDS ${vespunar_package})
