/*
 * Builds the texts of the read warnings and tells such warnings apart afterwards. Every warning
 * goes out through ShowMessage with the one caption and the warning icon, which is what
 * IsReadWarning checks. The damaged-file messages share their endings with IsDamagedFileMessage,
 * so that a message can be recognised from its text alone.
 */
#include "ReadWarnings.h"

#include "Numbers.h"

namespace corvella {

namespace {
// Shared by the message builders and IsDamagedFileMessage: changing a tail changes both the text
// and its recognition.
constexpr std::string_view kDamagedTail = " curves are incomplete: the file is damaged";
constexpr std::string_view kDamagedFilesTail = " files could not be read: they are damaged";

bool EndsWith(std::string_view text, std::string_view tail) {
    // Strictly longer, so a text that is only the tail, without a count in front, does not match.
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}
} // namespace

void ShowReadWarning(MessageSink* sink, const std::string& text) {
    ShowMessage(sink, text, kReadWarningCaption, MessageIcon::Warning);
}

bool IsReadWarning(const std::string& caption, MessageIcon icon) {
    return icon == MessageIcon::Warning && caption == kReadWarningCaption;
}

std::string DamagedCurvesMessage(int incomplete, int total) {
    return std::to_string(incomplete) + " of " + std::to_string(total) + std::string(kDamagedTail);
}

std::string DamagedSensorFilesMessage(int damaged, int total) {
    return std::to_string(damaged) + " of " + std::to_string(total) + std::string(kDamagedFilesTail);
}

bool IsDamagedFileMessage(std::string_view text) {
    return EndsWith(text, kDamagedTail) || EndsWith(text, kDamagedFilesTail);
}

std::string NotNumbersMessage(long cells, long line, long column) {
    return std::to_string(cells) + " cells are not numbers and were read as 0; the first is on line " +
           std::to_string(line) + ", column " + std::to_string(column);
}

std::string FlowCellTitleMessage(std::string_view flowCell, std::string_view title) {
    return "Flow cell " + std::string(flowCell) + " in the title \"" + std::string(title) +
           "\" is not one of 1 to 4";
}

// ParseConcentration gives -2 for "---" or "x" and -1 for "d"; those markers are excluded here, so
// only a number below zero counts: "-5 nM" reads as -5e-9 and gives true.
bool IsNegativeConcentration(std::string_view cell) {
    return ParseConcentration(cell) < 0 && cell.find("---") == std::string_view::npos &&
           cell.find_first_of("xXdD") == std::string_view::npos;
}

std::string NegativeConcentrationMessage(const std::vector<std::pair<int, std::string>>& cells) {
    // No cells give an empty text.
    if (cells.empty()) return {};
    if (cells.size() == 1)
        return "Injection " + std::to_string(cells[0].first) +
               " has a negative concentration in the scheme (" + cells[0].second + ")";
    // With 12 cells, the first 10 injections and texts are named, then " and 2 more" and ", ..."
    // follow.
    constexpr size_t kNamed = 10;
    std::string injections, texts;
    for (size_t i = 0; i < cells.size() && i < kNamed; ++i) {
        injections += (i ? ", " : "") + std::to_string(cells[i].first);
        texts += (i ? ", " : "") + cells[i].second;
    }
    if (cells.size() > kNamed) {
        const std::string more = " and " + std::to_string(cells.size() - kNamed) + " more";
        injections += more;
        texts += ", ...";
    }
    return "Injections " + injections + " have negative concentrations in the scheme (" + texts + ")";
}

} // namespace corvella
