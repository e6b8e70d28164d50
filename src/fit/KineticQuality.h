// How far a kinetic fit's constants can be trusted: each shared parameter's
// t value, the 95 % profile-likelihood interval of every constant the fit
// reports, the correlations of the shared parameters, and short flags, each
// from one rule, for what a biophysicist would not publish as it stands.
//
// The interval of a parameter holds it at a value, refits every other
// parameter (per-curve terms included) and finds on each side where the
// residual sum of squares reaches RSS_min (1 + F(0.95; 1, n - p) / (n - p)),
// n the points fitted and p every fitted parameter. KD (and KD2) are held by
// holding kd / ka (the model's KD) and refitting the rest. A side that does
// not reach the threshold within six decades of the fitted value is open.
// The integrated models (mass transport, bivalent analyte) take their
// intervals from the covariance at the minimum instead, symmetric in ln
// value with the same F quantile: their profiles would refit through the
// solver dozens of times per constant.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "fit/KineticModelFit.h"

namespace corvella {

// A 95 % interval; an open side is NaN (the JSON's null).
struct ConfidenceInterval {
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
    bool Closed() const;
    // Open on a side or wider than a factor of 10: the constant is not
    // determined.
    bool Undetermined() const;
};

struct KeyedValue {
    std::string key; // the JSON key: "kon", "koff", "KD", "rmax", "kt", ...
    double value = 0;
};

struct KeyedInterval {
    std::string key;
    ConfidenceInterval ci;
};

struct KineticQuality {
    bool assessed = false; // false: the fit did not converge, nothing to assess
    // The shared fitted parameters (JSON keys), in the order of `correlation`;
    // per-curve terms and capacities fitted per curve are left out.
    std::vector<std::string> parameters;
    std::vector<KeyedValue> tValues;  // each shared parameter over its standard error
    std::vector<KeyedInterval> ci95;  // per reported constant, the model's order, KD after koff
    std::vector<std::vector<double>> correlation;
    // One short text per rule that fired, in the order the rules are listed
    // in KineticQuality.cpp; empty: "ok".
    std::vector<std::string> flags;
    // A line per flag with the numbers behind it, for the table's tool tip.
    std::vector<std::string> details;

    const ConfidenceInterval* Interval(const std::string& key) const;
    // "ok", or the flags joined by "; ".
    std::string Summary() const;
};

// The ranges of ka (1/(M s)) and kd (1/s) an instrument can measure: the
// texts of KonRangeBox and KoffRangeBox, two numbers each ("1e3 1e7").
struct MeasurableRanges {
    double kaLow = 1e3, kaHigh = 1e7;
    double kdLow = 1e-5, kdHigh = 1;
};
inline constexpr const char* kDefaultKonRange = "1e3 1e7";
inline constexpr const char* kDefaultKoffRange = "1e-5 1";
// A text that does not hold two positive ascending numbers keeps the
// default of its range.
MeasurableRanges ParseMeasurableRanges(const std::string& konText, const std::string& koffText);

// The quality of `fit`, made from `curves` with `modes`. Refits the curves
// many times (a few dozen refits per constant).
KineticQuality AssessKineticFit(const std::vector<ModelCurve>& curves, const KineticModelFit& fit,
                                const KineticModes& modes, const MeasurableRanges& ranges);

// The 95 % quantile of the F distribution with 1 and `dof` degrees of
// freedom (the square of Student's t at 0.975).
double FQuantile95(double dof);

// The two-sided p value of the Wald-Wolfowitz runs test on the signs of
// `residuals` (zeros left out); 1 when there are too few of either sign.
double RunsTestP(const std::vector<double>& residuals);

} // namespace corvella
