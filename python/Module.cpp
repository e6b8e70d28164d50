// _corvella: the C++ half of the Python module. A Session is one workspace
// and pipeline kept open between calls, driven through the command line's
// own code (its loads, its sets, its JSON report, exports and report), so a
// script gets what corvella-cli gives for the same files and sets. Only this
// file sees pybind11; the package corvella around it turns results into
// pandas tables and messages into Python warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/CliSession.h"
#include "cli/EachRun.h"
#include "cli/JsonReport.h"
#include "cli/ReportOptions.h"
#include "cli/ResultOptions.h"
#include "files/ConstantsReport.h"
#include "files/FileServices.h"
#include "files/MethodFile.h"
#include "files/SafeWrite.h"
#include "pipeline/Parallel.h"
#include "workspace/Controls.h"

namespace py = pybind11;
using namespace corvella;

namespace {

// A stream that drops what it is given: the messages are kept as entries
// and reach Python as warnings, not as text on standard error.
struct DroppedText {
    std::ostream dropped{nullptr};
};

// Keeps every message; a question takes the caller's answer for its text,
// else No (Yes to replacing a file while a call was given force=True).
class SessionMessages : private DroppedText, public CliMessages {
  public:
    SessionMessages() : CliMessages(DroppedText::dropped) {}
    bool Ask(const std::string& text, const std::string& caption) override {
        const auto answer = answers.find(text);
        const bool yes = answer != answers.end() ? answer->second : force && caption == kReplaceCaption;
        entries.push_back({caption, text, false, true, yes});
        return yes;
    }
    std::map<std::string, bool> answers;
};

// force=True for the length of one call.
class ForceFor {
  public:
    ForceFor(CliMessages& m, bool force) : m_(m), was_(m.force) { m_.force = force || was_; }
    ~ForceFor() { m_.force = was_; }

  private:
    CliMessages& m_;
    bool was_;
};

// Caption, text, and for a question its answer: "Yes" or "No" ("" for
// anything else).
using Message = std::tuple<std::string, std::string, std::string>;

class Session {
  public:
    explicit Session(std::map<std::string, bool> answers) : pipeline_(ws_) {
        messages_.answers = std::move(answers);
        ws_.messages = &messages_;
        ws_.data.messages = &messages_;
        // A script neither reads nor writes the window's recent lists.
        ws_.recent = nullptr;
        InstallFileServices(pipeline_);
    }

    // Loads the files in turn as the command line does; returns why the
    // load failed (the messages it raised, or what went wrong), else empty.
    std::string Load(const std::vector<std::string>& paths, bool withData, bool clearMethod,
                     bool allowDamaged, const std::vector<int>& columns) {
        std::lock_guard lock(busy_);
        ws_.loadOptions.clearMethod = clearMethod;
        ws_.loadOptions.loadAssociatedData = withData;
        ws_.loadOptions.sensorColumns = columns;
        for (const std::string& path : paths) {
            const size_t first = messages_.entries.size();
            const bool wasDamaged = loads_.damaged;
            loads_.allLoaded = true;
            LoadFiles(pipeline_, messages_, {path}, loads_);
            std::string why;
            if (!loads_.files.back().loaded)
                why = path + " could not be loaded";
            else if (!loads_.allLoaded)
                why = "the data of " + path + " could not be loaded";
            else if (loads_.damaged && !wasDamaged && !allowDamaged)
                why = path + " is damaged (load it with allow_damaged=True to keep what it held)";
            if (why.empty()) continue;
            for (size_t i = first; i < messages_.entries.size(); ++i)
                why += "\n" + messages_.entries[i].caption + ": " + messages_.entries[i].text;
            taken_ = messages_.entries.size(); // they are the error's text
            return why;
        }
        settled_ = false;
        return {};
    }

    // One change, as --set makes it; the CLI's text when it is refused.
    std::string Set(const std::string& name, const std::string& value) {
        std::lock_guard lock(busy_);
        const std::string error = ApplySet(pipeline_, name, value, loads_.asked);
        setsWaiting_ = setsWaiting_ || error.empty();
        settled_ = false;
        return error;
    }

    std::vector<std::pair<std::string, std::string>> Settings() {
        std::lock_guard lock(busy_);
        Settle(false);
        std::vector<std::pair<std::string, std::string>> out;
        for (const ControlInfo& c : ControlTable())
            if (c.kind != ControlKind::Grid) out.emplace_back(c.name, ControlValue(ws_, c));
        return out;
    }

    std::string Json() {
        std::lock_guard lock(busy_);
        Settle(true);
        std::ostringstream out;
        WriteReport(out, ws_, loads_.files, messages_, loads_.asked);
        return out.str();
    }

    // The curves of one stage as flat columns, one row per point.
    py::dict Curves(int stage) {
        if (stage < 0 || stage >= kStageCount)
            throw py::value_error("the stage must be a number from 0 to " + std::to_string(kStageCount - 1));
        // The lock is taken without the GIL, as every other call takes it,
        // then the arrays are made with both.
        std::unique_lock<std::mutex> lock;
        {
            py::gil_scoped_release free;
            lock = std::unique_lock(busy_);
            Settle(true);
        }
        const CurveSet* set = ws_.data.Stage(stage);
        if (!set) throw py::value_error("stage " + std::to_string(stage) + " holds no curves");
        py::ssize_t n = 0;
        for (int c = 0; c < set->Count(); ++c) n += set->Points(c);
        py::array_t<int> curve(n), flowCell(n), injection(n), hide(n);
        py::array_t<double> time(n), response(n);
        int* cu = curve.mutable_data();
        int* fc = flowCell.mutable_data();
        int* in = injection.mutable_data();
        int* hi = hide.mutable_data();
        double* t = time.mutable_data();
        double* r = response.mutable_data();
        const auto& raw = ws_.data.raw;
        auto attribute = [](const std::vector<int>& v, int source) {
            return source >= 0 && static_cast<size_t>(source) < v.size() ? v[static_cast<size_t>(source)] : 0;
        };
        py::ssize_t k = 0;
        for (int c = 0; c < set->Count(); ++c) {
            const int points = set->Points(c);
            const int cell = attribute(raw.flowCell, set->Source(c));
            const int inj = attribute(raw.injection, set->Source(c));
            const double* ct = set->Times(c);
            const double* cr = set->Responses(c);
            const int* ch = set->HideCodes(c);
            for (int j = 0; j < points; ++j, ++k) {
                cu[k] = c;
                fc[k] = cell;
                in[k] = inj;
                t[k] = ct[j];
                r[k] = cr[j];
                hi[k] = ch[j];
            }
        }
        py::dict columns;
        columns["curve"] = curve;
        columns["flow_cell"] = flowCell;
        columns["injection"] = injection;
        columns["time"] = time;
        columns["response"] = response;
        columns["hide"] = hide;
        return columns;
    }

    // Saves the method as --save-method does: after the sets, before the
    // Result page is shown. Returns why it failed, else empty.
    std::string SaveMethod(const std::string& path, bool withData, bool force) {
        std::lock_guard lock(busy_);
        Settle(false);
        ForceFor f(messages_, force);
        const size_t first = messages_.entries.size();
        if (SaveMethodFile(ws_, path, withData)) return {};
        return Failure(first, "the method could not be saved to " + path);
    }

    // One result group to a file, as --export with --group, --layout and
    // the view options. Returns {problem with the request, failure}.
    std::pair<std::string, std::string> Export(const std::string& path, const ResultOptions& options,
                                               bool force) {
        std::lock_guard lock(busy_);
        Settle(false);
        RunWithResult(pipeline_, ws_, options);
        settled_ = false; // the view may not be the report's
        if (const std::string problem = ExportProblem(ws_, options); !problem.empty()) return {problem, {}};
        ForceFor f(messages_, force);
        const size_t first = messages_.entries.size();
        ResultOptions o = options;
        o.exportPath = path;
        if (WriteExport(ws_, o)) return {};
        return {{}, Failure(first, "the data could not be exported to " + path)};
    }

    std::string Report(const ReportCliOptions& options, bool force) {
        std::lock_guard lock(busy_);
        Settle(true);
        if (std::string e = CheckReportOptions(options); !e.empty()) return e;
        ForceFor f(messages_, force);
        const size_t first = messages_.entries.size();
        if (WriteRequestedReport(ws_, options, "corvella") == 0) return {};
        return Failure(first, "the report could not be written to " + options.path);
    }

    // The messages raised since the last call, for Python's warnings.
    std::vector<Message> TakeMessages() {
        std::lock_guard lock(busy_);
        std::vector<Message> out;
        for (; taken_ < messages_.entries.size(); ++taken_) {
            const CliMessage& m = messages_.entries[taken_];
            out.emplace_back(m.caption, m.text, !m.question ? "" : m.answeredYes ? "Yes" : "No");
        }
        return out;
    }

    // As the JSON's "messages": what the waiting runs raise included.
    std::vector<std::pair<std::string, std::string>> Messages() {
        std::lock_guard lock(busy_);
        Settle(true);
        std::vector<std::pair<std::string, std::string>> out;
        for (const CliMessage& m : messages_.entries) out.emplace_back(m.caption, m.text);
        return out;
    }

  private:
    // What the command line does before it reads anything: the run a set
    // left waiting and a scheme edit's re-run; with `result`, the Result
    // page shown in its default view, as before the JSON report.
    void Settle(bool result) {
        if (setsWaiting_) FinishSets(pipeline_, messages_, true);
        setsWaiting_ = false;
        if (result && !settled_) {
            RunWithResult(pipeline_, ws_, ResultOptions{});
            settled_ = true;
        }
    }

    // What the messages since `first` said, or `otherwise`.
    std::string Failure(size_t first, const std::string& otherwise) const {
        std::string why;
        for (size_t i = first; i < messages_.entries.size(); ++i)
            why += (why.empty() ? "" : "\n") + messages_.entries[i].caption + ": " + messages_.entries[i].text;
        return why.empty() ? otherwise : why;
    }

    Workspace ws_;
    SessionMessages messages_;
    Pipeline pipeline_;
    LoadedFiles loads_;
    bool setsWaiting_ = false;
    bool settled_ = false;
    size_t taken_ = 0;
    // One call at a time: Python threads may share a run, and every call
    // but curves() runs without the GIL.
    mutable std::mutex busy_;
};

// One file of a batch, as corvella-cli --each does it: its table rows, its
// messages, and whether it failed.
std::tuple<std::string, std::string, bool> EachRows(const std::string& file, const std::string& method,
                                                    const Sets& sets, bool withData, bool clearMethod,
                                                    bool allowDamaged, bool failOnEmpty, int threads) {
    EachOptions o;
    o.method = method;
    o.sets = sets;
    o.withData = withData;
    o.clearMethod = clearMethod;
    o.allowDamaged = allowDamaged;
    o.failOnEmpty = failOnEmpty;
    const EachFileOutcome r = RunEachFile(o, file, threads > 0 ? threads : DefaultThreads());
    return {r.rows, r.log, r.failed};
}

ResultOptions ExportOptions(int group, const std::string& layout, bool byLigand, bool byAnalyte,
                            bool timeCurves, bool concCurves) {
    ResultOptions o;
    o.group = group;
    o.layout = layout;
    o.byLigand = byLigand;
    o.byAnalyte = byAnalyte;
    o.timeCurves = timeCurves;
    o.concCurves = concCurves;
    return o;
}

} // namespace

PYBIND11_MODULE(_corvella, m) {
    m.doc() = "The C++ half of corvella: use the corvella package.";
    using release = py::call_guard<py::gil_scoped_release>;

    py::class_<ResultOptions>(m, "ExportOptions")
        .def(py::init(&ExportOptions), py::arg("group"), py::arg("layout"), py::arg("by_ligand"),
             py::arg("by_analyte"), py::arg("time_curves"), py::arg("conc_curves"));

    py::class_<ReportCliOptions>(m, "ReportOptions")
        .def(py::init<>())
        .def_readwrite("path", &ReportCliOptions::path)
        .def_readwrite("method", &ReportCliOptions::method)
        .def_readwrite("fit", &ReportCliOptions::fit)
        .def_readwrite("dmso", &ReportCliOptions::dmso)
        .def_readwrite("graphs", &ReportCliOptions::graphs)
        .def_readwrite("mono", &ReportCliOptions::mono)
        .def_readwrite("eighty", &ReportCliOptions::eighty)
        .def_readwrite("independent", &ReportCliOptions::independent)
        .def_readwrite("no_name", &ReportCliOptions::noName)
        .def_readwrite("no_numbers", &ReportCliOptions::noNumbers)
        .def_readwrite("experiment_given", &ReportCliOptions::experimentGiven)
        .def_readwrite("experiment", &ReportCliOptions::experiment);

    py::class_<Session>(m, "Session")
        .def(py::init<std::map<std::string, bool>>(), py::arg("answers"))
        .def("load", &Session::Load, release())
        .def("set", &Session::Set, release())
        .def("settings", &Session::Settings, release())
        .def("to_json", &Session::Json, release())
        .def("curves", &Session::Curves)
        .def("save_method", &Session::SaveMethod, release())
        .def("export", &Session::Export, release())
        .def("report", &Session::Report, release())
        .def("take_messages", &Session::TakeMessages, release())
        .def("messages", &Session::Messages, release());

    m.def("each_rows", &EachRows, release(), py::arg("file"), py::arg("method"), py::arg("sets"),
          py::arg("with_data"), py::arg("clear_method"), py::arg("allow_damaged"), py::arg("fail_on_empty"),
          py::arg("threads"));
    m.attr("EACH_HEADER") = std::string(kConstantsTableHeader);
}
