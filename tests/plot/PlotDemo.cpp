// Writes two realistic plots (sensorgrams with time lines; a log binding
// plot with symbols and a fitted curve) as PNG files for a visual check:
//   plot_demo [directory]     (default /tmp)
#include "data/RunData.h"
#include "plot/TPlot.h"

#include <QApplication>

#include <cmath>
#include <string>

using namespace corvella;

namespace {

// Curve c rises to rmax = 15(c + 1) with a 30 s time constant until t = 120, then decays with a 60
// s time constant. The decay starts from rmax(1 - e^-4), the level the rise reaches at t = 120
// (120 / 30 = 4), so the two pieces meet.
double Sensorgram(int c, double t) {
    double rmax = 15.0 * (c + 1);
    if (t < 0) return 0;
    if (t < 120) return rmax * (1 - std::exp(-t / 30));
    return rmax * (1 - std::exp(-4.0)) * std::exp(-(t - 120) / 60);
}

// Appends bound::Slots zero points so every slot index exists. Slot 0 takes the concentration and
// mean response, and slot 3 takes log10 of the concentration, or 0 for a blank. Hide codes 2 and 3
// hold the analyte and flow cell, and slot 1 the kd and rmax when kd is given. For example,
// analyte 2 on flow cell 2 puts 2·4 + 2 − 4 = 6 in the bits from 16 up.
void Record(CurveSet& set, int c, double conc, double mean, int colour, int fc, int analyte,
            int extra, double kd = 0, double rmax = 0) {
    for (int s = 0; s < bound::Slots; ++s)
        set.Append(c, 0, 0, 0);
    set.Times(c)[0] = conc;
    set.Times(c)[3] = conc > 0 ? std::log10(conc) : 0;
    set.Responses(c)[0] = mean;
    set.HideCodes(c)[2] = analyte;
    set.HideCodes(c)[3] = fc;
    if (kd > 0) {
        set.Times(c)[1] = kd;
        set.Responses(c)[1] = rmax;
        set.HideCodes(c)[4] = 1;
    }
    set.Flags(c) =
        ((analyte * 4 + fc - 4) << 16) | flag::BoundRecord | ((fc - 1) << 4) | colour | extra;
}

} // namespace

int main(int argc, char** argv) {
    // Draws without a display unless a platform was already chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString dir = argc > 1 ? argv[1] : "/tmp";

    // 601 points at 0.5 s steps run from t = -60 to t = 240, with a small sine wobble on each
    // curve.
    CurveSet curves(5, 601);
    for (int c = 0; c < 5; ++c) {
        for (int j = 0; j < 601; ++j) {
            double t = -60 + 0.5 * j;
            curves.Append(c, t, Sensorgram(c, t) + 0.2 * std::sin(j * 0.9 + c), 0);
        }
        curves.Flags(c) = 1 + c;
    }
    for (int j = 290; j < 300; ++j)
        curves.HideCodes(3)[j] = 4; // hidden points show red
    TPlot time;
    time.SetDataPtrs(&curves);
    time.SetTitle("Referenced");
    time.SetXAxisTitle("Time (s)");
    time.SetYAxisTitle("Response (RU)");
    for (int c = 0; c < 5; ++c)
        time.AddLegend("Cmpd " + std::to_string(c + 1), c, 1 + c, 0);
    time.SetShowLegend(true);
    time.SetTimeLines(true);
    time.SetStartTime(10);
    time.SetStopTime(100);
    time.SetEndLine(true);
    time.SetEndTime(180);
    time.RenderImage(1000, 600).save(dir + "/time_plot.png");

    // Records 0 to 3 follow one-site binding with KD 1e-6 and Rmax 100, within 5 %; at 1e-6 that
    // is about 50. Record 7 is a blank at concentration 0.
    CurveSet recs(8, bound::Slots);
    const double concs[4] = {1e-7, 1e-6, 1e-5, 1e-4};
    for (int i = 0; i < 4; ++i) {
        double r = 100 * concs[i] / (1e-6 + concs[i]) * (1 + 0.05 * std::sin(i * 3.0));
        Record(recs, i, concs[i], r, 2, 1, 1, i == 3 ? flag::HiddenBound : 0, 1e-6, 100);
    }
    Record(recs, 4, 3e-7, 10, 9, 2, 2, 0);
    Record(recs, 5, 3e-6, 30, 9, 2, 2, 0);
    Record(recs, 6, 3e-5, 45, 9, 2, 2, flag::Highlighted);
    Record(recs, 7, 0, 3, 9, 2, 2, 0);
    TPlot kd;
    kd.SetKdPlot(true);
    kd.SetLogPlot(true);
    kd.SetDataPtrs(&recs);
    kd.SetTitle("Flow Cell 1");
    kd.SetXAxisTitle("Concentration (M)");
    kd.SetYAxisTitle("Bound (RU)");
    kd.AddLegend("Compound A", 2, 2, 0);
    kd.AddLegend("Compound B", 6, 9, 1);
    kd.SetShowLegend(true);
    kd.RenderImage(1000, 600).save(dir + "/binding_plot.png");
    return 0;
}
