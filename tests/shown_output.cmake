# Runs PROGRAM with ARGS (a space-separated string) in WORK_DIR, which must
# succeed. With DOC set, what it prints on standard output must be the block
# that DOC shows for it: the ```text block after the line
# <!-- output of NAME -->; timings ("0.058 s") may differ. With PNG set, the
# run must leave that PNG file in WORK_DIR.
cmake_minimum_required(VERSION 3.21)

separate_arguments(args UNIX_COMMAND "${ARGS}")
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed (${status}):\n${printed}")
endif()

if(DOC)
  file(READ ${DOC} text)
  string(FIND "${text}" "<!-- output of ${NAME} -->\n```text\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOC} shows no output of ${NAME}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(REGEX MATCH "```text\n([^`]*)```" block "${text}")
  set(shown "${CMAKE_MATCH_1}")
  foreach(var shown printed)
    string(REGEX REPLACE "[0-9]+\\.[0-9]+ s([^a-z]|$)" "T s\\1" ${var} "${${var}}")
  endforeach()
  if(NOT printed STREQUAL shown)
    message(FATAL_ERROR "${DOC} shows for ${NAME}:\n${shown}\nbut ${PROGRAM} ${ARGS} printed:\n${printed}")
  endif()
endif()

if(PNG)
  file(READ ${WORK_DIR}/${PNG} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${WORK_DIR}/${PNG} is not a PNG file (starts ${signature})")
  endif()
endif()
