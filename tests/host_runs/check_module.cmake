# Runs zarn-host check on one module and fails unless exactly the tests in FAILING fail
# (failed, crashed or timed out), the exit status is STATUS, and the JSON report and the
# JUnit one are whole and agree.
#   cmake -DHOST=<zarn-host> -DMODULE=<module> "-DFAILING=<test>+<test>" -DSTATUS=<n>
#         [-DLEVEL=<n>] [-DTIMEOUT_MS=<n>] [-DCALL_LIMIT_MS=<n>] -P check_module.cmake
if(NOT DEFINED LEVEL)
    set(LEVEL 5)
endif()
# Short, so that a module that hangs fails fast; the long runs of level 10 need more.
if(NOT DEFINED TIMEOUT_MS)
    set(TIMEOUT_MS 2000)
endif()
# The default limit of one call, which the slow faulty modules pass; a module that should
# pass is given more, as a machine running sanitizers may be slow for a moment.
if(NOT DEFINED CALL_LIMIT_MS)
    set(CALL_LIMIT_MS 500)
endif()
set(junit ${MODULE}.check.xml)
file(REMOVE ${junit})
execute_process(COMMAND ${HOST} check ${MODULE} --json --seed 1 --level ${LEVEL}
                        --timeout-ms ${TIMEOUT_MS} --call-limit-ms ${CALL_LIMIT_MS} --junit ${junit}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REGEX MATCHALL "\"test\":\"[^\"]+\",\"outcome\":\"(FAIL|CRASH|TIMEOUT)\"" lines "${output}")
set(failed "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "\"test\":\"([^\"]+)\".*" "\\1" name "${line}")
    list(APPEND failed ${name})
endforeach()
list(SORT failed)
string(REPLACE "+" ";" expected "${FAILING}")
list(SORT expected)
if(NOT "${failed}" STREQUAL "${expected}")
    message(FATAL_ERROR "zarn-host check ${MODULE}: [${failed}] failed, not [${expected}]\n${output}${errors}")
endif()
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "zarn-host check ${MODULE} exited with ${status}, not ${STATUS}\n${output}")
endif()
# One summary, and every line one of the report's own objects: what the module wrote is a
# field of a test's line, never a line of its own.
string(REPLACE ";" "<semicolon>" lines "${output}")
string(REPLACE "\n" ";" lines "${lines}")
set(summaries 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\{\"type\":\"summary\"")
        math(EXPR summaries "${summaries} + 1")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^\\{\"type\":\"(module|test|unusable)\"")
        message(FATAL_ERROR "zarn-host check ${MODULE}: a line not of its report: ${line}")
    endif()
endforeach()
if(NOT summaries EQUAL 1)
    message(FATAL_ERROR "zarn-host check ${MODULE} wrote ${summaries} summaries\n${output}")
endif()
# The JUnit report: whole, and failing the tests the JSON one fails (a module that does not
# load is one failure there too).
file(READ ${junit} xml)
if(NOT xml MATCHES "</testsuites>\n$")
    message(FATAL_ERROR "zarn-host check ${MODULE}: the JUnit report is not whole:\n${xml}")
endif()
list(LENGTH failed count)
if(NOT xml MATCHES "failures=\"${count}\"")
    message(FATAL_ERROR "zarn-host check ${MODULE}: the JUnit report does not fail ${count} tests:\n${xml}")
endif()
message(STATUS "zarn-host check ${MODULE}: [${failed}] failed, exit ${status}")
