// What every run of the command line does with its files and sets: the
// messages as they come, the loads one after another as the Load command
// does them, and the sets applied to what was loaded.
#pragma once

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/LoadOutcome.h"
#include "data/Messages.h"
#include "data/TextReaders.h"
#include "files/ConstantsReport.h"
#include "pipeline/Pipeline.h"
#include "workspace/Workspace.h"

namespace corvella {

// Prints messages as they come, as "caption: text" (after `prefix`), and
// keeps them for the report.
class CliMessages : public MessageSink {
  public:
    explicit CliMessages(std::ostream& out = std::cerr) : out_(out) {}
    void Show(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool Ask(const std::string& text, const std::string& caption) override;

    std::vector<CliMessage> entries;
    bool force = false;  // --force: Yes to replacing a file
    std::string prefix;  // before each message (a file's name in batch runs)

  private:
    std::ostream& out_;
};

struct FileEntry {
    std::string path;
    bool loaded;
    DataFormat format;
};

// What the loads came to.
struct LoadedFiles {
    std::vector<FileEntry> files;
    SwitchedOn asked;       // what the last method loaded switches on
    bool allLoaded = true;  // every file loaded (and a method's data with it)
    bool damaged = false;   // a run file loaded only in part
};

// Loads each path in turn into the pipeline's workspace as the Load command
// does, and processes each new data at once; adds to `into`.
void LoadFiles(Pipeline& pipeline, CliMessages& messages, const std::vector<std::string>& paths,
               LoadedFiles& into);

using Sets = std::vector<std::pair<std::string, std::string>>;

// The sets act on the loaded state, in the order given, as a user who opens
// the files and then changes the controls; a run they leave waiting, and a
// scheme edit's re-run, are done before anything is read from the
// workspace. Returns what was wrong with the first set the program refused
// ("--set NAME=VALUE: why"; nothing after it is done), else empty.
std::string ApplySets(Pipeline& pipeline, CliMessages& messages, const Sets& sets,
                      SwitchedOn& asked);

// The two halves of ApplySets, for callers that change one control at a
// time: a set applied (the same refusal text), and what the sets left
// waiting done, as before anything is read from the workspace.
std::string ApplySet(Pipeline& pipeline, const std::string& name, const std::string& value,
                     SwitchedOn& asked);
void FinishSets(Pipeline& pipeline, CliMessages& messages, bool anySet);

} // namespace corvella
