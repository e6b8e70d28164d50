// The affinity model of the equilibrium fit and the % bound of a drug in a
// protein solution that the affinity results are shown with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fit/BorderedMarquardt.h"
#include "fit/FitStorage.h"
#include "fit/Marquardt.h"

namespace corvella {

// One bound record as the affinity fit sees it: the concentration, the sum
// and sum of squares of the n responses averaged in the Bound window, and
// v = 4k - 2, the index of analyte k's first parameter (KD1).
struct AffinityPoint {
    double x = 0;
    double sumY = 0;
    double sumY2 = 0;
    double n = 0;
    int v = 2;
};

// Parameter layout: 1 is the global Rmax; for analyte k, 4k-2 KD1, 4k-1
// Rmax1, 4k KD2, 4k+1 Rmax2. The value used is a[j] * scale[j]; local[j]
// (for Rmax1 and Rmax2) makes the site use its own Rmax instead of
// parameter 1; a fitted KD2 (ia[4k] != 0) gives the analyte a second site.
//
// The model serves both engines. The dense one is kept to check the
// bordered one against; the fit stage uses the bordered one, with analyte
// k's parameters as block k and the global Rmax as the border.
class AffinityModel : public MarquardtModel, public BorderedModel {
  public:
    // Sizes scale and local for parameters 1..parameterCount (scale 1, not
    // local) and drops the points; false when memory runs out.
    bool Allocate(int parameterCount);
    int ParameterCount() const { return count_; }

    // Clamps the trial in place, then sums the pooled normal equations.
    // Points whose v is not an analyte's first parameter (4k - 2) or does
    // not leave room for its four parameters in 1..ma are ignored.
    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override;
    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, BorderedNormals& normals,
                  double& chisq) override;
    // The global Rmax is the border; 4k-2 .. 4k+1 are block k.
    int GroupOf(int j) const override { return j <= 1 ? 0 : (j + 2) / 4; }

    // Keeps the trial inside the model's range: a KD whose value times its
    // site's relative Rmax exceeds 55 is pulled back to that bound, and
    // negative KDs and Rmax values become 0.
    static void Clamp(RealVector& a, const RealVector& scale, int ma);

    std::vector<AffinityPoint> points;
    RealVector scale;
    IntegerVector local;

  private:
    template <typename Sums>
    void Accumulate(RealVector& a, const IntegerVector& ia, int ma, Sums& sums);
    int count_ = 0;
};

// % of the drug bound to the protein for 1:1 binding with dissociation
// constant kd, from the total drug and protein concentrations (molar).
double PercentBound(double drug, double protein, double kd);
// The same from the texts of the drug and protein boxes.
double PercentBound(std::string_view drugText, std::string_view proteinText, double kd);
// Its uncertainty for an error e of kd: the larger change of the % bound
// when kd moves by e either way; 0 when kd < 0.
double PercentBoundError(std::string_view drugText, std::string_view proteinText, double kd,
                         double e);

} // namespace corvella
