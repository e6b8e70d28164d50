// Runs the built command-line program and collects what it printed.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "TestFiles.h"

namespace corvella::test {

struct CliRun {
    int status;
    std::string out, err;
};

inline CliRun Cli(const std::string& args) {
    TempFile out("", "out.txt"), err("", "err.txt");
    std::string cmd = std::string(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli " + args + " >" +
                      out.path() + " 2>" + err.path();
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out.path()), ReadFile(err.path())};
}

} // namespace corvella::test
