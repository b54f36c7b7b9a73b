# The run folder's step (target runfolder), run at every build: the skin, the language files and the program
# folder's files are refreshed from dist/; User/ is the user's, so its default files go only where it has none.
# Needs ORV3_RUN_DIR and ORV3_BIN_DIR.
add_custom_target(runfolder ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/Resources ${ORV3_RUN_DIR}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/Language ${ORV3_RUN_DIR}/Language
  COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_CURRENT_LIST_DIR}/User -DTO=${ORV3_RUN_DIR}/User
    -P ${CMAKE_CURRENT_LIST_DIR}/putmissing.cmake
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/bin ${ORV3_BIN_DIR}
  COMMENT "Assembling the run folder"
  VERBATIM)
