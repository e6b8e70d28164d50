// Readers of the six tab-separated text layouts in which sensorgrams arrive.
//
// Each reader empties the run data set and fills the raw stage. They work on
// the file's bytes in memory (the caller reads the file once); a carriage
// return before a line feed is dropped as a text-mode read would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Messages.h"
#include "RunData.h"

namespace corvella {

enum class DataFormat {
    Unknown,
    MethodFile,
    Version3Table,
    KeywordTable,
    KeywordTableMulti,
    RunFile,
    FlowCellPairTable,
    TitledPairTable,
    BarePairTable,
    CycleTable,     // a pair table titled "Cycle: 15  AE.A244  1.562_X"
    SensorResults,  // a folder of per-sensor "Results" text files
    SensorRawData,  // a folder of per-sensor raw XML files (*.frd)
};

// The name the command line reports for a format.
const char* FormatName(DataFormat f);

// Recognises a file by its first line (without the line feed; a carriage
// return stays part of it). For the multi-channel keyword table the channel
// mask is returned through `channelMask`.
DataFormat RecogniseFormat(std::string_view firstLine, int* channelMask = nullptr);

struct ReaderContext {
    RunData& data;
    MessageSink* messages = nullptr; // null: stay silent
    ProgressSink* progress = nullptr;
    // Filled by the readers whose titles name samples: each injection's
    // sample text (index 0 unused; empty where none is named).
    std::vector<std::string>* injectionSamples = nullptr;
};

// All readers return false after showing their message; a reader that fails
// after it emptied the data set leaves it empty.
bool ReadFlowCellPairTable(ReaderContext& ctx, std::string_view bytes);
bool ReadTitledPairTable(ReaderContext& ctx, std::string_view bytes);
bool ReadBarePairTable(ReaderContext& ctx, std::string_view bytes);
// A titled pair table whose titles read "Cycle: 15  AE.A244  1.562_X" (an
// optional "Fc=n" among them): injections follow the cycles in order of
// first appearance, the flow cell is n (1 where none is named), and the
// text between the cycle and the closing number is the sample's.
bool ReadCycleTable(ReaderContext& ctx, std::string_view bytes);
bool ReadVersion3Table(ReaderContext& ctx, std::string_view bytes);
// channelMask 0 reads the paired layout, otherwise the multi-channel layout.
bool ReadKeywordTable(ReaderContext& ctx, std::string_view bytes, int channelMask);

// Pair tables of at least this many cells (rows times curves) are read on
// two threads, with the same result; 0 reads every table so (for tests).
void SetTwoThreadTableCells(long long cells);

// Runs the reader of a text format on the bytes of a file.
bool ReadTextData(ReaderContext& ctx, DataFormat format, std::string_view bytes, int channelMask);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

} // namespace corvella
