# The page's script type-checked from its JSDoc: tsc --noEmit with TypeScript from
# tests/browser's packages; skipped, saying why, where they are not installed.
#   cmake -DNODE=<node> -DROOT=<source folder> -P typecheck.cmake
set(tsc ${ROOT}/tests/browser/node_modules/typescript/bin/tsc)
if(NOT EXISTS ${tsc})
    message("skipped: no TypeScript in tests/browser/node_modules (npm ci --prefix tests/browser)")
    return()
endif()
execute_process(COMMAND ${NODE} ${tsc} -p ${ROOT}/host/serve/page/jsconfig.json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the page's script does not type-check")
endif()
