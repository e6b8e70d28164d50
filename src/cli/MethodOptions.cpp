#include "cli/MethodOptions.h"

#include "files/MethodFile.h"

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

bool SaveMethodFromCli(Workspace& ws, const MethodCliOptions& options) {
    if (options.saveMethod.empty()) return true;
    return SaveMethodFile(ws, options.saveMethod, options.saveData);
}

} // namespace corvella
