/*
 * Holds the workspace's settings and loaded data and ties the sample grids to the raw curves.
 * Injection n sits in column (n - 1) / rows + 1, row (n - 1) % rows + 1 of both the scheme and the
 * analyte map (MWGrid), and a lazily built index lists the raw curves of each injection. Reset
 * restores every setting to its value before a load; AfterLoadSetup then fills window boxes from
 * the run's time range, drops the index, re-lays the grids for the run's injections and writes
 * file concentrations into the scheme. AssignColours writes colour bits into raw curve flags and
 * copies them to later stages.
 */
#include "Workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

// Indexed by page, so the entries follow the Page order; SetStageCaption switches a page to the
// upper-case form while its stage is on.
const char* const kMixedCaptions[PageCount] = {"Data",  "Zero",     "Crop",  "Align",
                                               "Ref",   "Dmso",     "Blank", "Compound",
                                               "Bound", "Fit",      "Offrate", "Result"};

constexpr int kDefaultSchemeColumns = 13; // heading column + 12

// Upper-cases ASCII letters only; any other byte passes unchanged.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

// Reads a cell as an int: surrounding spaces and tabs are trimmed and the rest must parse whole,
// in base 10, within int's range. Empty, blank, "3a" or "3.5" yield def; " 12 " gives 12.
int CellInteger(const std::string& text, int def) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return def;
    size_t e = text.find_last_not_of(" \t");
    std::string t = text.substr(b, e - b + 1);
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0' || v > 2147483647L || v < -2147483647L - 1) return def;
    return static_cast<int>(v);
}

// Sizes the grids and writes their fixed headings once; Reset then fills the per-run cells and
// keeps the scheme's column count, so it needs the grids sized first.
Workspace::Workspace() {
    Settings& s = settings;
    s.SchemeGrid = StringGrid(kDefaultSchemeColumns, s.RowUpDown + 1);
    s.MWGrid = StringGrid(kDefaultSchemeColumns, s.RowUpDown + 1);
    s.CompoundGrid = StringGrid(4, 2);
    s.CompoundGrid.SetCell(1, 0, "Name");
    s.CompoundGrid.SetCell(2, 0, "MW");
    s.LigandGrid = StringGrid(3, 5);
    s.LigandGrid.SetCell(0, 0, "Fc");
    s.LigandGrid.SetCell(1, 0, "Name");
    for (int r = 1; r <= 4; ++r) s.LigandGrid.SetCell(0, r, std::to_string(r));
    s.KmGrid = StringGrid(3, 2);
    s.KmGrid.SetCell(0, 0, "Name");
    s.KmGrid.SetCell(1, 0, "2");
    s.KmGrid.SetCell(2, 0, "K^D");
    s.OffrateGrid = StringGrid(3, 2);
    s.OffrateGrid.SetCell(0, 0, "Name");
    s.OffrateGrid.SetCell(1, 0, "Offrate(1/s)");
    s.OffrateGrid.SetCell(2, 0, "t^ 1/2");
    Reset();
}

// Column letters in bijective base 26: 1 is A, 26 is Z, 27 is AA ((27 - 1) % 26 = 0 gives A, then
// n = 1 gives A). Zero or less gives an empty heading.
std::string Workspace::SchemeColumnHeading(int col) {
    std::string h;
    for (int n = col; n > 0; n = (n - 1) / 26) h.insert(h.begin(), static_cast<char>('A' + (n - 1) % 26));
    return h;
}

// Pages outside 0..PageCount-1 are ignored.
void Workspace::SetStageCaption(Page page, bool on) {
    if (page < 0 || page >= PageCount) return;
    tabCaptions[page] = on ? Upper(kMixedCaptions[page]) : kMixedCaptions[page];
}

void Workspace::Reset() {
    ++resetGeneration_;
    activePage = PageData;
    selectionAnchor = -1;
    placedWindows.fill(PlacedWindow{});
    Settings& s = settings;
    // 1. Stage switches and window-wide state.
    s.ZeroCheck = s.CropCheck = s.AlignCheck = s.AutoCheck = s.BoundCheck = false;
    s.ScaleCheck = s.DivideMWCheck = s.DespikeCheck = false;
    s.RefButton = 0;
    s.DMSOGroup = 0;
    s.dmsoDegree = 0;
    s.blankMode = BlankMode::None;
    resultShown = false;
    loaded = false;
    methodDataNotLoaded = false;
    for (auto& f : s.flowCellFit) {
        f.fit = false;
        f.percentBound = false;
        f.offStart = f.offStartUsed = 40;
        f.offStartNote.clear();
        f.rmax = 0;
        f.rmaxError = 0;
        f.rmaxFitted = true;
        f.allowLocal = false;
        f.offFit = false;
        f.offStartUserSet = false;
        f.offStartTyped.reset();
        f.kinFit = false;
        f.injStart.clear();
        f.kinModel = 0;
        f.kinLocal = false;
        f.kinBulk = 0;
        f.kinOffset = true;
        f.kinDrift = false;
        f.sck = false;
        f.sckStarts.clear();
        f.sckContact.clear();
        f.sckConcs.clear();
        f.sckNote.clear();
        f.fitMessage.clear();
    }
    s.InjStartBox.clear();
    s.KonRangeBox = kDefaultKonRange;
    s.KoffRangeBox = kDefaultKoffRange;
    for (auto& cell : kinetics) cell.clear();
    affinityIntervals.fill(AffinityIntervals{});
    reportFileName.clear();
    pendingStage = kNoPendingStage;
    for (int p = 0; p < PageCount; ++p) tabCaptions[p] = kMixedCaptions[p];
    s.userSetWindow.fill(false);

    // 2. Scheme and analyte map.
    s.InjEndBox.clear();
    s.StockConcBox.clear();
    s.DilutionBox.clear();
    s.RowUpDown = 10;
    // The scheme keeps its width (at least the heading plus one injection column) but returns to
    // 10 rows; MWGrid takes the same shape so both grids address injections alike.
    int cols = std::max(s.SchemeGrid.ColCount(), 2);
    s.SchemeGrid.Resize(cols, s.RowUpDown + 1);
    s.MWGrid.Resize(cols, s.RowUpDown + 1);
    // Every injection cell is emptied in the scheme and set to analyte 1 in the map, with all
    // markers cleared.
    for (int c = 1; c < cols; ++c)
        for (int r = 1; r <= s.RowUpDown; ++r) {
            s.SchemeGrid.SetCell(c, r, "");
            s.SchemeGrid.SetMarker(c, r, CellMarker::None);
            s.MWGrid.SetCell(c, r, "1");
            s.MWGrid.SetMarker(c, r, CellMarker::None);
        }
    for (int c = 1; c < cols; ++c) {
        s.SchemeGrid.SetCell(c, 0, SchemeColumnHeading(c));
        s.MWGrid.SetCell(c, 0, SchemeColumnHeading(c));
    }
    for (int r = 1; r <= s.RowUpDown; ++r) {
        s.SchemeGrid.SetCell(0, r, std::to_string(r));
        s.MWGrid.SetCell(0, r, std::to_string(r));
    }

    // 3. Ligands.
    static const char* spotNames[] = {"Spot 1", "Spot 2", "Spot R", ""};
    // Ligand names depend on lastLoadWasRunFile, which Reset reads but does not clear: after a
    // run-file load the four rows read Spot 1, Spot 2, Spot R and an empty name.
    for (int r = 1; r <= 4; ++r) {
        s.LigandGrid.SetCell(1, r, lastLoadWasRunFile ? spotNames[r - 1]
                                                      : "Flow cell " + std::to_string(r));
        s.LigandGrid.SetCell(2, r, "1");
    }
    s.LigandColorButton = 0;
    s.LigandColorEnabled = true;

    // 4. Stage boxes and radio groups.
    s.StartZeroBox.clear();
    s.StopZeroBox.clear();
    s.StartCropBox.clear();
    s.StopCropBox.clear();
    s.StartAlignBox.clear();
    s.StopAlignBox.clear();
    s.StartDMSOBox.clear();
    s.StopDMSOBox.clear();
    s.StartBoundBox.clear();
    s.StopBoundBox.clear();
    s.InjTimeBox.clear();
    s.AlignLabel.clear();
    s.AlignUpDown = 0;
    s.subtractMode = SubtractMode::Curve;
    s.DMSOFileBox.clear();
    for (auto& list : data.standards) list.clear();
    s.ScaleBox = "100";

    // 5. Analytes.
    s.CompoundUpDown = 1;
    s.NumCompoundBox = "1";
    // Back to one analyte: the grid shrinks to the heading plus row 1, which gets number 1, the
    // default name, an empty MW and colour code 1.
    s.CompoundGrid.SetRowCount(2);
    s.CompoundGrid.SetCell(0, 1, "1");
    s.CompoundGrid.SetCell(1, 1, "Analyte 1");
    s.CompoundGrid.SetCell(2, 1, "");
    s.CompoundGrid.SetCell(3, 1, "1");
    s.AnalyteColorButton = 0;
    s.AnalyteColorEnabled = true;

    // 6. Result grids and selectors.
    s.KmGrid.SetRowCount(2);
    s.OffrateGrid.SetRowCount(2);
    // Both result grids keep only their first analyte row, named, with its values emptied.
    for (StringGrid* g : {&s.KmGrid, &s.OffrateGrid}) {
        g->SetCell(0, 1, "Analyte 1");
        for (int c = 1; c < g->ColCount(); ++c) g->SetCell(c, 1, "");
    }
    // Entry 0 of the analyte selector stands for all analytes.
    analyteList = {"All analytes", "Analyte 1"};
    analyteIndex = 0;
    labels.channelIndex = 0;

    // 7. Fit inputs.
    saveMethodEnabled = false;
    s.DrugBox = "10uM";
    s.ProteinBox = "680uM";
    for (auto& f : s.flowCellFit) {
        f.drug = "10uM";
        f.protein = "680uM";
        f.percentBound = false;
    }
}

// Rebuilt lazily: the cache is kept while the raw stage is the same object with the same curve
// count, so other changes to the raw injections need InvalidateInjectionIndex. Entry i lists the
// raw curves of injection i in curve order; curves with a negative injection or beyond
// data.raw.injection are left out. Example: injections {1, 1, 3} give {{}, {0, 1}, {}, {2}}.
const std::vector<std::vector<int>>& Workspace::InjectionIndex() const {
    const CurveSet* raw = data.Stage(kRawStage);
    if (raw != injectionIndexFor_ || (raw && raw->Count() != injectionIndexCount_)) {
        injectionIndex_.clear();
        injectionIndexFor_ = raw;
        injectionIndexCount_ = raw ? raw->Count() : 0;
        if (raw) {
            for (int c = 0; c < raw->Count() && static_cast<size_t>(c) < data.raw.injection.size(); ++c) {
                int inj = data.raw.injection[static_cast<size_t>(c)];
                if (inj < 0) continue;
                if (static_cast<size_t>(inj) >= injectionIndex_.size())
                    injectionIndex_.resize(static_cast<size_t>(inj) + 1);
                injectionIndex_[static_cast<size_t>(inj)].push_back(c);
            }
        }
    }
    return injectionIndex_;
}

// Injections the index does not cover get an empty list; the returned reference lasts only until
// the index is next rebuilt.
const std::vector<int>& Workspace::RawCurvesOf(int injection) const {
    static const std::vector<int> none;
    const auto& index = InjectionIndex();
    if (injection < 0 || static_cast<size_t>(injection) >= index.size()) return none;
    return index[static_cast<size_t>(injection)];
}

// Scans down for the highest injection that has curves; 0 when none has any, as when no run is
// loaded.
int Workspace::MaxInjection() const {
    const auto& index = InjectionIndex();
    for (size_t i = index.size(); i-- > 0;)
        if (!index[i].empty()) return static_cast<int>(i);
    return 0;
}

// Returns -2 when there is no raw stage, when the injection lies outside the index, or when every
// curve of the injection carries HiddenInjection; one visible curve is enough to take the scheme
// value.
double Workspace::ConcentrationOf(int injection) const {
    const CurveSet* raw = data.Stage(kRawStage);
    if (!raw) return -2;
    const auto& index = InjectionIndex();
    if (injection < 0 || static_cast<size_t>(injection) >= index.size()) return -2;
    bool visible = false;
    for (int c : index[static_cast<size_t>(injection)])
        if (!(raw->Flags(c) & flag::HiddenInjection)) visible = true;
    if (!visible) return -2;
    return SchemeConcentrationOf(injection);
}

// Unlike ConcentrationOf this ignores hidden curves, but still returns -2 for an injection without
// curves. With 10 rows injection 13 reads column 2, row 3; injection 0 and a column past the grid
// give 0.
double Workspace::SchemeConcentrationOf(int injection) const {
    if (!data.Stage(kRawStage)) return -2;
    const auto& index = InjectionIndex();
    if (injection < 0 || static_cast<size_t>(injection) >= index.size() ||
        index[static_cast<size_t>(injection)].empty())
        return -2;
    if (injection <= 0) return 0;
    const int rows = settings.RowUpDown > 0 ? settings.RowUpDown : 1;
    const int row = (injection - 1) % rows + 1;
    const int col = (injection - 1) / rows + 1;
    const StringGrid& g = settings.SchemeGrid;
    if (col >= g.ColCount()) return 0;
    const std::string& text = g.Cell(col, row);
    double v = ParseConcentration(text);
    // A value of at least 0.99 written with no '.' or ',' is read as a dilution step k, giving
    // stock / dilution^(k - 1): stock 10, dilution 2, step 3 gives 10 / 2^2 = 2.5. A zero stock or
    // a non-positive dilution gives 0.
    if (v >= 0.99 && text.find('.') == std::string::npos && text.find(',') == std::string::npos) {
        // A dilution step: 1 is the stock, each further step one dilution.
        double k = v;
        double stock = ParseConcentration(settings.StockConcBox);
        double dilution = ParseNumber(settings.DilutionBox, 0);
        if (stock == 0 || !(dilution > 0) || !(k > 0)) return 0;
        return stock / std::pow(dilution, std::trunc(k) - 1);
    }
    return v;
}

// Reads the analyte number from MWGrid at the injection's cell, laid out by the scheme's row
// setting; 0 for injection 0 or less, a column past the grid, or a cell that is no integer.
int Workspace::AnalyteOf(int injection) const {
    if (injection <= 0) return 0;
    const int rows = settings.RowUpDown > 0 ? settings.RowUpDown : 1;
    const int row = (injection - 1) % rows + 1;
    const int col = (injection - 1) / rows + 1;
    if (col >= settings.MWGrid.ColCount()) return 0;
    return CellInteger(settings.MWGrid.Cell(col, row), 0);
}

// At least 1, even when the compound grid has only its heading row.
int Workspace::AnalyteCount() const { return std::max(1, settings.CompoundGrid.RowCount() - 1); }

// Writes a colour number into the ColourMask bits of each raw curve's flags, by priority: analyte
// colours from CompoundGrid column 3 when AnalyteColorButton is 1, by concentration for any other
// non-zero value, else ligand colours from LigandGrid column 2 when LigandColorButton is on, else
// colour 1 for all.
void Workspace::AssignColours() {
    CurveSet* raw = data.Stage(kRawStage);
    if (!raw) return;
    const Settings& s = settings;
    auto setColour = [&](int c, int colour) {
        raw->Flags(c) = (raw->Flags(c) & ~flag::ColourMask) | (colour & flag::ColourMask);
    };
    const auto& inj = data.raw.injection;
    auto injectionOf = [&](int c) {
        return static_cast<size_t>(c) < inj.size() ? inj[static_cast<size_t>(c)] : 0;
    };
    if (s.AnalyteColorButton == 1) {
        for (int r = 1; r < s.CompoundGrid.RowCount(); ++r) {
            // Only the low four bits of the code are kept (17 gives 1, 32 gives 0); curves whose
            // analyte has no grid row keep their old colour.
            int colour = CellInteger(s.CompoundGrid.Cell(3, r), 0) & 15;
            for (int c = 0; c < raw->Count(); ++c)
                if (AnalyteOf(injectionOf(c)) == r) setColour(c, colour);
        }
    } else if (s.AnalyteColorButton != 0) {
        // Colours by the order in which each distinct concentration first appears among visible
        // curves: the first gets 1, the second 2, wrapping after 15. Hidden curves keep their
        // previous colour.
        std::vector<double> seen;
        for (int c = 0; c < raw->Count(); ++c) {
            if (raw->Flags(c) & flag::HiddenInjection) continue;
            double conc = ConcentrationOf(injectionOf(c));
            auto it = std::find(seen.begin(), seen.end(), conc);
            size_t l = static_cast<size_t>(it - seen.begin());
            if (it == seen.end()) seen.push_back(conc);
            setColour(c, static_cast<int>(l % 15) + 1);
        }
    } else if (s.LigandColorButton != 0) {
        for (int c = 0; c < raw->Count(); ++c) {
            // Row fc of LigandGrid is flow cell fc; a curve without a flow-cell entry reads row 0.
            int fc = static_cast<size_t>(c) < data.raw.flowCell.size()
                         ? data.raw.flowCell[static_cast<size_t>(c)] : 0;
            setColour(c, CellInteger(s.LigandGrid.Cell(2, fc), 0) & 15);
        }
    } else {
        for (int c = 0; c < raw->Count(); ++c) setColour(c, 1);
    }
    // Stages 1 to 11 take the colour bits of each curve's raw source and keep their other flags;
    // entries without a valid source are left alone.
    for (int st = 1; st <= 11; ++st) {
        CurveSet* set = data.Stage(st);
        if (!set) continue;
        for (int c = 0; c < set->Count(); ++c) {
            int src = set->Source(c);
            if (src < 0 || src >= raw->Count()) continue;
            set->Flags(c) = (set->Flags(c) & ~flag::ColourMask) | (raw->Flags(src) & flag::ColourMask);
        }
    }
}

namespace {

// One cell of the sample scheme or the analyte map, as its injection owns it.
struct InjectionCell {
    std::string text;
    CellMarker marker = CellMarker::None;
};

// A cell is void when its text contains "---", the mark MarkVoidCells writes for injections
// without curves.
bool IsVoidText(const std::string& text) { return text.find("---") != std::string::npos; }

// The cells of a sample grid by injection number (index 0 unused), read in
// the layout the grid has now: its row count minus the heading row.
std::vector<InjectionCell> CellsByInjection(const StringGrid& g) {
    // Sized for every cell of the current layout, so entry (c - 1) * rows + r holds column c, row
    // r: 13 columns and 11 rows give 121 entries, index 0 unused.
    const int rows = std::max(1, g.RowCount() - 1);
    const int cols = std::max(1, g.ColCount());
    std::vector<InjectionCell> cells(static_cast<size_t>((cols - 1) * rows + 1));
    for (int c = 1; c < cols; ++c)
        for (int r = 1; r <= rows; ++r) {
            InjectionCell& cell = cells[static_cast<size_t>((c - 1) * rows + r)];
            cell.text = g.Cell(c, r);
            cell.marker = g.Marker(c, r);
        }
    return cells;
}

// The highest injection whose cell holds anything but the grid's default
// (`blank`, or a void text): what a new layout must keep room for.
int LastUsedInjection(const std::vector<InjectionCell>& cells, const std::string& blank) {
    // Scans down from the last injection; a marker counts as use even on an empty cell, and 0
    // means nothing is used.
    for (size_t i = cells.size(); i-- > 1;) {
        const InjectionCell& c = cells[i];
        if (c.marker != CellMarker::None || (c.text != blank && !c.text.empty() && !IsVoidText(c.text)))
            return static_cast<int>(i);
    }
    return 0;
}

// Lays a sample grid out in `rows` rows and `cols` columns (heading
// included), every injection in its own cell again: (c - 1) * rows + r.
// Injections the old layout had no cell for take `blank`.
void LayOutByInjection(StringGrid& g, const std::vector<InjectionCell>& cells, int cols, int rows,
                       const std::string& blank) {
    // Injection (c - 1) * rows + r goes to column c, row r of the new shape: injection 13, at
    // column 2 row 3 under 10 rows, moves to column 3 row 1 under 6 rows. Injections past the old
    // list get blank and no marker.
    g.Resize(cols, rows + 1);
    for (int c = 1; c < cols; ++c) {
        g.SetCell(c, 0, Workspace::SchemeColumnHeading(c));
        for (int r = 1; r <= rows; ++r) {
            const size_t inj = static_cast<size_t>((c - 1) * rows + r);
            const bool known = inj < cells.size();
            g.SetCell(c, r, known ? cells[inj].text : blank);
            g.SetMarker(c, r, known ? cells[inj].marker : CellMarker::None);
        }
    }
    for (int r = 1; r <= rows; ++r) g.SetCell(0, r, std::to_string(r));
}

} // namespace

// Cells belong to injections, not to places in the grid: a new row count
// moves every injection's text and marker to its new cell, so that passing
// through any row count (typing 12 passes through 1) loses nothing.
void Workspace::RebuildSchemeGrid() {
    Settings& s = settings;
    // RowUpDown is clamped to 1..20 for the layout without being changed itself.
    const int n = std::clamp(s.RowUpDown, 1, 20);
    const bool haveData = data.HasStage(kRawStage);
    const std::vector<InjectionCell> scheme = CellsByInjection(s.SchemeGrid);
    const std::vector<InjectionCell> analytes = CellsByInjection(s.MWGrid);
    // Heading column plus enough columns for the injections at n per column, rounded up: 25
    // injections at 10 rows give 3 + 1 = 4 columns.
    const auto columnsFor = [n](int injections) { return (injections + n - 1) / n + 1; };
    int cols = 0;
    if (haveData) {
        // As many columns as the run's injections need.
        cols = columnsFor(MaxInjection());
    } else {
        // Without a run the grid keeps its width, or what a new row count
        // needs so that no typed cell falls off its end.
        const int used = std::max(LastUsedInjection(scheme, ""), LastUsedInjection(analytes, "1"));
        const bool sameRows = s.SchemeGrid.RowCount() == n + 1;
        cols = std::max(sameRows ? s.SchemeGrid.ColCount() : kDefaultSchemeColumns, columnsFor(used));
    }
    // At least one injection column beside the headings.
    cols = std::max(cols, 2);
    LayOutByInjection(s.SchemeGrid, scheme, cols, n, "");
    // The analyte map's default is "1", so cells added for new injections read analyte 1.
    LayOutByInjection(s.MWGrid, analytes, cols, n, "1");
    // Void marks need the injection index, so they are applied only once a run is loaded.
    if (!haveData) return;
    MarkVoidCells();
}

// Writes "---" into each scheme cell whose injection has no curves, clearing its marker, and
// empties a void text where the injection now has curves; any empty analyte-map cell becomes "1".
// The layout comes from the scheme's row count rather than RowUpDown.
void Workspace::MarkVoidCells() {
    Settings& s = settings;
    const int n = std::max(1, s.SchemeGrid.RowCount() - 1);
    const int cols = s.SchemeGrid.ColCount();
    const auto& index = InjectionIndex();
    for (int c = 1; c < cols; ++c)
        for (int r = 1; r <= n; ++r) {
            int inj = (c - 1) * n + r;
            bool present = static_cast<size_t>(inj) < index.size() && !index[static_cast<size_t>(inj)].empty();
            const std::string& text = s.SchemeGrid.Cell(c, r);
            if (!present) {
                s.SchemeGrid.SetCell(c, r, "---");
                s.SchemeGrid.SetMarker(c, r, CellMarker::None);
            } else if (IsVoidText(text)) {
                s.SchemeGrid.SetCell(c, r, "");
            }
            if (s.MWGrid.Cell(c, r).empty()) s.MWGrid.SetCell(c, r, "1");
        }
}

void Workspace::AfterLoadSetup() {
    Settings& s = settings;
    auto [tmin, tmax] = data.TimeRange(kRawStage);
    // Default windows from quarters of the time span: with times 0 to 400, q is 100, starts become
    // 100, stops 200 and InjEndBox 300. Boxes already filled, by the user or a method, are kept.
    double q = (tmax - tmin) * 0.25;
    auto fill = [](std::string& box, double v) {
        if (box.empty()) box = FormatNumber("", v);
    };
    for (std::string* box : {&s.StartZeroBox, &s.StartCropBox, &s.StartAlignBox, &s.StartDMSOBox,
                             &s.StartBoundBox, &s.StartOffBox})
        fill(*box, tmin + q);
    for (std::string* box :
         {&s.StopZeroBox, &s.StopCropBox, &s.StopAlignBox, &s.StopDMSOBox, &s.StopBoundBox})
        fill(*box, tmax - 2 * q);
    fill(s.InjEndBox, tmax - q);

    tabCaptions[PageData] = "DATA";

    // The cache only notices a changed raw pointer or count, so without this RebuildSchemeGrid
    // could size the grid by MaxInjection from a previous run's entries.
    InvalidateInjectionIndex();
    RebuildSchemeGrid();
    const CurveSet* raw = data.Stage(kRawStage);
    if (!raw) return;
    const int r = s.SchemeGrid.RowCount() - 1;
    if (r < 1) return;
    for (int c = 0; c < raw->Count(); ++c) {
        // Only positive file concentrations are written, overwriting the scheme's text; their
        // cells follow the rebuilt grid's row count.
        double conc = data.raw.fileConcentration[static_cast<size_t>(c)];
        if (!(conc > 0)) continue;
        int n = data.raw.injection[static_cast<size_t>(c)];
        if (n < 1) continue; // no scheme cell stands for it
        int row = (n - 1) % r + 1;
        int col = (n - 1) / r + 1;
        if (col >= s.SchemeGrid.ColCount()) continue;
        s.SchemeGrid.SetCell(col, row, FormatExponent(conc, 3));
    }
}

} // namespace corvella
