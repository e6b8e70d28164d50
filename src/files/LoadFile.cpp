#include "LoadFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "data/FileBytes.h"
#include "data/RecentLists.h"
#include "data/RunFileImport.h"
#include "data/SensorExports.h"
#include "data/TextDecoding.h"
#include "data/ReadWarnings.h"
#include "workspace/SchemeWarnings.h"
#include "files/MethodFile.h"
#include "pipeline/FitStage.h"

namespace corvella {

namespace {

constexpr const char* kFileReadError = "File Read Error";

// Enters a sample the run file described into the scheme (its concentration),
// the weight grid (its analyte) and the compound grid (a new analyte, or the
// first row while it still holds the default name).
void EnterSample(Settings& s, const RunFileSample& sample) {
    StringGrid& scheme = s.SchemeGrid;
    StringGrid& mw = s.MWGrid;
    StringGrid& compound = s.CompoundGrid;
    int rows = scheme.RowCount() - 1;
    if (rows < 1 || sample.number < 1) return; // no scheme laid out to write into
    int row = (sample.number - 1) % rows + 1;
    int col = (sample.number - 1) / rows + 1;
    if (col >= scheme.ColCount()) {
        scheme.SetColCount(col + 1);
        mw.SetColCount(col + 1);
    }
    const std::string& name = sample.name;
    if (name == "0" || name == "d") {
        scheme.SetCell(col, row, name);
        return;
    }
    int analyte = -1;
    for (int r = 1; r < compound.RowCount(); ++r)
        if (compound.Cell(1, r) == name) {
            analyte = r;
            break;
        }
    if (analyte < 0) {
        if (compound.ColCount() < 4) compound.SetColCount(4);
        if (compound.Cell(1, 1) == "Analyte 1") {
            analyte = 1;
            compound.SetCell(1, 1, name);
            compound.SetCell(2, 1, sample.weight);
        } else {
            analyte = std::max(compound.RowCount(), 1);
            compound.SetRowCount(analyte + 1);
            compound.SetCell(0, analyte, std::to_string(analyte));
            compound.SetCell(1, analyte, name);
            compound.SetCell(2, analyte, sample.weight);
            compound.SetCell(3, analyte, "1");
            s.NumCompoundBox = std::to_string(analyte);
            s.CompoundUpDown = analyte;
        }
    }
    if (mw.RowCount() <= row) mw.SetRowCount(row + 1);
    mw.SetCell(col, row, std::to_string(analyte));
    scheme.SetCell(col, row, sample.conc);
}

bool IsSensorFolder(DataFormat f) {
    return f == DataFormat::SensorResults || f == DataFormat::SensorRawData;
}

// Every file of the folder that is of the loaded file's kind; the loaded
// file alone when its own name is not of the kind.
bool ReadSensorRun(Workspace& ws, RunData& fresh, const std::string& path, DataFormat f,
                   MessageSink* sink, SensorSamples& samples) {
    const SensorFileKind kind =
        f == DataFormat::SensorResults ? SensorFileKind::Results : SensorFileKind::RawXml;
    std::vector<NamedBytes> files;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    int row = 0, column = 0;
    std::string why;
    if (IsSensorFileName(name, kind, row, column)) {
        if (!ReadSensorFolder(path, kind, files, why)) {
            ShowReadWarning(sink, why);
            return false;
        }
    }
    if (std::none_of(files.begin(), files.end(), [&](const NamedBytes& b) { return b.name == name; })) {
        NamedBytes self;
        self.name = name;
        if (!ReadWholeFile(path, self.bytes)) self.bytes.clear();
        files.push_back(std::move(self));
    }
    SensorLoadRequest request;
    request.columns = ws.loadOptions.sensorColumns;
    request.chooseColumns = ws.chooseSensorColumns;
    request.messages = sink;
    request.progress = ws.progress;
    return ReadSensorFiles(fresh, files, kind, request, samples);
}

// The scheme cell of an injection, when the grid has one.
bool SchemeCell(const Settings& s, int injection, int& col, int& row) {
    const int rows = s.SchemeGrid.RowCount() - 1;
    if (rows < 1 || injection < 1) return false;
    row = (injection - 1) % rows + 1;
    col = (injection - 1) / rows + 1;
    return col < s.SchemeGrid.ColCount();
}

// The files' concentrations go to the scheme as file concentrations do (a
// 0 too, which is a blank); where the compound grid still holds only its
// first default row, the distinct sample texts in order of first
// appearance become its rows, and each injection's analyte cell names its
// text's row.
void EnterInjectionTexts(Workspace& ws, const SensorSamples& texts) {
    Settings& s = ws.settings;
    for (size_t inj = 1; inj < texts.concentration.size(); ++inj) {
        int col = 0, row = 0;
        if (!texts.concentration[inj].empty() && SchemeCell(s, static_cast<int>(inj), col, row))
            s.SchemeGrid.SetCell(col, row, texts.concentration[inj]);
    }
    const bool compoundEmpty = s.CompoundGrid.RowCount() == 2 && s.CompoundGrid.Cell(1, 1) == "Analyte 1";
    if (!compoundEmpty) return;
    std::vector<std::string> names;
    std::vector<int> analyteOf(texts.sample.size(), 0);
    for (size_t inj = 1; inj < texts.sample.size(); ++inj) {
        const std::string& text = texts.sample[inj];
        if (text.empty()) continue;
        auto at = std::find(names.begin(), names.end(), text);
        if (at == names.end()) at = names.insert(names.end(), text);
        analyteOf[inj] = static_cast<int>(at - names.begin()) + 1;
    }
    if (names.empty()) return;
    const int count = static_cast<int>(names.size());
    s.CompoundGrid.SetRowCount(count + 1);
    for (int r = 1; r <= count; ++r) s.CompoundGrid.SetCell(1, r, names[static_cast<size_t>(r - 1)]);
    s.SetAnalyteCount(std::to_string(count));
    ws.analyteList.assign(1, "All analytes");
    for (const std::string& n : names) ws.analyteList.push_back(n);
    ws.analyteIndex = 0;
    for (size_t inj = 1; inj < analyteOf.size(); ++inj) {
        int col = 0, row = 0;
        if (analyteOf[inj] > 0 && SchemeCell(s, static_cast<int>(inj), col, row))
            s.MWGrid.SetCell(col, row, std::to_string(analyteOf[inj]));
    }
}

} // namespace

bool ImportRunFile(Workspace& ws, const std::string& path, bool showMessages) {
    // A file that cannot be read is an empty document: nothing in it is found.
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) bytes.clear();
    return ImportRunFileImage(ws, bytes, showMessages);
}

bool ImportRunFileImage(Workspace& ws, std::string_view image, bool showMessages) {
    RunFileRequest request;
    request.spotMode = ws.spotMode;
    request.messages = showMessages ? ws.messages : nullptr;
    request.progress = ws.progress;
    RunFileContents contents;
    if (!ReadRunFileImage(ws.data, image, request, contents)) return false;
    ws.spotMode = contents.spotMode;
    // A method kept over the load keeps its scheme.
    if (contents.spotMode && ws.loadOptions.clearMethod)
        for (const RunFileSample& sample : contents.samples)
            EnterSample(ws.settings, sample);
    ws.lastLoadWasRunFile = true;
    return true;
}

std::string BaseName(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool LoadFile(Workspace& ws, const std::string& path, bool showMessages, DataFormat* format) {
    MessageSink* sink = showMessages ? ws.messages : nullptr;
    if (format) *format = DataFormat::Unknown;

    // Only regular files: a pipe would block the open, a device feed bytes
    // without end.
    FileBytes file;
    OpenFailure why;
    if (!file.Open(path, &why)) {
        const char* text = why.notRegular ? "Unable to read file" : "Unable to open file";
        ShowMessage(sink, text + ("\n" + path + "\n" + why.reason), kFileReadError,
                    MessageIcon::Exclamation);
        return false;
    }
    // UTF-16, a byte-order mark, Latin-1 and carriage-return line ends are
    // read as the UTF-8 text with line feeds that they stand for.
    std::string decoded;
    const std::string_view bytes = DecodeText(file.View(), decoded);
    const void* lf = bytes.empty() ? nullptr : std::memchr(bytes.data(), '\n', bytes.size());
    size_t firstLineLength = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data())
                                : bytes.size();
    if (firstLineLength == 0) {
        ShowMessage(sink, "Unable to read file", kFileReadError, MessageIcon::Exclamation);
        return false;
    }
    if (ws.recent) ws.recent->AddRecent(path);
    std::string_view firstLine(bytes.data(), firstLineLength);

    ProgressSink* progress = ws.progress;
    if (progress) {
        progress->ShowProgress();
        progress->SetProgress(0);
        progress->ProcessMessages();
    }
    int channelMask = 0;
    // The instruments' sensor exports are told by more than their first line.
    DataFormat f = LooksLikeSensorRawXml(file.View())  ? DataFormat::SensorRawData
                   : LooksLikeSensorResults(bytes)     ? DataFormat::SensorResults
                                                       : RecogniseFormat(firstLine, &channelMask);
    if (format) *format = f;

    auto finish = [&](bool ok) {
        // The fit options belong to the method in use, not to the run that
        // was loaded: every curve takes those of its flow cell and analyte.
        if (ok) ApplyFitSettingsToCurves(ws);
        ws.settings.ShowPointsEnabled = true;
        ws.settings.ShowPointsCheck = false;
        ws.settings.DespikeEnabled = true;
        if (ws.data.observer) ws.data.observer->ClearPlotFlags();
        if (progress) progress->HideProgress();
        return ok;
    };

    if (f == DataFormat::MethodFile) {
        // Every setting the method does not name keeps its default.
        ws.Reset();
        ws.InvalidateInjectionIndex();
        MethodReadHooks hooks;
        hooks.chooseDataFile = ws.chooseDataFile;
        bool ok = ReadMethodFile(ws, path, hooks);
        ws.InvalidateInjectionIndex();
        if (ok) WarnNegativeConcentrations(ws, sink);
        // With or without data, and whatever the reader made of the file.
        return finish(ok);
    }

    // The reader fills a run of its own: only a read that succeeds replaces
    // the run in use, and only then is the method cleared, so a file that
    // does not load leaves the data, the settings and every page as they were.
    RunData fresh;
    fresh.messages = sink;
    fresh.flowRate = ws.data.flowRate;
    fresh.temperature = ws.data.temperature;
    bool ok;
    RunFileContents contents;
    // What the instruments' exports bring besides the curves, per injection.
    SensorSamples texts;
    if (IsSensorFolder(f)) {
        ok = ReadSensorRun(ws, fresh, path, f, sink, texts);
    } else if (f == DataFormat::RunFile) {
        RunFileRequest request;
        request.spotMode = ws.spotMode;
        request.messages = sink;
        request.progress = ws.progress;
        ok = ReadRunFileImage(fresh, bytes, request, contents);
    } else {
        ReaderContext ctx{fresh, sink, progress};
        ctx.injectionSamples = &texts.sample;
        ok = ReadTextData(ctx, f, bytes, channelMask);
    }
    if (!ok) {
        if (progress) progress->HideProgress();
        return false;
    }
    if (ws.loadOptions.clearMethod) ws.Reset();
    fresh.messages = nullptr;
    ws.data.TakeRun(fresh);
    ws.InvalidateInjectionIndex();
    if (f == DataFormat::RunFile) {
        ws.spotMode = contents.spotMode;
        // A method kept over the load keeps its scheme.
        if (contents.spotMode && ws.loadOptions.clearMethod)
            for (const RunFileSample& sample : contents.samples)
                EnterSample(ws.settings, sample);
        ws.lastLoadWasRunFile = true;
    } else {
        ws.lastLoadWasRunFile = false;
    }
    ws.loaded = true;
    ws.data.SetHoldsData(true);
    ws.dataFileName = path;
    ws.windowCaption = "Corvella - " + BaseName(path);
    // A plate has eight rows: the scheme shows one column of sensors a column.
    if (IsSensorFolder(f)) ws.settings.RowUpDown = 8;
    ws.AfterLoadSetup();
    EnterInjectionTexts(ws, texts);
    ws.data.ComputeMinTimeSteps();
    WarnNegativeConcentrations(ws, sink);
    return finish(true);
}

bool LoadCommand(Workspace& ws, const std::string& path, DataFormat* format) {
    ws.busy = true;
    const bool wasSpotMode = ws.spotMode;
    const unsigned long generation = ws.data.Generation();
    ws.spotMode = false;
    bool ok = LoadFile(ws, path, true, format);
    if (!ok && ws.loaded && ws.data.Generation() == generation) {
        // The file did not load and the run in use stays: so do its spot
        // mode, its labels and the selector's choice.
        ws.spotMode = wasSpotMode;
    } else if (ws.loaded) {
        ws.ApplyChannelLabels();
    }
    ws.busy = false;
    return ok;
}

} // namespace corvella
