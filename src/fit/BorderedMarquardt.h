// The Levenberg-Marquardt engine for models whose parameters fall into small
// blocks that couple only with themselves and with a few border parameters.
//
// The affinity fit is such a model: each analyte's KD1, Rmax1, KD2 and Rmax2
// meet no other analyte's, only the flow cell's shared Rmax. Its curvature
// matrix is then block-diagonal with a border row and column, and each step
// can be solved by eliminating the blocks into the border: time and memory
// grow with the number of analytes instead of with its cube and square.
//
// The engine runs the same protocol as MarquardtEngine (damping, acceptance,
// held parameters, the closing call, the iteration loop); only the linear
// algebra differs, and so its results agree with the dense engine's to
// rounding. The closing call yields the diagonal of the covariance, which is
// all that the standard errors need.
#pragma once

#include <vector>

#include "fit/FitStorage.h"
#include "fit/Marquardt.h"

namespace corvella {

class BorderedModel;

// Where each fitted parameter sits: in the border or in one block. Built at
// the start of a run from the model's grouping and the fitted flags.
class BorderedLayout {
  public:
    static constexpr int kMaxBlock = 4;  // fitted parameters per block
    static constexpr int kMaxBorder = 4; // fitted border parameters

    // False when memory runs out; throws std::invalid_argument when a block
    // or the border holds more fitted parameters than the limits above.
    bool Build(const BorderedModel& model, const IntegerVector& ia, int ma);
    void Release();

    int Parameters() const { return ma_; }
    int BorderCount() const { return border_; }
    int BorderParameter(int i) const { return borderParam_[i]; }
    int BlockCount() const { return blocks_; }
    int BlockSize(int b) const { return size_[b]; }
    // Parameter index of slot i (0-based) of block b (0-based).
    int BlockParameter(int b, int i) const { return param_[b * kMaxBlock + i]; }
    // For a parameter index: -1 held, 0 border, b + 1 for block b.
    int Place(int j) const { return place_[j]; }
    // Slot of a parameter in its block, or its position in the border.
    int Slot(int j) const { return slot_[j]; }

  private:
    int ma_ = 0;
    int border_ = 0;
    int borderParam_[kMaxBorder] = {};
    int blocks_ = 0;
    std::vector<int> size_, param_;
    IntegerVector place_, slot_;
};

// The normal equations (curvature alpha and gradient beta) in bordered form.
// A model's Evaluate calls Begin, adds every data point and calls Finish.
class BorderedNormals {
  public:
    bool Allocate(const BorderedLayout& layout);
    void Release();

    // Zeroes the sums and chisq.
    void Begin(double& chisq);
    // A point standing for n raw values with sum sumY and sum of squares
    // sumY2, whose model value f depends only on the parameters index[i]
    // (distinct, by partial derivative deriv[i]); held parameters and
    // indices outside 1..ma are ignored. The sums are formed exactly as
    // NormalSums forms them. Throws std::invalid_argument when the point
    // couples two blocks.
    void AddPooled(double f, const int* index, const double* deriv, int count, double sumY,
                   double sumY2, double n);
    // Mirrors the triangles.
    void Finish();

    // Curvature entries: border (i, k), block b (i, k), and the coupling of
    // slot i of block b with border parameter k.
    double Border(int i, int k) const { return border_[i][k]; }
    double Block(int b, int i, int k) const { return block_[b * 16 + i * 4 + k]; }
    double Coupling(int b, int i, int k) const { return coupling_[b * 16 + i * 4 + k]; }
    // Gradient by parameter index (0 for held parameters).
    double Beta(int j) const { return beta_[j]; }

  private:
    const BorderedLayout* layout_ = nullptr;
    double* chisq_ = nullptr;
    double border_[BorderedLayout::kMaxBorder][BorderedLayout::kMaxBorder] = {};
    RealVector block_, coupling_, beta_;
};

// A model for the bordered engine.
class BorderedModel {
  public:
    virtual ~BorderedModel() = default;
    // The group of parameter j: 0 for a border parameter, any other number
    // for the block of that number. Parameters of one point may share only
    // one block (and the border).
    virtual int GroupOf(int j) const = 0;
    // As MarquardtModel::Evaluate, into bordered normal equations.
    virtual void Evaluate(RealVector& a, const IntegerVector& ia, int ma, BorderedNormals& normals,
                          double& chisq) = 0;
};

class BorderedMarquardtEngine {
  public:
    // One step, with the protocol of MarquardtEngine::MarquardtStep. The
    // closing call (alamda = 0) leaves in variance[1..ma] the diagonal of the
    // covariance (the inverse of the undamped curvature), 0 for held
    // parameters.
    void MarquardtStep(BorderedModel& model, RealVector& a, const IntegerVector& ia, int ma,
                       RealVector& variance, double& chisq, double& alamda);

    void Discard();
    bool IsOpen() const { return open_; }
    bool OutOfMemory() const { return outOfMemory_; }

  private:
    void Fail(double& alamda, bool outOfMemory);
    // The damped system at `normals` solved into da_; with `variance` the
    // covariance diagonal too. False when the system is singular.
    bool Solve(const BorderedNormals& normals, double alamda, RealVector* variance);
    bool open_ = false;
    bool outOfMemory_ = false;
    int ma_ = 0;
    double ochisq_ = 0.0;
    BorderedLayout layout_;
    BorderedNormals accepted_, trial_;
    RealVector atry_, da_;
    // Per block: A^-1 of the damped block (4 x 4), A^-1 C (4 x border) and
    // A^-1 beta (4).
    RealVector work_;
};

// IterateFit for the bordered engine; on success `variance` holds the
// covariance diagonal.
FitRun IterateBorderedFit(BorderedMarquardtEngine& engine, BorderedModel& model, RealVector& a,
                          const IntegerVector& ia, int ma, RealVector& variance, double& chisq,
                          double& alamda, const FitLimits& limits);

} // namespace corvella
