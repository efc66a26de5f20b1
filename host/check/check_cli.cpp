/*
 * Registers the "check" subcommand on a CLI11 app and binds each option into a CheckOptions. It
 * hands back a Subcommand whose action runs the check. Range checks turn away out-of-bounds values
 * while parsing. The action copies the parsed options, takes the components from the shared
 * options, rewrites every module path through asTyped and calls runCheck with standard output and
 * standard error.
 */
#include "check/check_cli.h"

#include "check/check_command.h"

#include <iostream>
#include <memory>
#include <string>

namespace zarn::host {

Subcommand addCheckCommand(CLI::App& app, const SharedOptions& shared) {
    // The options are held by a shared_ptr because the returned action captures it and outlives
    // this function. shared is captured by reference, so it must outlive that action.
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Loads each component module, plays a hostile but legal host against it, one "
                 "test a child process with a watchdog, and reports every breach of the host "
                 "contract with the options that repeat it.");
    // The option is required, so at least one module must be given for the command to parse.
    command->add_option("modules", options->modules, "component modules (.so, .dll)")
        ->required()
        ->type_name("MODULE");
    command
        ->add_option("--level", options->level,
                     "1: quick and certain (loading, creation, replies); 5, the default: "
                     "everything but long runs; 10: long fuzzing and the memory soak")
        ->check(CLI::Range(1, 10));
    command->add_option("--seed", options->seed,
                        "the seed of the random tests (printed otherwise)");
    command
        ->add_option("--repeat", options->repeat, "run each test this often, the seed counting up")
        ->check(CLI::Range(1, 1000));
    command->add_option("--only", options->only, "only the tests whose names this finds")
        ->type_name("REGEX");
    command->add_option("--skip", options->skip, "none of the tests whose names this finds")
        ->type_name("REGEX");
    command
        ->add_option("--timeout-ms", options->timeoutMilliseconds,
                     "how long one test may take (10000 unless given; long tests a multiple)")
        ->check(CLI::Range(1, 3600000));
    command
        ->add_option("--call-limit-ms", options->callLimitMilliseconds,
                     "how long one call into the module (its factory, a message, its "
                     "destructor, its unloading) may take (500 unless given)")
        ->check(CLI::Range(1, 3600000));
    command->add_flag("--json", options->json, "write one JSON object a line");
    command->add_option("--junit", options->junit, "write a JUnit report into FILE")
        ->type_name("FILE");
    command->add_flag("--in-process", options->inProcess,
                      "run every test in this process (for a debugger; a crash ends the run)");
    // Each --scenario takes exactly one file. take_all keeps every occurrence, so the vector
    // gathers repeated files in the order they were given.
    command
        ->add_option("--scenario", options->scenarios,
                     "a scenario file whose steps are a test too (${module} is the module)")
        ->type_name("FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    command->footer("Exit status: 0 when every test that ran passed; 1 when one failed, crashed "
                    "or hung; 2 when a module is missing or does not load, or no test ran.");
    return {command, [options, &shared] {
                // The action works on a copy, so the parsed options stay as they were.
                CheckOptions chosen = *options;
                chosen.components = asTyped(shared.components); // as zarn-host has it
                for (std::string& module : chosen.modules) {
                    module = asTyped(module); // ${module} in a scenario of another folder
                }
                return runCheck(chosen, std::cout, std::cerr);
            }};
}

} // namespace zarn::host
