// Runs that a biolayer instrument writes one file per sensor: the analysis
// program's "Results" text files (<row><column>Results.txt) and the
// instrument's raw XML files (*.frd). Loading one file of such a folder
// loads every file of its kind beside it as one run.
//
// A sensor sits in a plate position: its row (A-H) and column (1-12). The
// run maps the sensors' columns, in ascending order, onto flow cells 1, 2,
// ... (at most four of them, chosen when there are more) and a sensor's row
// onto the injection (A = 1 ... H = 8); a raw file holds several cycles per
// sensor, and its k-th cycle is injection (k - 1) * 8 + row. Each curve's
// times are shifted so that its association starts at 0.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Messages.h"

namespace corvella {

class RunData;

enum class SensorFileKind { Results, RawXml };

// One association of a sensor, with what came before and after it.
struct SensorCurve {
    int cycle = 1;              // the sensor's own count of associations, from 1
    double concentration = 0;   // molar
    bool concentrationKnown = false;
    std::string sample;         // the sample's text (raw files only)
    std::vector<double> times, responses;
};

struct SensorFile {
    std::string name;     // the file's name, for messages
    int row = 0;          // 1 (A) ... 8 (H)
    int column = 0;       // 1 ... 12
    std::vector<SensorCurve> curves;
};

// Recognition by content (the text decoded as the other text layouts are):
// a first line starting "Conc1" with a line "Time1<tab>Data1<tab>Fit1" among
// the first 20 lines; an XML declaration followed by the root element
// "ExperimentResults".
bool LooksLikeSensorResults(std::string_view text);
bool LooksLikeSensorRawXml(std::string_view bytes);

// A sensor's plate position from a name such as "A2" or "H12" (the whole
// text); false for anything else.
bool SensorWell(std::string_view name, int& row, int& column);
// Whether a file name is one of a kind's folder: "<row><column>Results.txt"
// for the results files (the position is returned), "*.frd" for raw files
// (whose position is inside them; row and column come back 0).
bool IsSensorFileName(std::string_view fileName, SensorFileKind kind, int& row, int& column);

// Reads one file's bytes. False with `why` (what is wrong, and where) for a
// file that is damaged or is not of the kind; `out` then means nothing.
// The results file takes its position from `out.row` and `out.column`, set
// by the caller from its name.
bool ParseSensorResults(std::string_view text, SensorFile& out, std::string& why);
// Only src/data/SensorRawXml.cpp reads XML.
bool ParseSensorRawXml(std::string_view bytes, SensorFile& out, std::string& why);

// What a load of a sensor folder asks of its caller, and gives back.
struct SensorLoadRequest {
    // The columns to load, when chosen before (the command line's
    // --columns); empty: all of them when there are at most four.
    std::vector<int> columns;
    // Asked when there are more than four columns and none were chosen:
    // gets the columns found, gives the (at most four) to load, or nothing
    // to load nothing. Absent: the load fails with a message naming them.
    std::function<std::vector<int>(const std::vector<int>& found)> chooseColumns;
    MessageSink* messages = nullptr;
    ProgressSink* progress = nullptr;
};

// Per injection (index 0 unused): what the scheme and the compound grid
// take from the files.
struct SensorSamples {
    std::vector<std::string> concentration; // scheme text; empty: none given
    std::vector<std::string> sample;        // sample text; empty: none given
};

// A file of the folder as bytes, for the reader and its fuzz target.
struct NamedBytes {
    std::string name;
    std::string bytes;
};

// The files of `kind` in the folder of `path` (the file itself among them),
// read whole, in name order. False with `why` when the folder cannot be
// listed.
bool ReadSensorFolder(const std::string& path, SensorFileKind kind, std::vector<NamedBytes>& files,
                      std::string& why);

// Reads the files into the raw stage of `data` (which a caller hands over
// empty). Damaged files are named in one read warning and left out; false
// (after its message) when no file could be read, the columns asked for
// are not there or there are more than four and none were chosen.
bool ReadSensorFiles(RunData& data, const std::vector<NamedBytes>& files, SensorFileKind kind,
                     const SensorLoadRequest& request, SensorSamples& samples);

// The columns found, as a message names them: "1, 2, 5, 6".
std::string ColumnList(const std::vector<int>& columns);

// Reads "1,2,5,6" (commas or spaces) into ascending distinct columns 1-12;
// false for anything else.
bool ParseColumnList(std::string_view text, std::vector<int>& columns);

} // namespace corvella
