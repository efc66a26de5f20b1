# zarn-host new, from its command line, as a table: names and folders it refuses (exit 2,
# nothing written) and those it takes, each of which builds against the SDK installed from
# this build and passes its own test.
#   cmake -DHOST=<zarn-host> -DWORK=<scratch folder> -DBUILD_DIR=<this build> [-DBUILD=OFF]
#         -P new_component.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/full)
file(WRITE ${WORK}/full/keep.txt "the user's")

function(expect_refused why)
    execute_process(COMMAND ${HOST} new ${ARGN} RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 2)
        message(FATAL_ERROR "zarn-host new ${ARGN} (${why}) exited with ${status}, not 2\n${out}${err}")
    endif()
    if(NOT err MATCHES "nothing was written")
        message(FATAL_ERROR "zarn-host new ${ARGN} (${why}) said: ${err}")
    endif()
endfunction()

expect_refused("no identifier" 9lives ${WORK}/nine)
expect_refused("a keyword" class ${WORK}/class)
expect_refused("a blank" "two words" ${WORK}/two)
foreach(name test all install help clean package ALL_BUILD)
    expect_refused("a target CMake keeps" ${name} ${WORK}/${name})
endforeach()
foreach(name std NULL main zarn_string zarn_script_helper zarn_client_callback zarnish
             panelShow onTimer host _Hidden a__b)
    expect_refused("a name the source uses" ${name} ${WORK}/${name})
endforeach()
expect_refused("not empty" hello ${WORK}/full)
expect_refused("cannot be written" hello /proc/zarn_new_component)
file(GLOB left RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
if(NOT left STREQUAL "full")
    message(FATAL_ERROR "bad input left [${left}] behind")
endif()
file(READ ${WORK}/full/keep.txt kept)
if(NOT kept STREQUAL "the user's")
    message(FATAL_ERROR "a folder that was not empty was changed")
endif()

# Taken: a new folder, ".", a trailing slash, and a link to an empty folder (written into
# its target, the link left a link).
file(MAKE_DIRECTORY ${WORK}/here ${WORK}/slash ${WORK}/target)
file(CREATE_LINK ${WORK}/target ${WORK}/link SYMBOLIC)
set(taken "hello|${WORK}|${WORK}/fresh|${WORK}/fresh"
          "srcbtn|${WORK}/here|.|${WORK}/here"
          "Camera2|${WORK}|slash/|${WORK}/slash"
          "x|${WORK}|link|${WORK}/target")
foreach(case IN LISTS taken)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 in)
    list(GET parts 2 folder)
    list(GET parts 3 written)
    execute_process(COMMAND ${HOST} new ${name} ${folder} WORKING_DIRECTORY ${in}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    foreach(file CMakeLists.txt ${name}.cpp ${name}.zarn_ui tests/${name}.scenario README.md)
        if(NOT status EQUAL 0 OR NOT EXISTS ${written}/${file})
            message(FATAL_ERROR "zarn-host new ${name} ${folder} (${status}) did not write "
                                "${written}/${file}\n${out}${err}")
        endif()
    endforeach()
endforeach()
if(NOT IS_SYMLINK ${WORK}/link)
    message(FATAL_ERROR "the link to an empty folder is no longer a link")
endif()

# Each one taken builds against the SDK and passes its test.
if(NOT BUILD STREQUAL "OFF")
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/sdk
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the SDK did not install: ${err}")
    endif()
    foreach(case IN LISTS taken)
        string(REPLACE "|" ";" parts "${case}")
        list(GET parts 0 name)
        list(GET parts 3 project)
        foreach(step "${CMAKE_COMMAND};-S;${project};-B;${project}/build;-G;Ninja;-DCMAKE_PREFIX_PATH=${WORK}/sdk"
                     "${CMAKE_COMMAND};--build;${project}/build"
                     "${CMAKE_CTEST_COMMAND};--test-dir;${project}/build;--output-on-failure")
            execute_process(COMMAND ${step} RESULT_VARIABLE status OUTPUT_VARIABLE out
                            ERROR_VARIABLE err)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "${name}: ${step} failed (${status})\n${out}${err}")
            endif()
        endforeach()
    endforeach()
endif()
file(REMOVE_RECURSE ${WORK})
