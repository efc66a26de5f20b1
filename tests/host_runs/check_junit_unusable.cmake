# zarn-host check of a module that is not there: exit 2, and a JUnit report that holds
# its failure (a report of no test would read as nothing wrong).
#   cmake -DHOST=<zarn-host> -DREPORT=<file> -P check_junit_unusable.cmake
file(REMOVE ${REPORT})
execute_process(COMMAND ${HOST} check /nonexistent/module.so --junit ${REPORT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2)
    message(FATAL_ERROR "zarn-host check exited with ${status}, not 2\n${out}${err}")
endif()
file(READ ${REPORT} report)
if(NOT report MATCHES "<testcase classname=\"loading\" name=\"loading.opens\"[^>]*><failure"
   OR NOT report MATCHES "failures=\"1\"")
    message(FATAL_ERROR "the JUnit report does not hold the failure:\n${report}")
endif()
