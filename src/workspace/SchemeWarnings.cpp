/*
 * Builds the warning about negative concentrations in the sample scheme and shows it through the
 * read-warning sink. The workspace keeps the text last shown in negativeConcentrationsShown: a
 * load always replaces it, while an edit shows the warning only when its text differs, so the same
 * set of negative cells is not reported twice.
 */
#include "SchemeWarnings.h"

#include "data/ReadWarnings.h"

namespace corvella {

std::string NegativeConcentrationWarning(const Workspace& ws) {
    const StringGrid& g = ws.settings.SchemeGrid;
    // Injections run down the columns, as many to a column as the scheme's
    // row setting says.
    const int rows = ws.settings.RowUpDown > 0 ? ws.settings.RowUpDown : 1;
    std::vector<std::pair<int, std::string>> cells;
    for (int col = 1; col < g.ColCount(); ++col)
        for (int row = 1; row <= rows && row < g.RowCount(); ++row) {
            const std::string& text = g.Cell(col, row);
            // (col - 1) * rows + row turns the cell into its injection number: with 10 rows,
            // column 2 row 3 is injection 13.
            if (IsNegativeConcentration(text)) cells.emplace_back((col - 1) * rows + row, text);
        }
    return NegativeConcentrationMessage(cells);
}

void WarnNegativeConcentrations(Workspace& ws, MessageSink* sink) {
    ws.negativeConcentrationsShown = NegativeConcentrationWarning(ws);
    if (!ws.negativeConcentrationsShown.empty()) ShowReadWarning(sink, ws.negativeConcentrationsShown);
}

void WarnEditedNegativeConcentrations(Workspace& ws, MessageSink* sink) {
    std::string text = NegativeConcentrationWarning(ws);
    if (text == ws.negativeConcentrationsShown) return;
    ws.negativeConcentrationsShown = std::move(text);
    if (!ws.negativeConcentrationsShown.empty()) ShowReadWarning(sink, ws.negativeConcentrationsShown);
}

} // namespace corvella
