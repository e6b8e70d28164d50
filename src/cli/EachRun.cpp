#include "cli/EachRun.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "cli/ResultOptions.h"
#include "data/OutOfMemory.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "files/SafeWrite.h"
#include "pipeline/Parallel.h"

namespace corvella {

namespace {

// The texts of the messages from `from` on, for a row's warnings.
std::string MessageTexts(const CliMessages& messages, size_t from) {
    std::string out;
    for (size_t i = from; i < messages.entries.size(); ++i) {
        if (!out.empty()) out += "; ";
        out += messages.entries[i].text;
    }
    return out;
}

} // namespace

EachFileOutcome RunEachFile(const EachOptions& o, const std::string& file, int threads) {
    EachFileOutcome result;
    std::ostringstream log, rows;
    CliMessages messages(log);
    messages.prefix = file + ": ";
    std::string failure;
    bool said = false;
    try {
        Workspace ws;
        ws.messages = &messages;
        ws.data.messages = &messages;
        ws.loadOptions.clearMethod = o.clearMethod;
        ws.loadOptions.loadAssociatedData = o.withData;
        ws.loadOptions.sensorColumns = o.sensorColumns;
        // No recent lists: a batch neither reads nor writes them.
        ws.recent = nullptr;
        Pipeline pipeline(ws);
        InstallFileServices(pipeline);
        pipeline.SetThreads(threads);

        LoadedFiles loads;
        LoadFiles(pipeline, messages, {o.method}, loads);
        const size_t firstMessage = messages.entries.size();
        if (!loads.files.back().loaded) {
            failure = "the method " + o.method + " could not be loaded";
        } else {
            // The method's own data, if it names any, gives way to the
            // file's: that it could not be found fails nothing.
            loads.allLoaded = true;
            LoadFiles(pipeline, messages, {file}, loads);
            if (!loads.files.back().loaded) {
                // Its messages have said why already.
                failure = MessageTexts(messages, firstMessage);
                said = !failure.empty();
                if (failure.empty()) failure = "the file could not be loaded";
            } else {
                failure = ApplySets(pipeline, messages, o.sets, loads.asked);
            }
        }
        if (failure.empty()) {
            // The results as the command line's report reads them: after
            // the Result page was shown.
            RunWithResult(pipeline, ws, ResultOptions{});
            for (const ConstantsRow& row : ConstantsRows(ws, loads.asked, ReadWarnings(messages.entries)))
                WriteConstantsTableRow(rows, file, row);
            result.failed = !loads.allLoaded || (loads.damaged && !o.allowDamaged);
            if (o.failOnEmpty && ws.loaded && !EmptyResults(ws, loads.asked).empty()) result.failed = true;
        }
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory();
        failure = "Bad allocation request";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        if (!said) log << file << ": " << failure << "\n";
        rows.str("");
        WriteConstantsTableFailure(rows, file, failure);
        result.failed = true;
    }
    result.rows = rows.str();
    result.log = log.str();
    return result;
}

namespace {

// Whether the method file reads as a method; says why not on standard error.
bool MethodReadable(const EachOptions& o) {
    std::ostringstream log;
    CliMessages messages(log);
    messages.prefix = o.method + ": ";
    Workspace ws;
    ws.messages = &messages;
    ws.data.messages = &messages;
    DataFormat format = DataFormat::Unknown;
    if (!LoadCommand(ws, o.method, &format)) {
        std::cerr << log.str() << "corvella-cli: cannot load the method " << o.method << "\n";
        return false;
    }
    if (format != DataFormat::MethodFile) {
        std::cerr << "corvella-cli: " << o.method << " is not a method file (it reads as "
                  << FormatName(format) << ")\n";
        return false;
    }
    return true;
}

} // namespace

int RunEach(const EachOptions& o, const std::vector<std::string>& files) {
    if (!MethodReadable(o)) return 1;

    std::vector<EachFileOutcome> outcomes(files.size());
    const int jobs = std::clamp(o.jobs, 1, std::max(1, static_cast<int>(files.size())));
    // The cores are shared out between the files at work.
    const int threads = std::max(1, DefaultThreads() / jobs);
    // Each file is a whole run: always worth a thread of its own.
    ParallelFor(jobs, static_cast<int>(files.size()), std::numeric_limits<long long>::max(),
                [&](int begin, int end) {
                    for (int k = begin; k < end; ++k)
                        outcomes[static_cast<size_t>(k)] =
                            RunEachFile(o, files[static_cast<size_t>(k)], threads);
                });

    bool failed = false;
    for (const EachFileOutcome& f : outcomes) {
        std::cerr << f.log;
        failed = failed || f.failed;
    }
    auto write = [&](std::ostream& out) {
        out << kConstantsTableHeader << '\n';
        for (const EachFileOutcome& f : outcomes)
            out << f.rows;
    };
    if (o.table == "-") {
        write(std::cout);
    } else {
        WriteFailure failure;
        if (!ReplaceFileWith(o.table, write, failure)) {
            std::cerr << "corvella-cli: cannot write " << o.table << ": " << FailureReason(failure) << "\n";
            return 1;
        }
    }
    return failed || OutOfMemoryCount() > 0 ? 1 : 0;
}

} // namespace corvella
