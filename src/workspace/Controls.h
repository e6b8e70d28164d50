// The control table: every control that holds a setting, by the name its
// widget carries, with its kind, its page and the stage its edits re-run the
// pipeline from (the control's tag). Undo, redo, the deferred run, the
// command line and the window all read a control's facts here, so one name
// leads from a widget to the stage that reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Workspace.h"

namespace corvella {

enum class ControlKind : int {
    Check,  // check box: "0" or "1"
    Radio,  // radio button: "1" checks it and unchecks its group's others
    Group,  // radio group addressed by index (DMSOGroup)
    Edit,   // edit box: any text
    UpDown, // up-down: an integer in its range
    Arrows, // an up-down that only steps: "1" the next arrow, "-1" the previous
    Colour, // colour button: its state number
    Tab,    // flow-cell tab: 1..4
    List,   // drop-down selector: an item index
    Toggle, // tool-bar toggle button: "0" or "1"
    Grid,   // string grid: addressed cell by cell (see ParseCellName)
    Command, // push button that acts once: "1" runs it; it always reads "0" ("0" does nothing)
};

// The stage a control with no re-run carries.
constexpr int kNoRerun = -1;

struct ControlInfo {
    std::string_view name;
    ControlKind kind;
    Page page;               // where the control sits (the tool bar counts as the Data page)
    int stage;               // the control's tag; kNoRerun for none
    std::string_view group;  // radio buttons: the group they belong to
    int value = 0;           // radio buttons: the value they stand for in the group
    int lo = 0, hi = 0;      // up-downs, groups, colour buttons and tabs: the range
    bool undoable = false;   // typing in it records undo steps
};

// Every control, in page order.
const std::vector<ControlInfo>& ControlTable();
// The control of that name, or null.
const ControlInfo* FindControl(std::string_view name);
// The radio buttons of a group, in table order.
std::vector<const ControlInfo*> RadioGroup(std::string_view group);

// A grid cell addressed by name: "SchemeGrid[13]" and "MWGrid[13]" by
// injection number, the other grids "Grid[row,column]" row first.
struct CellAddress {
    const ControlInfo* grid = nullptr;
    int col = 0, row = 0;
};
// Parses a cell name against the workspace's current grids. Returns false
// when the name is no cell name at all; `error` is set (and the result true)
// when it names a grid but no cell inside it.
bool ParseCellName(const Workspace& ws, std::string_view name, CellAddress& cell,
                   std::string& error);
// The name of a cell of a grid (the inverse of ParseCellName).
std::string CellName(const Workspace& ws, std::string_view grid, int col, int row);
// The grid itself, by its control name.
StringGrid* GridOf(Settings& s, std::string_view grid);
const StringGrid* GridOf(const Settings& s, std::string_view grid);

// The value a control shows now, as `--list-settings` prints it and undo
// records it: check boxes and radio buttons "0"/"1", groups, up-downs, tabs
// and lists their number, edit boxes their text (the per-flow-cell ones for
// the flow cell of their page's tab).
std::string ControlValue(const Workspace& ws, const ControlInfo& c);
// The same for a grid cell.
std::string CellValue(const Workspace& ws, const CellAddress& cell);

// Whether the control takes input in the current state; when it does not,
// `why` says what it waits for.
bool ControlEnabled(const Workspace& ws, const ControlInfo& c, std::string* why = nullptr);

// What a control takes, for usage messages ("0 or 1", "an integer from 1 to 20", ...).
std::string ControlTakes(const Workspace& ws, const ControlInfo& c);

} // namespace corvella
