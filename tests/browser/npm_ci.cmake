# Installs tests/browser's npm packages (playwright-core, the screenshot comparison,
# TypeScript for the page's type check) where npm is, unless they are installed already as
# the lock file has them. Without npm it says so, and the tests that need them skip.
#   cmake -DDIR=<tests/browser> -P npm_ci.cmake
find_program(NPM npm)
if(NOT NPM)
    message("no npm on this machine: the browser tests and the page's type check are skipped")
    return()
endif()
set(lock ${DIR}/package-lock.json)
set(installed ${DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
    message("tests/browser's packages are installed as package-lock.json has them")
    return()
endif()
execute_process(COMMAND ${NPM} ci --prefix ${DIR} --no-audit --no-fund RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci in ${DIR} failed (${status})")
endif()
