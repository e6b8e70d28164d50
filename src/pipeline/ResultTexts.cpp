/*
 * Turns affinity, off-rate and kinetic fit records into the texts of the Result page's tables and
 * tooltips. FormatConcentration picks a unit prefix by magnitude and keeps at most four
 * significant digits through FixedFour, while rates get exponent form with a percentage error.
 * AffinityCellText and KineticCellText give the text of one row and column. AffinityGrid and
 * KineticsGrid fill whole tables under a row of headings from ColumnHeading or
 * KineticColumnHeading. The tip functions build multi-line texts from profiled intervals and
 * quality flags.
 */
#include "ResultTexts.h"

#include <cmath>
#include <string_view>

#include "data/NumberFormat.h"

namespace corvella {

namespace {

const char* const kPlusMinus = " \u00B1 ";

std::string Fixed2(double v) {
    return FormatPicture(v, "0.00");
}

// Fixed-point text with `dec` decimals but no more than four significant
// digits: digits past the fourth come out as zeros. Beyond four integer
// digits the number goes to exponent form.
std::string FixedFour(double x, int dec) {
    // Negatives format their magnitude and put a minus sign in front.
    if (!std::isfinite(x)) return FormatPicture(x, "0");
    if (x < 0) return "-" + FixedFour(-x, dec);
    // The integer digits are counted as the length of the value rounded to a whole number.
    // Example: 123.456 with dec 2 has 3 integer digits, so it goes through the picture "0.0" and
    // then gets one zero appended.
    const int integerDigits = static_cast<int>(FormatPicture(x, "0").size());
    if (integerDigits > 4) return FormatExponent(x, 4);
    // Below 1 the leading zeros are not significant digits.
    int shown = x < 1.0 ? dec : 4 - integerDigits;
    if (shown > dec) shown = dec;
    std::string picture = shown > 0 ? "0." + std::string(static_cast<size_t>(shown), '0') : "0";
    std::string text = FormatPicture(x, picture);
    if (shown < dec) {
        if (shown == 0) text += '.';
        text.append(static_cast<size_t>(dec - shown), '0');
    }
    return text;
}

} // namespace

// Cuts the two-argument text before the plus-minus sign; a text starting with '>' has no such sign
// and comes back whole.
std::string FormatConcentration(double value) {
    const std::string text = FormatConcentration(value, 0);
    const size_t pm = text.find(kPlusMinus);
    return pm == std::string::npos ? text : text.substr(0, pm);
}

std::string FormatConcentration(double value, double error) {
    const double m = std::fabs(value);
    // The negated test also catches NaN; magnitudes below 1e-20 read as 0.
    if (!(m >= 1e-20)) return "0";
    if (m < 1e-12) {
        if (value < 0) return ">" + FormatPicture(m, "0.00e+00") + "M";
        return FormatPicture(value, "0.00e+00") + "M" + kPlusMinus +
               FormatPicture(error, "0.00e+00");
    }
    double factor;
    const char* unit;
    // Uses the largest of mM, uM, nM and pM that keeps the scaled value at 1 or more. Example:
    // 2.5e-8 gives 25 nM, so one decimal for the value and two for the error; an error of 3e-9
    // gives "25.0nM ± 3.00".
    if (m < 1e-9) {
        factor = 1e12;
        unit = "pM";
    } else if (m < 1e-6) {
        factor = 1e9;
        unit = "nM";
    } else if (m < 1e-3) {
        factor = 1e6;
        unit = "uM";
    } else if (m < 1.0) {
        factor = 1e3;
        unit = "mM";
    } else {
        factor = 1.0;
        unit = "M";
    }
    const double x = m * factor;
    int dec, errorDec;
    if (factor == 1.0) {
        dec = errorDec = 1;
    } else if (x >= 100) {
        dec = 0;
        errorDec = 1;
    } else if (x >= 10) {
        dec = 1;
        errorDec = 2;
    } else {
        dec = errorDec = 2;
    }
    // A negative value shows as '>' and its magnitude, with no error.
    if (value < 0) return ">" + FixedFour(x, dec) + unit;
    return FixedFour(x, dec) + unit + kPlusMinus + FixedFour(error * factor, errorDec);
}

// Below a minute the time is in seconds, from an hour on in hours, otherwise in minutes, always
// with two decimals; 90 gives "1.50m".
std::string FormatTime(double t) {
    if (t < 60) return FormatPicture(t, "0.00") + "s";
    if (t >= 3600) return FormatPicture(t / 3600, "0.00") + "h";
    return FormatPicture(t / 60, "0.00") + "m";
}

std::string FormatRmax(double value, double error, bool fitted) {
    return fitted ? Fixed2(value) + kPlusMinus + Fixed2(error) : Fixed2(value);
}

// Shows '#' on the second-site row and '*' on the first row of a two-site analyte; an analyte
// without a record shows nothing.
std::string TwoSiteText(const AnalyteAffinity& a, bool site2Row) {
    if (!a.HasRecord()) return {};
    if (site2Row) return "#";
    return a.twoSites ? "*" : "";
}

std::string KdText(const AffinitySite& site) {
    if (site.kdHeld) return FormatConcentration(site.kdShown);
    return FormatConcentration(site.kdShown, site.kdError);
}

// Empty without a record, on the site-2 row of a one-site analyte, or without a profiled interval;
// an infinite end reads "not bounded".
std::string KdIntervalTip(const AnalyteAffinity& a, bool site2Row) {
    if (!a.HasRecord() || (site2Row && !a.twoSites)) return {};
    const ProfiledInterval& p = site2Row ? a.ci95.kd2 : a.ci95.kd;
    if (!p.fitted) return {};
    auto side = [](double bound) {
        return std::isfinite(bound) ? FormatConcentration(bound) : std::string("not bounded");
    };
    return "95 % interval: " + side(p.ci.low) + " \u2013 " + side(p.ci.high);
}

std::string PercentBoundText(const AnalyteAffinity& a, bool site2Row) {
    const AffinitySite& site = a.BoundSite();
    // Bound states other than Value and BelowCap leave the text empty.
    std::string text;
    // From a held KD it has no error either.
    if (site.bound == BoundState::Value && site.kdHeld)
        text = Fixed2(site.percentBound);
    else if (site.bound == BoundState::Value)
        text = Fixed2(site.percentBound) + kPlusMinus + Fixed2(site.percentBoundError);
    else if (site.bound == BoundState::BelowCap)
        text = "< " + Fixed2(site.percentBound);
    if (!a.twoSites) return text;
    // One value per analyte: on the row of the site it comes from, in
    // brackets, so that the other site's row cannot be read as its own.
    return site2Row == a.BoundFromSite2() ? "( " + text + " )" : "---";
}

// A site with its own Rmax shows it; otherwise the row shows the flow cell's shared Rmax.
std::string RmaxText(const FlowCellAffinity& cell, const AffinitySite& site) {
    if (site.rmaxLocal) return FormatRmax(site.rmax, site.rmaxError, site.rmaxFitted);
    return FormatRmax(cell.rmax, cell.rmaxError, cell.rmaxFitted);
}

std::string LocalText(const AffinitySite& site) {
    return site.rmaxLocal ? "*" : "";
}

// '#' marks an Rmax shared by the flow cell, '*' a local Rmax that was fitted, and nothing a local
// one that was not.
std::string FitText(const AffinitySite& site) {
    if (!site.rmaxLocal) return "#";
    return site.rmaxFitted ? "*" : "";
}

std::string SteadyStateText(const AnalyteAffinity& a, bool site2Row) {
    return !site2Row && a.steadyState == SteadyState::NotReached ? "not at steady state" : "";
}

std::string AffinityCellText(const FlowCellAffinity& cell, const AnalyteAffinity& a, bool site2Row,
                             ResultColumn column) {
    // Name and two-site columns show even without a fit. Every other column needs a record and a
    // fitted cell, and on a site-2 row a two-site analyte.
    if (column == ResultColumn::Name) return site2Row ? std::string() : a.name;
    if (column == ResultColumn::TwoSite) return TwoSiteText(a, site2Row);
    if (!a.HasRecord() || !cell.fit || (site2Row && !a.twoSites)) return {};
    const AffinitySite& site = site2Row ? a.site2 : a.site1;
    // A fit that gave nothing shows no constant: its records hold only the
    // values it would have started from.
    if (cell.failed && (column == ResultColumn::Kd || column == ResultColumn::PercentBound ||
                        column == ResultColumn::Rmax || column == ResultColumn::SteadyState))
        return {};
    // The Local and Fit marks still show after a failed fit; columns not listed here stay empty.
    switch (column) {
    case ResultColumn::Kd:
        return KdText(site);
    case ResultColumn::PercentBound:
        return PercentBoundText(a, site2Row);
    case ResultColumn::Rmax:
        return RmaxText(cell, site);
    case ResultColumn::Local:
        return LocalText(site);
    case ResultColumn::Fit:
        return FitText(site);
    case ResultColumn::SteadyState:
        return SteadyStateText(a, site2Row);
    default:
        return {};
    }
}

// Row 0 holds the headings; each further row is one AffinityRows entry, whose analyte number is a
// 1-based index into cell.analytes.
StringGrid AffinityGrid(const FlowCellAffinity& cell) {
    const std::vector<ResultColumn> columns = AffinityColumns(cell);
    const std::vector<AffinityTableRow> rows = AffinityRows(cell);
    StringGrid g(static_cast<int>(columns.size()), 1 + static_cast<int>(rows.size()));
    for (size_t c = 0; c < columns.size(); ++c) {
        const int col = static_cast<int>(c);
        g.SetCell(col, 0, ColumnHeading(columns[c]));
        for (size_t r = 0; r < rows.size(); ++r) {
            const AnalyteAffinity& a = cell.analytes[static_cast<size_t>(rows[r].analyte - 1)];
            g.SetCell(col, static_cast<int>(r) + 1,
                      AffinityCellText(cell, a, rows[r].site2, columns[c]));
        }
    }
    return g;
}

// The '^' is removed by PlainHeading; both half-life columns share one heading.
std::string ColumnHeading(ResultColumn column) {
    switch (column) {
    case ResultColumn::Name:
        return "Name";
    case ResultColumn::TwoSite:
        return "2";
    case ResultColumn::Kd:
        return "K^D";
    case ResultColumn::PercentBound:
        return "% Bound";
    case ResultColumn::Rmax:
        return "Rmax";
    case ResultColumn::Local:
        return "L";
    case ResultColumn::Fit:
        return "F";
    case ResultColumn::Offrate:
        return "Offrate(1/s)";
    case ResultColumn::HalfLife:
    case ResultColumn::KineticHalfLife:
        return "t^ 1/2";
    case ResultColumn::SteadyState:
        return "Steady state";
    case ResultColumn::Ka:
        return "ka(1/Ms)";
    case ResultColumn::KdRate:
        return "kd(1/s)";
    case ResultColumn::KineticKD:
        return "K^D";
    case ResultColumn::KineticRmax:
        return "Rmax";
    case ResultColumn::ResidualSD:
        return "Residual SD (RU)";
    case ResultColumn::Kt:
        return "kt(RU/Ms)";
    case ResultColumn::Ka2:
        return "ka2"; // its unit depends on the model: KineticColumnHeading
    case ResultColumn::KdRate2:
        return "kd2(1/s)";
    case ResultColumn::KineticRmax2:
        return "Rmax2";
    case ResultColumn::KineticKD2:
        return "K^D2";
    case ResultColumn::KineticHalfLife2:
        return "t^ 1/2 (2)";
    case ResultColumn::KineticQuality:
        return "Quality";
    }
    return {};
}

std::string OffrateNameText(const AnalyteOffrate& o) {
    return o.name.empty() ? "Analyte " + std::to_string(o.analyte) : o.name;
}

// Empty when the record is not shown and "-" when its off-rate is not plausible. Otherwise the
// error is a percentage of koff: koff 2e-3 with error 1e-4 gives 5.00 %.
std::string OffrateText(const AnalyteOffrate& o) {
    if (!o.Shown()) return {};
    if (!o.Plausible()) return "-";
    return FormatExponent(o.koff, 3) + kPlusMinus +
           FormatPicture(100 * o.koffError / o.koff, "0.00") + "%";
}

std::string HalfLifeText(const AnalyteOffrate& o) {
    if (!o.Shown()) return {};
    if (!o.Plausible()) return "-";
    return FormatTime(o.HalfLife());
}

} // namespace corvella

namespace corvella {

std::string RateText(double value, double error) {
    return FormatExponent(value, 3) + kPlusMinus + FormatPicture(100 * error / value, "0.00") + "%";
}

namespace {

// The parameter of a model behind a parameter column, or null.
const KineticParameter* ParameterOf(const KineticModelInfo& info, ResultColumn column, size_t& index) {
    // Null when the column has no parameter key or the model lacks it; otherwise the index output
    // gets that parameter's position.
    const char* key = KineticParameterKey(column);
    if (!key) return nullptr;
    for (size_t j = 0; j < info.parameters.size(); ++j)
        if (std::string_view(info.parameters[j].key) == key) {
            index = j;
            return &info.parameters[j];
        }
    return nullptr;
}

// Whether the data pin a constant down: by its 95 % interval where the fit
// has one (closed, and within a factor of 10), else by its standard error
// (at most half the value).
bool ShownDetermined(const KineticRecord& r, const char* key, double value, double error) {
    // An assessed record with no interval for this key falls back to the standard-error test.
    if (r.quality.assessed)
        if (const ConfidenceInterval* ci = r.quality.Interval(key)) return !ci->Undetermined();
    return Determined(value, error);
}

std::string ParameterText(const KineticRecord& r, const KineticParameter& p, size_t j) {
    const char* const notDetermined = "not determined";
    const KineticModelFit& f = r.fit;
    // A fit with fewer values or errors than parameters reads the missing ones as kNotFitted.
    const double v = j < f.value.size() ? f.value[j] : kNotFitted;
    const double e = j < f.error.size() ? f.error[j] : kNotFitted;
    const bool determined = ShownDetermined(r, p.key, v, e);
    if (!p.capacity) return determined ? RateText(v, e) : notDetermined;
    // A capacity fitted per curve has no shared value: the curves' mean,
    // said as such, without an error.
    if (std::isnan(e)) return std::isfinite(v) ? FormatRmax(v, 0, false) + " (mean)" : notDetermined;
    return determined ? FormatRmax(v, e, true) : notDetermined;
}

} // namespace

// A parameter of the model gets the model's heading, with its unit in parentheses for
// non-capacities; other columns use the fixed headings.
std::string KineticColumnHeading(KineticModelId model, ResultColumn column) {
    size_t j = 0;
    if (const KineticParameter* p = ParameterOf(KineticModelInfoOf(model), column, j))
        // Capacities are in RU, as the sensorgrams: no unit, as the
        // affinity table's Rmax.
        return p->capacity ? std::string(p->heading)
                           : std::string(p->heading) + "(" + p->unit + ")";
    return ColumnHeading(column);
}

// Removes the first '^' unless it is the first character: "K^D" becomes "KD" and "t^ 1/2" becomes
// "t 1/2".
std::string PlainHeading(const std::string& heading) {
    std::string text = heading;
    if (const size_t caret = text.find('^'); caret != std::string::npos && caret > 0)
        text.erase(caret, 1);
    return text;
}

std::string KineticCellText(const AnalyteKinetics& k, ResultColumn column) {
    // The name shows even for a record that is not shown; other columns are empty then, and "-"
    // when the record was not fitted.
    if (column == ResultColumn::Name)
        return k.name.empty() ? "Analyte " + std::to_string(k.analyte) : k.name;
    if (!k.Shown()) return {};
    if (!k.Fitted()) return "-";
    const KineticModelFit& f = k.record.fit;
    const KineticModelInfo& info = KineticModelInfoOf(f.model);
    // A key the model lacks leaves the cell empty.
    if (KineticParameterKey(column)) {
        size_t j = 0;
        const KineticParameter* p = ParameterOf(info, column, j);
        return p ? ParameterText(k.record, *p, j) : std::string();
    }
    const char* const notDetermined = "not determined";
    const KineticRecord& r = k.record;
    switch (column) {
    case ResultColumn::KineticKD:
        return ShownDetermined(r, "KD", f.KD, f.KDError) ? FormatConcentration(f.KD, f.KDError)
                                                         : notDetermined;
    // Second-site columns stay empty for a model without a second site.
    case ResultColumn::KineticKD2:
        if (!info.secondSite) return {};
        return ShownDetermined(r, "KD2", f.KD2, f.KD2Error) ? FormatConcentration(f.KD2, f.KD2Error)
                                                            : notDetermined;
    // A half-life shows only when its off-rate is determined.
    case ResultColumn::KineticHalfLife:
        return ShownDetermined(r, "koff", f.Value("koff"), f.Error("koff")) ? FormatTime(f.HalfLife())
                                                                            : notDetermined;
    case ResultColumn::KineticHalfLife2:
        if (!info.secondSite) return {};
        return ShownDetermined(r, "koff2", f.Value("koff2"), f.Error("koff2"))
                   ? FormatTime(f.HalfLife2())
                   : notDetermined;
    case ResultColumn::KineticQuality:
        return r.quality.assessed ? r.quality.Summary() : "-";
    case ResultColumn::ResidualSD:
        // Systematic residuals (a wrong injection end) show as an SD well
        // above the run's noise.
        return std::isfinite(f.residualSD) ? FormatPicture(f.residualSD, "0.000") : "-";
    default:
        return {};
    }
}

// Empty unless the record was fitted and assessed. Each interval line uses the parameter's
// heading, or its raw key when the model has none for it. With no flags the tip ends in "No flag:
// ok"; otherwise it lists the detail lines.
std::string KineticQualityTip(const KineticRecord& r) {
    if (!r.fit.fitted || !r.quality.assessed) return {};
    const KineticModelInfo& info = KineticModelInfoOf(r.fit.model);
    auto heading = [&](const std::string& key) -> std::string {
        for (const KineticParameter& p : info.parameters)
            if (key == p.key) return p.heading;
        return key;
    };
    auto bound = [](double v) { return std::isfinite(v) ? FormatExponent(v, 3) : std::string("not bounded"); };
    std::string tip = "95 % intervals (profile likelihood):";
    for (const KeyedInterval& k : r.quality.ci95)
        tip += "\n" + heading(k.key) + ": " + bound(k.ci.low) + " to " + bound(k.ci.high);
    if (r.quality.flags.empty()) return tip + "\nNo flag: ok";
    tip += "\nFlags:";
    for (const std::string& d : r.quality.details) tip += "\n" + d;
    return tip;
}

// The columns depend only on the model; after the heading row each analyte of the cell fills one
// row in order.
StringGrid KineticsGrid(const FlowCellKinetics& cell) {
    const std::vector<ResultColumn> columns = KineticsColumns(cell.model);
    StringGrid g(static_cast<int>(columns.size()), 1 + static_cast<int>(cell.analytes.size()));
    for (size_t c = 0; c < columns.size(); ++c) {
        const int col = static_cast<int>(c);
        g.SetCell(col, 0, KineticColumnHeading(cell.model, columns[c]));
        for (size_t r = 0; r < cell.analytes.size(); ++r)
            g.SetCell(col, static_cast<int>(r) + 1, KineticCellText(cell.analytes[r], columns[c]));
    }
    return g;
}

} // namespace corvella
