# A component that changes the working folder in its factory, and a later line whose module
# path is relative to the scenario's folder, the scenario named by a relative path: the
# host made the folder absolute before any component ran, so the later line still loads.
#   cmake -DHOST=<zarn-host> -DCHANGER=<faulty_changes_folder> -DPROBE=<host_probe>
#         -DWORK=<a folder of the build> -P folder_kept.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/scenario)
get_filename_component(probe_name ${PROBE} NAME)
get_filename_component(probe_folder ${PROBE} DIRECTORY)
file(COPY ${PROBE} ${probe_folder}/host_probe.zarn_ui DESTINATION ${WORK}/scenario)
file(WRITE ${WORK}/scenario/folder.scenario
     "module changer ${CHANGER}\nplace c changer\nmodule probe ./${probe_name}\nplace p probe\n")
execute_process(COMMAND ${HOST} --quiet scenario/folder.scenario WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zarn-host exited with ${status}:\n${output}${errors}")
endif()
