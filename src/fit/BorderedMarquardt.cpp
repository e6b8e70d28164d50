/*
 * Runs Levenberg-Marquardt fits whose normal matrix has an arrowhead shape: each fitted parameter
 * goes either into one of several small blocks (its model group) or into a shared border, and
 * blocks couple only through the border. BorderedLayout maps each parameter to a place and slot.
 * BorderedNormals accumulates pooled points into per-block tiles, block-border coupling tiles, a
 * border matrix and the gradient. The engine solves each damped step by eliminating the blocks
 * into the border's Schur complement. A session opens with a negative alamda, takes steps with
 * positive ones, and closes with alamda zero, which yields the variances.
 */
#include "fit/BorderedMarquardt.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace corvella {

namespace {

constexpr int kBlock = BorderedLayout::kMaxBlock;
constexpr int kBorder = BorderedLayout::kMaxBorder;
// A block's right-hand side has one column for beta and one for each border parameter's coupling,
// so a single elimination gives A^-1 beta and A^-1 C together.
constexpr int kRhs = 1 + kBorder;
// The border's own system is solved in a block-sized array.
static_assert(kBorder <= kBlock);
// Block entries are kept as 4 x 4 tiles, whatever the block's size.
constexpr int kTile = 16;
// Per block in the engine's work: A^-1 diagonal, A^-1 C, A^-1 beta.
constexpr int kWork = kBlock + kTile + kBlock;

// GaussJordan for n <= 4 on arrays of the stack: the same full pivoting, the
// same choice among equal pivots (the last one in row-then-column order),
// the same elimination and column unscrambling. False where GaussJordan
// reports a singular matrix.
template <int Cols>
bool SmallGaussJordan(double (&a)[kBlock][kBlock], int n, double (&b)[kBlock][Cols], int m) {
    // free marks the rows and columns not yet used as pivots; only the first n entries are ever
    // read.
    bool free[kBlock] = {true, true, true, true};
    int indxr[kBlock] = {}, indxc[kBlock] = {};
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            if (!free[j]) continue;
            for (int k = 0; k < n; ++k) {
                if (!free[k]) continue;
                const double magnitude = std::fabs(a[j][k]);
                if (magnitude >= big) {
                    big = magnitude;
                    irow = j;
                    icol = k;
                }
            }
        }
        // icol stays -1 only when every free entry fails the >= test, as a NaN does; a zero pivot
        // is caught further down instead.
        if (icol < 0) return false;
        free[icol] = false;
        // The row swap puts the pivot on the diagonal; the column interchange it stands for is
        // recorded in indxr and indxc and undone at the end.
        if (irow != icol) {
            for (int l = 0; l < n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            for (int l = 0; l < m; ++l)
                std::swap(b[irow][l], b[icol][l]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0) return false;
        const double pivinv = 1.0 / a[icol][icol];
        // Setting the pivot to 1 before scaling leaves pivinv in its place, so a is inverted in
        // place.
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l)
            a[icol][l] *= pivinv;
        for (int l = 0; l < m; ++l)
            b[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double factor = a[ll][icol];
            // Zeroing the entry before the subtraction leaves -factor * pivinv there, filling that
            // column of the inverse.
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l)
                a[ll][l] -= a[icol][l] * factor;
            for (int l = 0; l < m; ++l)
                b[ll][l] -= b[icol][l] * factor;
        }
    }
    // Column interchanges are undone in reverse order so that a ends as the inverse of the matrix
    // as passed.
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 0; k < n; ++k)
            std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Layout

bool BorderedLayout::Build(const BorderedModel& model, const IntegerVector& ia, int ma) {
    // Counters and vectors are reset first so that a rebuild starts at zero blocks and zero border
    // parameters.
    Release();
    place_ = IntVector(1, ma);
    slot_ = IntVector(1, ma);
    if (!place_ || !slot_) {
        Release();
        return false;
    }
    try {
        std::unordered_map<int, int> blockOfGroup;
        for (int j = 1; j <= ma; ++j) {
            if (!ia[j]) {
                place_[j] = -1;
                slot_[j] = 0;
                continue;
            }
            const int group = model.GroupOf(j);
            // Group 0 marks a border parameter, coupled to every block.
            if (group == 0) {
                if (border_ == kBorder) throw std::invalid_argument("too many border parameters");
                place_[j] = 0;
                slot_[j] = border_;
                borderParam_[border_++] = j;
                continue;
            }
            // Blocks are numbered in the order their groups first appear; a group seen before gets
            // its existing block back.
            auto [at, added] = blockOfGroup.emplace(group, blocks_);
            if (added) {
                size_.push_back(0);
                // param_ holds kBlock entries per block, and unused slots stay 0.
                param_.resize(param_.size() + kBlock, 0);
                ++blocks_;
            }
            const int b = at->second;
            int& size = size_[static_cast<size_t>(b)];
            if (size == kBlock) throw std::invalid_argument("too many parameters in a block");
            // Places are block + 1 so that 0 can mean the border and -1 a held parameter.
            place_[j] = b + 1;
            slot_[j] = size;
            param_[static_cast<size_t>(b * kBlock + size)] = j;
            ++size;
        }
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    // ma_ is set only once the whole layout has been built.
    ma_ = ma;
    return true;
}

void BorderedLayout::Release() {
    ma_ = border_ = blocks_ = 0;
    size_.clear();
    param_.clear();
    place_.Release();
    slot_.Release();
}

// ---------------------------------------------------------------------------
// Normal equations

bool BorderedNormals::Allocate(const BorderedLayout& layout) {
    Release();
    // Each block owns one kTile-entry tile in block_ and in coupling_; with no blocks a one-entry
    // vector is still allocated.
    const int tiles = layout.BlockCount() * kTile;
    block_ = Vector(0, tiles > 0 ? tiles - 1 : 0);
    coupling_ = Vector(0, tiles > 0 ? tiles - 1 : 0);
    beta_ = Vector(0, layout.Parameters());
    if (!block_ || !coupling_ || !beta_) {
        Release();
        return false;
    }
    // Only a pointer to the layout is kept, so the layout must outlive these normals, and they
    // must be allocated again after a rebuild changes its block count.
    layout_ = &layout;
    return true;
}

void BorderedNormals::Release() {
    layout_ = nullptr;
    block_.Release();
    coupling_.Release();
    beta_.Release();
}

// The caller's chisq is written through a pointer by every AddPooled, so it must stay alive until
// the last point is added.
void BorderedNormals::Begin(double& chisq) {
    chisq_ = &chisq;
    chisq = 0.0;
    for (auto& row : border_)
        for (double& x : row)
            x = 0.0;
    const int tiles = layout_->BlockCount() * kTile;
    for (int i = 0; i < tiles; ++i)
        block_[i] = coupling_[i] = 0.0;
    for (int j = 0; j <= layout_->Parameters(); ++j)
        beta_[j] = 0.0;
}

// A pooled point stands for n readings with sum sumY and sum of squares sumY2 at model value f;
// for readings 1 and 3 at f = 1, the residual is 4 - 2 = 2 and chisq grows by 10 - 8 + 2 = 4 = 0 +
// 4.
void BorderedNormals::AddPooled(double f, const int* index, const double* deriv, int count,
                                double sumY, double sumY2, double n) {
    const BorderedLayout& lay = *layout_;
    const int ma = lay.Parameters();
    const double residual = sumY - n * f;
    // Place and slot of each derivative's parameter; place -1 skips it.
    int place[8], slot[8];
    if (count > 8) throw std::invalid_argument("point with too many parameters");
    for (int p = 0; p < count; ++p) {
        const int j = index[p];
        // An index outside 1..ma is skipped just as a held parameter is.
        place[p] = j >= 1 && j <= ma ? lay.Place(j) : -1;
        slot[p] = place[p] >= 0 ? lay.Slot(j) : 0;
    }
    for (int p = 0; p < count; ++p) {
        if (place[p] < 0) continue;
        const int j = index[p];
        beta_[j] += deriv[p] * residual;
        for (int q = 0; q < count; ++q) {
            // Only pairs with index[q] <= j are summed, so each pair is counted once; slots follow
            // parameter order within a block and the border, so this fills the lower triangles.
            if (place[q] < 0 || index[q] > j) continue;
            // The same product, added in the same order, as the dense sums.
            const double value = n * deriv[p] * deriv[q];
            if (place[p] == 0 && place[q] == 0) {
                border_[slot[p]][slot[q]] += value;
            } else if (place[q] == 0) {
                coupling_[(place[p] - 1) * kTile + slot[p] * kBlock + slot[q]] += value;
            } else if (place[p] == 0) {
                coupling_[(place[q] - 1) * kTile + slot[q] * kBlock + slot[p]] += value;
            } else {
                // A point's derivatives may span the border and at most one block.
                if (place[p] != place[q]) throw std::invalid_argument("point couples two blocks");
                block_[(place[p] - 1) * kTile + slot[p] * kBlock + slot[q]] += value;
            }
        }
    }
    *chisq_ += sumY2 - 2.0 * f * sumY + n * f * f;
}

// Solve reads full rows, so Finish must run after the last AddPooled to mirror the lower
// triangles; coupling entries are stored once per block-border pair and need no mirroring.
void BorderedNormals::Finish() {
    const BorderedLayout& lay = *layout_;
    for (int i = 1; i < lay.BorderCount(); ++i)
        for (int k = 0; k < i; ++k)
            border_[k][i] = border_[i][k];
    for (int b = 0; b < lay.BlockCount(); ++b) {
        double* tile = &block_[b * kTile];
        for (int i = 1; i < lay.BlockSize(b); ++i)
            for (int k = 0; k < i; ++k)
                tile[k * kBlock + i] = tile[i * kBlock + k];
    }
}

// ---------------------------------------------------------------------------
// Engine

void BorderedMarquardtEngine::Discard() {
    // With open_ false, the next step has to start a session again with a negative alamda.
    work_.Release();
    da_.Release();
    atry_.Release();
    trial_.Release();
    accepted_.Release();
    layout_.Release();
    open_ = false;
}

void BorderedMarquardtEngine::Fail(double& alamda, bool outOfMemory) {
    Discard();
    outOfMemory_ = outOfMemory;
    // A negative alamda reports the failure and forces the next call to restart.
    alamda = -1.0;
}

bool BorderedMarquardtEngine::Solve(const BorderedNormals& nq, double alamda,
                                    RealVector* variance) {
    const int nb = layout_.BorderCount();
    const double damping = 1.0 + alamda;
    // The border's system, from which every block is eliminated in turn:
    // S = B - sum C^T A^-1 C and t = beta_border - sum C^T A^-1 beta.
    double s[kBlock][kBlock] = {}, t[kBlock][1] = {};
    for (int i = 0; i < nb; ++i) {
        for (int k = 0; k < nb; ++k)
            s[i][k] = nq.Border(i, k);
        // Marquardt damping scales only the diagonal, by 1 + alamda.
        s[i][i] = nq.Border(i, i) * damping;
        t[i][0] = nq.Beta(layout_.BorderParameter(i));
    }
    for (int b = 0; b < layout_.BlockCount(); ++b) {
        const int m = layout_.BlockSize(b);
        double a[kBlock][kBlock], r[kBlock][kRhs];
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < m; ++k)
                a[i][k] = nq.Block(b, i, k);
            a[i][i] = nq.Block(b, i, i) * damping;
            r[i][0] = nq.Beta(layout_.BlockParameter(b, i));
            for (int p = 0; p < nb; ++p)
                r[i][1 + p] = nq.Coupling(b, i, p);
        }
        if (!SmallGaussJordan(a, m, r, 1 + nb)) return false;
        // Work per block: [0, kBlock) holds the diagonal of A^-1, the next kTile entries A^-1 C by
        // row, and the last kBlock entries A^-1 beta.
        double* w = &work_[b * kWork];
        for (int i = 0; i < m; ++i) {
            w[i] = a[i][i];
            for (int p = 0; p < nb; ++p)
                w[kBlock + i * kBlock + p] = r[i][1 + p];
            w[kBlock + kTile + i] = r[i][0];
        }
        for (int p = 0; p < nb; ++p) {
            double sumT = 0.0;
            for (int i = 0; i < m; ++i)
                sumT += nq.Coupling(b, i, p) * r[i][0];
            t[p][0] -= sumT;
            for (int q = 0; q < nb; ++q) {
                double sumS = 0.0;
                for (int i = 0; i < m; ++i)
                    sumS += nq.Coupling(b, i, p) * r[i][1 + q];
                s[p][q] -= sumS;
            }
        }
    }
    // s becomes S^-1 and t the border's step.
    if (nb > 0 && !SmallGaussJordan(s, nb, t, 1)) return false;
    for (int p = 0; p < nb; ++p)
        da_[layout_.BorderParameter(p)] = t[p][0];
    // Each block's step is A^-1 beta - (A^-1 C) times the border step.
    for (int b = 0; b < layout_.BlockCount(); ++b) {
        const double* w = &work_[b * kWork];
        for (int i = 0; i < layout_.BlockSize(b); ++i) {
            double x = w[kBlock + kTile + i];
            for (int p = 0; p < nb; ++p)
                x -= w[kBlock + i * kBlock + p] * t[p][0];
            da_[layout_.BlockParameter(b, i)] = x;
        }
    }
    if (!variance) return true;
    RealVector& v = *variance;
    // Held parameters report a variance of 0.
    for (int j = 1; j <= ma_; ++j)
        v[j] = 0.0;
    for (int p = 0; p < nb; ++p)
        v[layout_.BorderParameter(p)] = s[p][p];
    // The block part of the inverse is A^-1 + (A^-1 C) S^-1 (A^-1 C)^T.
    for (int b = 0; b < layout_.BlockCount(); ++b) {
        const double* w = &work_[b * kWork];
        for (int i = 0; i < layout_.BlockSize(b); ++i) {
            const double* z = w + kBlock + i * kBlock;
            double extra = 0.0;
            for (int p = 0; p < nb; ++p) {
                double row = 0.0;
                for (int q = 0; q < nb; ++q)
                    row += s[p][q] * z[q];
                extra += z[p] * row;
            }
            // In the example the block variance is 0.5 + 0.5 * 0.4 * 0.5 = 0.6 and the border's is
            // 1 / 2.5 = 0.4, matching the inverse of [2 1; 1 3].
            v[layout_.BlockParameter(b, i)] = w[i] + extra;
        }
    }
    return true;
}

void BorderedMarquardtEngine::MarquardtStep(BorderedModel& model, RealVector& a,
                                            const IntegerVector& ia, int ma, RealVector& variance,
                                            double& chisq, double& alamda) {
    if (ma < 1 || !a.Covers(1, ma) || !ia.Covers(1, ma) || !variance.Covers(1, ma)) {
        Fail(alamda, false);
        return;
    }
    // A negative alamda opens a session: layout, normals and work are built, and the starting
    // point is evaluated into accepted_ before the first step.
    if (alamda < 0.0) {
        Discard();
        outOfMemory_ = false;
        if (!layout_.Build(model, ia, ma)) {
            Fail(alamda, true);
            return;
        }
        atry_ = Vector(1, ma);
        da_ = Vector(1, ma);
        const int blocks = layout_.BlockCount();
        work_ = Vector(0, blocks > 0 ? blocks * kWork - 1 : 0);
        if (!accepted_.Allocate(layout_) || !trial_.Allocate(layout_) || !atry_ || !da_ || !work_) {
            Fail(alamda, true);
            return;
        }
        ma_ = ma;
        alamda = 0.001;
        model.Evaluate(a, ia, ma, accepted_, chisq);
        ochisq_ = chisq;
        // atry_ starts as a copy of a so that held entries keep a's values in every trial.
        for (int j = 1; j <= ma; ++j)
            atry_[j] = a[j];
        open_ = true;
    } else if (!open_ || ma != ma_) {
        Fail(alamda, false);
        return;
    }

    // With alamda zero, Solve works on the undamped accepted normals, so the variances belong to
    // the current a.
    if (!Solve(accepted_, alamda, alamda == 0.0 ? &variance : nullptr)) {
        Fail(alamda, false);
        return;
    }
    // The closing call applies no step and leaves a as it is.
    if (alamda == 0.0) {
        Discard();
        return;
    }

    for (int l = 1; l <= ma; ++l)
        if (ia[l]) atry_[l] = a[l] + da_[l];
    model.Evaluate(atry_, ia, ma, trial_, chisq);
    if (chisq < ochisq_) {
        alamda *= 0.1;
        ochisq_ = chisq;
        // Swapping makes the trial's sums the accepted ones without copying them, and the old
        // buffers are reused for the next trial.
        std::swap(accepted_, trial_);
        // Held entries are copied too: a model may have clamped them.
        for (int l = 1; l <= ma; ++l)
            a[l] = atry_[l];
    } else {
        // On rejection a and accepted_ stay as they were, so the next Solve retries from the same
        // point with ten times the damping.
        alamda *= 10.0;
        chisq = ochisq_;
    }
}

FitRun IterateBorderedFit(BorderedMarquardtEngine& engine, BorderedModel& model, RealVector& a,
                          const IntegerVector& ia, int ma, RealVector& variance, double& chisq,
                          double& alamda, const FitLimits& limits) {
    // The loop itself belongs to IterateSteps; the lambda only takes one step on the caller's a,
    // chisq and alamda.
    return IterateSteps(
        engine, [&] { engine.MarquardtStep(model, a, ia, ma, variance, chisq, alamda); }, chisq,
        alamda, limits);
}

} // namespace corvella
