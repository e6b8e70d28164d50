/*
 * Computes, without drawing, the layout of the standard graph: the x range from the reference list
 * and the samples' reference responses, the y range from flow cell lists 1..4, ticks, the sampled
 * fitted lines and the marker shapes. Layout writes each drawn standard's screen coordinates back
 * into its StandardRecord. MouseMove hit-tests against those coordinates, so Layout must have run
 * for the current size first. MouseMove sets Highlighted on raw curves, and DoubleClick turns
 * those into HiddenStandard toggles, which the stage's line fit skips when the pipeline re-runs
 * from stage 6.
 */
#include "StandardGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "fit/PolyFit.h"

namespace corvella {

namespace {

// Sentinels that any real value replaces. If no value arrives, min stays above max.
constexpr double kNoMin = 1e10;
constexpr double kNoMax = -1e10;
// Squared pixel distance: a point counts as hit when it is closer than sqrt(20), about 4.5 pixels.
constexpr int kHitDistance2 = 20;

int ClampPixel(double v) {
    // Only NaN fails v == v, and it maps to pixel 0.
    if (!(v == v)) return 0;
    // Clamping before rounding keeps huge values within int range.
    return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
}

bool Shown(const Workspace& ws, int f) {
    const int sel = ws.labels.channelIndex;
    // A channel index of 0 or below shows all four flow cells.
    return sel <= 0 || sel == f;
}

// Step by mantissa thresholds: 1, 0.5 or 0.2 times the decade.
double Step(double range, double bigAbove, double halfAbove) {
    if (!(range > 0) || !std::isfinite(range)) return 0;
    const double e = std::trunc(std::log10(range));
    const double decade = std::pow(10.0, e);
    const double m = range / decade;
    if (m > bigAbove) return decade;
    if (m > halfAbove) return 0.5 * decade;
    return 0.2 * decade;
}

std::vector<StandardGraph::Tick> Ticks(double lo, double hi, double step,
                                       const std::function<int(double)>& toPixel) {
    std::vector<StandardGraph::Tick> out;
    if (!(step > 0) || !(hi > lo)) return out;
    // A degenerate step on a huge range would give millions of ticks.
    if ((hi - lo) / step > 1000) return out;
    // Ticks sit at whole multiples of step. The 1e-12 relative slack keeps a tick at hi despite
    // rounding.
    for (double k = std::ceil(lo / step); k * step <= hi * (1 + 1e-12); k += 1) {
        double v = k * step;
        // A rounding residue next to zero is snapped to exactly 0.
        if (std::fabs(v) < step * 1e-9) v = 0;
        out.push_back({v, toPixel(v)});
    }
    return out;
}

} // namespace

uint32_t StandardColour(int flowCell) {
    switch (flowCell) {
    case 1: return 0x0000FF;
    case 2: return 0x00FF00;
    case 3: return 0xFF0000;
    case 4: return 0xFF00FF;
    default: return 0;
    }
}

MarkerGeometry MarkerShape(int shape, int cx, int cy, int h) {
    MarkerGeometry g;
    // Negative shapes wrap into 0..9: -3 becomes 7, which is filled, and 7 mod 5 = 2 gives the
    // downward triangle.
    const int k = ((shape % 10) + 10) % 10;
    g.filledWithPen = k >= 5;
    switch (k % 5) {
    case 0:
        g.kind = MarkerKind::Circle;
        g.points = {{cx - h, cy - h}, {cx + h, cy + h}};
        break;
    case 1:
        g.kind = MarkerKind::Diamond;
        g.points = {{cx, cy - h}, {cx + h, cy}, {cx, cy + h}, {cx - h, cy}};
        break;
    case 2:
        g.kind = MarkerKind::TriangleDown;
        g.points = {{cx - h, cy - h}, {cx + h, cy - h}, {cx, cy + h}};
        break;
    case 3:
        g.kind = MarkerKind::Square;
        g.points = {{cx - h, cy - h}, {cx + h, cy + h}};
        break;
    default:
        g.kind = MarkerKind::Plus;
        g.points = {{cx - h, cy}, {cx + h, cy}, {cx, cy - h}, {cx, cy + h}};
        break;
    }
    return g;
}

double StandardGraph::XStep(double range, int widthPixels) {
    double s = Step(range, 6, 2.5);
    // Narrow plots use coarser ticks: doubled below 250 pixels and quadrupled below 100.
    if (widthPixels < 250) s *= 2;
    if (widthPixels < 100) s *= 2;
    return s;
}

double StandardGraph::YStep(double range, int heightPixels) {
    double s = Step(range, 5, 2);
    if (heightPixels < 120) s *= 2;
    return s;
}

int StandardGraph::ToX(double x) const {
    // An empty or inverted range puts every value on the left edge.
    if (!(xMax > xMin)) return left;
    return ClampPixel(left + (x - xMin) / (xMax - xMin) * (right - left));
}

int StandardGraph::ToY(double y) const {
    if (!(yMax > yMin)) return bottom;
    // Screen y grows downward, so yMin maps to bottom and yMax to top.
    return ClampPixel(bottom - (y - yMin) / (yMax - yMin) * (bottom - top));
}

void StandardGraph::Layout(Workspace& ws, int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    // Results from any earlier layout are cleared, so a graph with the correction off shows
    // nothing.
    series.clear();
    references.clear();
    xTicks.clear();
    yTicks.clear();
    hasRange = false;
    shown = ws.settings.DmsoOn();
    // For 800x600 pixels: fontSize 13 and markerHalf 4, giving a plot area of left 78, top 13,
    // right 748 and bottom 561.
    fontSize = std::min(width_, height_) / 80 + 6;
    markerHalf = std::max(3, fontSize / 3);
    // Room for the tick labels on the left and below, the legend on the right.
    left = fontSize * 6;
    top = fontSize;
    right = std::max(left + 1, width_ - fontSize * 4);
    bottom = std::max(top + 1, height_ - fontSize * 3);
    if (!shown) return;

    RunData& d = ws.data;
    const CurveSet* raw = d.Stage(StageRaw);
    // Curves outside the raw set read as having no flags.
    auto rawFlags = [&](int curve) {
        return raw && curve >= 0 && curve < raw->Count() ? raw->Flags(curve) : 0;
    };
    double x0 = kNoMin, x1 = kNoMax, y0 = kNoMin, y1 = kNoMax;
    for (const StandardRecord& rec : d.standards[0]) {
        x0 = std::min(x0, rec.response);
        x1 = std::max(x1, rec.response);
    }
    for (const SolventReference& rec : d.raw.solventReference) {
        if (!rec.valid) continue;
        x0 = std::min(x0, rec.response);
        x1 = std::max(x1, rec.response);
    }
    for (int f = 1; f <= 4; ++f)
        for (const StandardRecord& rec : d.standards[static_cast<size_t>(f)]) {
            y0 = std::min(y0, rec.response);
            y1 = std::max(y1, rec.response);
        }
    // Both axes get 5% padding on each side, but only when x has a spread. hasRange depends on x
    // alone.
    if (x1 > x0) {
        const double wx = (x1 - x0) * 0.05;
        x0 -= wx;
        x1 += wx;
        if (y1 > y0) {
            const double wy = (y1 - y0) * 0.05;
            y0 -= wy;
            y1 += wy;
        }
        hasRange = true;
    }
    // A single value (or none) still needs a span to be drawn on.
    if (!(y1 > y0)) {
        // A single y value of 40 becomes 38..42. With no values, the sentinels are still crossed,
        // so the range becomes -1..1.
        const double c = y1 >= y0 ? y0 : 0;
        const double half = std::max(std::fabs(c) * 0.05, 1.0);
        y0 = c - half;
        y1 = c + half;
    }
    if (!(x1 > x0)) {
        const double c = x1 >= x0 ? x0 : 0;
        const double half = std::max(std::fabs(c) * 0.05, 1.0);
        x0 = c - half;
        x1 = c + half;
    }
    xMin = x0;
    xMax = x1;
    yMin = y0;
    yMax = y1;
    xStep = XStep(xMax - xMin, width_);
    yStep = YStep(yMax - yMin, height_);
    xTicks = Ticks(xMin, xMax, xStep, [this](double v) { return ToX(v); });
    yTicks = Ticks(yMin, yMax, yStep, [this](double v) { return ToY(v); });

    for (SolventReference& rec : d.raw.solventReference) {
        if (!rec.valid) continue;
        ReferenceMarker m;
        // Reference responses are marked on the bottom edge at their x position.
        m.at = {ToX(rec.response), bottom};
        m.filled = (rawFlags(rec.curve) & flag::Highlighted) != 0;
        m.injection = rec.injection;
        m.curve = rec.curve;
        references.push_back(m);
    }

    auto& list0 = d.standards[0];
    for (int f = 1; f <= 4; ++f) {
        auto& list = d.standards[static_cast<size_t>(f)];
        if (list.empty() || !Shown(ws, f)) continue;
        Series s;
        s.flowCell = f;
        s.colour = StandardColour(f);
        if (PolyCoefficients* line = d.standardLine[static_cast<size_t>(f)].get()) {
            const int degree = FittedDegree(*line);
            // The fitted line is sampled at 21 evenly spaced x values across the whole range.
            for (int i = 0; i <= 20; ++i) {
                const double x = xMin + i * (xMax - xMin) * 0.05;
                s.line.push_back({ToX(x), ToY(PolyValue(degree, x, *line))});
            }
        }
        // Entries are paired by position, up to the shorter of the two lists.
        for (size_t k = 0; k < list.size() && k < list0.size(); ++k) {
            StandardRecord& rec = list[k];
            StandardMarker m;
            m.at = {ToX(list0[k].response), ToY(rec.response)};
            // The x pixel goes into the list-0 record and the y pixel into the flow cell's record.
            // MouseMove reads both.
            list0[k].screen = m.at.x;
            rec.screen = m.at.y;
            const int flags = rawFlags(rec.curve);
            // Left-out standards draw as a plus (shape 4), and the others use shape f-1. Adding 5
            // fills a highlighted marker.
            m.shape = rec.curve == -2 || (flags & flag::HiddenStandard) ? 4 : f - 1;
            if (flags & flag::Highlighted) m.shape += 5;
            m.flowCell = f;
            m.index = static_cast<int>(k);
            s.markers.push_back(m);
        }
        series.push_back(std::move(s));
    }
}

bool StandardGraph::MouseMove(Workspace& ws, int x, int y) {
    // With the correction off, the hint is cleared and no highlight is touched.
    if (!ws.settings.DmsoOn()) {
        hint.clear();
        hintShown = false;
        return false;
    }
    RunData& d = ws.data;
    CurveSet* raw = d.Stage(StageRaw);
    if (!raw) return false;
    // The old bits are recorded before every highlight is cleared, so the return value reflects
    // only real changes.
    std::vector<int> before(static_cast<size_t>(raw->Count()));
    for (int c = 0; c < raw->Count(); ++c) {
        before[static_cast<size_t>(c)] = raw->Flags(c) & flag::Highlighted;
        raw->Flags(c) &= ~flag::Highlighted;
    }
    auto near = [&](int px, int py) {
        // long long keeps the squared distance from overflowing with far-off coordinates.
        const long long dx = px - x, dy = py - y;
        return dx * dx + dy * dy < kHitDistance2;
    };
    int curve = -1, injection = 0, cell = 0;
    const auto& list0 = d.standards[0];
    for (int f = 1; f <= 4; ++f) {
        if (!Shown(ws, f)) continue;
        const auto& list = d.standards[static_cast<size_t>(f)];
        for (size_t k = 0; k < list.size() && k < list0.size(); ++k) {
            const StandardRecord& rec = list[k];
            if (list0[k].screen < 0 || rec.screen < 0) continue;
            // When several standards are near, the last one checked wins. Only positive injections
            // with a raw curve qualify.
            if (near(list0[k].screen, rec.screen) && rec.injection > 0 && rec.curve >= 0) {
                curve = rec.curve;
                injection = rec.injection;
                cell = f;
            }
        }
    }
    // Reference markers are tested only when no standard was hit.
    if (curve < 0) {
        for (const ReferenceMarker& m : references) {
            if (near(m.at.x, m.at.y) && m.injection > 0 && m.curve >= 0) {
                curve = m.curve;
                injection = m.injection;
                cell = static_cast<size_t>(m.curve) < d.raw.flowCell.size()
                           ? d.raw.flowCell[static_cast<size_t>(m.curve)]
                           : 0;
            }
        }
    }
    if (curve >= 0 && curve < raw->Count()) {
        const Settings& st = ws.settings;
        const int rows = st.RowUpDown > 0 ? st.RowUpDown : 1;
        // Injections fill the scheme column by column: with 8 rows, injection 10 is row 2, column
        // 2.
        const int row = (injection - 1) % rows + 1;
        const int col = (injection - 1) / rows + 1;
        const StringGrid& g = st.SchemeGrid;
        const std::string colTitle =
            col < g.ColCount() ? g.Cell(col, 0) : Workspace::SchemeColumnHeading(col);
        const std::string rowTitle = row < g.RowCount() ? g.Cell(0, row) : std::to_string(row);
        char text[256];
        // snprintf cuts the hint to 255 characters.
        std::snprintf(text, sizeof text, "Sample %s%s Fc%d", colTitle.c_str(), rowTitle.c_str(),
                      cell);
        hint = text;
        hintShown = true;
        raw->Flags(curve) |= flag::Highlighted;
    } else {
        hint.clear();
        hintShown = false;
    }
    bool changed = false;
    for (int c = 0; c < raw->Count(); ++c)
        if ((raw->Flags(c) & flag::Highlighted) != before[static_cast<size_t>(c)]) changed = true;
    return changed;
}

bool StandardGraph::DoubleClick(Pipeline& p) {
    Workspace& ws = p.workspace();
    RunData& d = ws.data;
    CurveSet* raw = d.Stage(StageRaw);
    if (!raw) return false;
    bool changed = false;
    for (int f = 1; f <= 4; ++f) {
        if (!Shown(ws, f)) continue;
        for (const StandardRecord& rec : d.standards[static_cast<size_t>(f)]) {
            if (rec.curve < 0 || rec.curve >= raw->Count()) continue;
            int& flags = raw->Flags(rec.curve);
            if (!(flags & flag::Highlighted)) continue;
            // Each highlighted standard flips between left out and taken back, and its highlight
            // is dropped.
            flags ^= flag::HiddenStandard;
            flags &= ~flag::Highlighted;
            changed = true;
        }
    }
    if (changed) {
        // The re-run refits the lines without the left-out standards.
        p.RunPipeline(StageDmso);
        p.host().ShowPage(PageDmso);
    }
    return changed;
}

} // namespace corvella
