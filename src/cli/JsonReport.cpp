/*
 * Serializes a loaded workspace for the command line. WriteReport sends one JsonWriter through the
 * file list, the raw stage's curves, the result groups, the messages and the fitted constants, and
 * so builds a single JSON object. ListSettings prints each non-grid control as name=value, then
 * one header line per grid giving the range of its cell names. Both only read the workspace, so
 * they show whatever state the loads, the sets and the result run left behind.
 */
#include "cli/JsonReport.h"

#include <algorithm>

#include "cli/ResultOptions.h"
#include "files/ConstantsReport.h"
#include "files/Json.h"
#include "workspace/Controls.h"

namespace corvella {

void WriteReport(std::ostream& out, const Workspace& ws, const std::vector<FileEntry>& files,
                 const CliMessages& messages, const SwitchedOn& asked) {
    JsonWriter j(out);
    j.BeginObject();
    j.Key("files");
    j.BeginArray();
    for (const auto& f : files) {
        j.BeginObject();
        j.Key("path").String(f.path);
        j.Key("loaded").Bool(f.loaded);
        j.Key("format");
        // An unknown format is written as null rather than as a name, so a reader of the report
        // can tell an unreadable file from a named format.
        if (f.format == DataFormat::Unknown)
            j.Null();
        else
            j.String(FormatName(f.format));
        j.EndObject();
    }
    j.EndArray();
    j.Key("dataFile").String(ws.dataFileName);
    j.Key("spotMode").Bool(ws.spotMode);
    j.Key("flowRate").Number(ws.data.flowRate);
    j.Key("curves");
    j.BeginArray();
    // Without a raw stage the "curves" array stays empty. The index k reads the raw block's
    // per-curve vectors flowCell, injection and fileConcentration in step with the curve number c.
    if (const CurveSet* raw = ws.data.Stage(kRawStage)) {
        for (int c = 0; c < raw->Count(); ++c) {
            size_t k = static_cast<size_t>(c);
            j.BeginObject();
            j.Key("flowCell").Int(ws.data.raw.flowCell[k]);
            j.Key("injection").Int(ws.data.raw.injection[k]);
            int n = raw->Points(c);
            j.Key("points").Int(n);
            j.Key("firstTime");
            // A curve with no points has no times, so both ends become null. With n = 3, lastTime
            // is Times(c)[2].
            if (n > 0) j.Number(raw->Times(c)[0]); else j.Null();
            j.Key("lastTime");
            if (n > 0) j.Number(raw->Times(c)[n - 1]); else j.Null();
            j.Key("fileConcentration").Number(ws.data.raw.fileConcentration[k]);
            j.EndObject();
        }
    }
    j.EndArray();
    WriteResultGroups(j, ws);
    j.Key("messages");
    j.BeginArray();
    for (const auto& m : messages.entries) {
        j.BeginObject();
        j.Key("caption").String(m.caption);
        j.Key("text").String(m.text);
        j.EndObject();
    }
    j.EndArray();
    // The read warnings are picked from the same messages listed above and passed on as warnings
    // of the Data page.
    WriteConstantsJson(j, ws, asked, ReadWarnings(messages.entries));
    j.EndObject();
    // The writer ends the object without a line break; this one ends the output.
    out << "\n";
}

void ListSettings(std::ostream& out, const Workspace& ws) {
    // Two passes, so every plain control line comes before the first grid header.
    for (const ControlInfo& c : ControlTable())
        if (c.kind != ControlKind::Grid) out << c.name << "=" << ControlValue(ws, c) << "\n";
    for (const ControlInfo& c : ControlTable()) {
        if (c.kind != ControlKind::Grid) continue;
        const StringGrid& g = *GridOf(ws.settings, c.name);
        // These two grids are named by one running index over (columns - 1) times RowUpDown, with
        // RowUpDown taken as at least 1. For example, 7 columns and RowUpDown 3 give "[1..18]".
        // Other grids give a row range from 1 and a column range from 0.
        if (c.name == "SchemeGrid" || c.name == "MWGrid")
            out << "# " << c.name << "[1.." << (g.ColCount() - 1) * std::max(1, ws.settings.RowUpDown)
                << "]\n";
        else
            out << "# " << c.name << "[1.." << g.RowCount() - 1 << ",0.." << g.ColCount() - 1 << "]\n";
    }
}

} // namespace corvella
