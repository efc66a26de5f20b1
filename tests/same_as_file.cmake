# Runs COMMAND (a ;-list) and fails unless it exits with 0 and writes exactly the text of
# FILE: a document that a program writes, checked in, and kept from drifting.
#   cmake "-DCOMMAND=<program>;<args>" -DFILE=<path> -P same_as_file.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${COMMAND} exited with ${status}\n${output}${errors}")
endif()
file(READ ${FILE} expected)
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${FILE} is not what ${COMMAND} writes now; write it again with\n"
                        "  ${COMMAND} > ${FILE}\nIt writes:\n${output}")
endif()
