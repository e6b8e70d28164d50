#include "cli/MethodOptions.h"

#include "files/MethodFile.h"

#include <iostream>

namespace corvella {

int ParseMethodOption(int argc, char** argv, int& i, MethodCliOptions& options, std::string& error) {
    const std::string a = argv[i];
    if (a == "--save-method") {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = "--save-method needs a file name";
            return -1;
        }
        options.saveMethod = argv[++i];
        return 1;
    }
    if (a == "--save-data") {
        options.saveData = true;
        return 1;
    }
    return 0;
}

bool SaveMethodFromCli(Workspace& ws, const MethodCliOptions& options, const std::string& notLoaded) {
    if (options.saveMethod.empty()) return true;
    // A file name mistyped must not cost the method it was meant to update:
    // what a failed load leaves is not what the user asked to save.
    if (!notLoaded.empty()) {
        std::cerr << "corvella-cli: " << options.saveMethod << " was not written: " << notLoaded << "\n";
        return false;
    }
    return SaveMethodFile(ws, options.saveMethod, options.saveData);
}

} // namespace corvella
