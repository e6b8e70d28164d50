// "Save data" of the Result page: writes the curves of one result group as a
// tab-separated text file. Time groups go out as a keyword table ("Clamp
// data") or a flow-cell pair table ("Biosensor data"), both of which the
// text readers read back; concentration groups as "Binding data", whose
// blocks also carry the kinetic constants of flow cells with KinCheck on
// ("Kinetics\tka\t...\tkd\t...\tKD\t...\tRmax\t...\tt1/2\t...") and the
// affinity table's "not at steady state" after the KD line it concerns.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "workspace/Workspace.h"

namespace corvella {

enum class ExportLayout : int { Clamp = 1, Biosensor = 2, Binding = 3 };

// The constants the affinity table shows for one analyte on one flow cell.
struct AffinityTexts {
    std::string kd1, rmax1, kd2, rmax2;
};
using AffinityTextSource = std::function<AffinityTexts(int analyte, int flowCell)>;

// The texts of the affinity table for an analyte on a flow cell: KD from the
// table's K^D cells, Rmax from its Rmax column when the flow cell fits local
// Rmax values, else the flow cell's Rmax box. "---" where the table has no
// value (no second site, no record).
AffinityTexts AffinityTableTexts(const Workspace& ws, int analyte, int flowCell);

// Whether group `group` exists and suits `layout` (Binding for
// concentration groups, Clamp or Biosensor for time groups).
bool CanExport(const Workspace& ws, int group, ExportLayout layout);

// Writes group `group` of ws.resultGroups in `layout`. False, writing
// nothing, when the group does not exist or the layout does not suit its
// kind (Binding for concentration groups only). `date` is the "yymmdd"
// stamp of the Biosensor titles. A group without points writes nothing.
bool ExportGroup(std::ostream& out, const Workspace& ws, int group, ExportLayout layout,
                 const std::string& date, const AffinityTextSource& affinity);

// Writes the export to `path`. The old file is replaced only once the new
// one is complete, so a failed export never costs the user an earlier file.
// "Failed to open file" ("Save Error") when the file cannot be written.
bool ExportGroupToFile(Workspace& ws, int group, ExportLayout layout, const std::string& path,
                       const AffinityTextSource& affinity);

} // namespace corvella
