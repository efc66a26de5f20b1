# Runs zarn-host --json on faulty.scenario with MODULE placed at PLACE_PATH, and fails
# unless it exits with STATUS ("signal": killed by one), every line it wrote is one of its
# own JSON objects, and it says SAYS (unless empty), the reason it failed.
#   cmake -DHOST=<zarn-host> -DMODULE=<module> -DPLACE_PATH=<path> -DSTATUS=<n|signal>
#         -DSAYS=<text> -DSCENARIO=<faulty.scenario> -P faulty_scenario.cmake
execute_process(COMMAND ${HOST} --json --define module=${MODULE} "--define" "path=${PLACE_PATH}"
                        ${SCENARIO}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(STATUS STREQUAL "signal")
    if(status MATCHES "^[0-9]+$" AND status LESS 128)
        message(FATAL_ERROR "zarn-host exited with ${status}, not killed by a signal\n${output}")
    endif()
elseif(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "zarn-host exited with ${status}, not ${STATUS}\n${output}${errors}")
endif()
string(REPLACE ";" "<semicolon>" lines "${output}") # not a list's separator
string(REPLACE "\n" ";" lines "${lines}")
foreach(line IN LISTS lines)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^\\{\"type\":\"[a-z]+\"")
        message(FATAL_ERROR "a line that is not zarn-host's own: ${line}\n${output}")
    endif()
endforeach()
if(NOT SAYS STREQUAL "")
    string(FIND "${output}" "${SAYS}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "zarn-host did not say \"${SAYS}\"\n${output}")
    endif()
endif()
message(STATUS "zarn-host with ${MODULE}: exit ${status}")
