#include <gtest/gtest.h>

#include <random>

#include "RunBuilder.h"
#include "pipeline/CurveOps.h"

namespace corvella::test {
namespace {

// ---- Jump ------------------------------------------------------------------

// Reference: level 10 + 0.5 t before the injection end at x = 50, level
// 2 - 0.1 t after it, sampled every second.
Curve Stepped() {
    return Sampled(1, 1, 101, 0, 1, [](double t) { return t < 50 ? 10 + 0.5 * t : 2 - 0.1 * t; });
}

TEST(Jump, ExtrapolatesBothSidesToTheInjectionEnd) {
    Workspace ws;
    Load(ws, {Stepped()});
    EXPECT_NEAR(Jump(ws.data, 0, 0, 50), (10 + 25.0) - (2 - 5.0), 1e-9);
}

TEST(Jump, UsesAtMostSixPointsPerSide) {
    Curve c = Stepped();
    // Points further than five before x - 2 or five after x + 2 are ignored.
    c.r[40] += 1000; // before = 48, lo = 43
    c.r[58] += 1000; // after = 52, hi = 57
    Workspace ws;
    Load(ws, {c});
    EXPECT_NEAR(Jump(ws.data, 0, 0, 50), 38.0, 1e-9);
    c.r[43] += 6; // inside the window: the answer moves
    Load(ws, {c});
    EXPECT_GT(std::fabs(Jump(ws.data, 0, 0, 50) - 38.0), 0.1);
}

TEST(Jump, IsZeroWithoutThreePointsOnEachSide) {
    Workspace ws;
    // Only two points at or before x - 2 = 3.
    Load(ws, {Sampled(1, 1, 30, 2, 1, [](double t) { return t < 5 ? 10.0 : 0.0; })});
    EXPECT_EQ(Jump(ws.data, 0, 0, 5), 0);
    // Nothing at or after x + 2.
    EXPECT_EQ(Jump(ws.data, 0, 0, 40), 0);
}

TEST(Jump, IsZeroWhenOneSideHasNoTimeSpread) {
    Curve c;
    for (int i = 0; i < 6; ++i) c.t.push_back(0), c.r.push_back(i); // one time, six values
    for (int i = 0; i < 6; ++i) c.t.push_back(10 + i), c.r.push_back(1);
    Workspace ws;
    Load(ws, {c});
    const double j = Jump(ws.data, 0, 0, 5);
    EXPECT_TRUE(std::isfinite(j));
    EXPECT_EQ(j, 0);
}

// ---- SubtractCurve / SubtractValue ----------------------------------------

TEST(Subtract, CurveSubtractsTheInterpolatedReferenceAndClampsAtItsEnds) {
    Workspace ws;
    Curve sample = Sampled(2, 1, 11, -2, 1, [](double t) { return 100 + t; });
    Curve ref = Sampled(1, 1, 5, 0, 2, [](double t) { return t * t; }); // 0..8
    sample.codes.assign(11, 0);
    sample.codes[3] = 12; // gone from stage 1 on
    Load(ws, {sample, ref});
    ws.data.AllocateStage(5, 1, ws.data.Stage(0)->Capacity());
    SubtractCurve(ws.data, 5, 0, 0, 0, 1);
    auto t = Times(ws.data, 5, 0);
    auto r = Responses(ws.data, 5, 0);
    // Reading from stage 0 keeps codes below 13: the hidden point stays.
    ASSERT_EQ(t.size(), 11u);
    for (size_t i = 0; i < t.size(); ++i) {
        const double x = t[i];
        double refAt;
        if (x <= 0) refAt = 0;
        else if (x >= 8) refAt = 64;
        else {
            const double lo = std::floor(x / 2) * 2;
            refAt = lo * lo + ((lo + 2) * (lo + 2) - lo * lo) * (x - lo) / 2;
        }
        EXPECT_NEAR(r[i], 100 + x - refAt, 1e-12) << "t=" << x;
    }
    EXPECT_EQ(ws.data.Stage(5)->HideCodes(0)[3], 12);
    EXPECT_EQ(ws.data.Stage(5)->Source(0), 0);
}

TEST(Subtract, CurveAgreesWithInterpolateOnIrregularTimes) {
    Workspace ws;
    Curve ref;
    for (double t : {0.0, 0.5, 0.5, 3.0, 2.0, 7.0, 7.5, 11.0}) ref.t.push_back(t), ref.r.push_back(t * 3 - 1);
    ref.r[2] = 40; // a repeated time with another value
    Curve sample;
    for (int j = -4; j < 50; ++j) sample.t.push_back(j * 0.25), sample.r.push_back(0);
    Load(ws, {sample, ref});
    ws.data.AllocateStage(5, 1, ws.data.Stage(0)->Capacity());
    SubtractCurve(ws.data, 5, 0, 0, 0, 1);
    auto r = Responses(ws.data, 5, 0);
    for (size_t j = 0; j < sample.t.size(); ++j)
        EXPECT_EQ(r[j], -ws.data.Interpolate(0, 1, sample.t[j])) << "t=" << sample.t[j];

    // Random references (repeated and backward times among them) under
    // samples of odd and even lengths: the same doubles as point by point.
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; ++trial) {
        Curve noisyRef, noisy;
        double time = -1;
        for (int j = 0; j < 5 + trial % 40; ++j) {
            const unsigned kind = random() % 12;
            time += kind == 0 ? 0.0 : kind == 1 ? -0.3 : 0.1 + (random() % 100) / 50.0;
            noisyRef.t.push_back(time);
            noisyRef.r.push_back((random() % 2000) / 7.0 - 100);
        }
        for (int j = 0; j < 3 + trial % 31; ++j) {
            noisy.t.push_back(-3 + (random() % 4000) / 97.0);
            noisy.r.push_back((random() % 1000) / 3.0);
        }
        Workspace trialWs;
        Load(trialWs, {noisy, noisyRef});
        trialWs.data.AllocateStage(5, 1, trialWs.data.Stage(0)->Capacity());
        SubtractCurve(trialWs.data, 5, 0, 0, 0, 1);
        const auto got = Responses(trialWs.data, 5, 0);
        ASSERT_EQ(got.size(), noisy.t.size());
        for (size_t j = 0; j < got.size(); ++j)
            ASSERT_EQ(got[j], noisy.r[j] - trialWs.data.Interpolate(0, 1, noisy.t[j]))
                << "trial " << trial << ", t=" << noisy.t[j];
    }
}

// ---- Despike -----------------------------------------------------------------

std::vector<double> Flat(int n, double level = 1) { return std::vector<double>(n, level); }

std::vector<double> Despiked(std::vector<double> r, std::vector<double> t = {}) {
    if (t.empty())
        for (size_t i = 0; i < r.size(); ++i) t.push_back(static_cast<double>(i));
    DespikeCurve(t.data(), r.data(), static_cast<int>(r.size()));
    return r;
}

TEST(Despike, RemovesSpikesPlateausAndDips) {
    auto r = Flat(40);
    r[15] += 5;
    EXPECT_EQ(Despiked(r), Flat(40));

    r = Flat(40);
    for (int i = 10; i < 13; ++i) r[i] += 2; // plateau of three
    EXPECT_EQ(Despiked(r), Flat(40));

    r = Flat(40);
    for (int i = 20; i < 24; ++i) r[i] -= 4; // dip
    EXPECT_EQ(Despiked(r), Flat(40));
}

TEST(Despike, UnevenPairLeavesTheRemainingStep) {
    auto r = Flat(40);
    for (int i = 10; i < 13; ++i) r[i] += 3; // rise 3 ...
    for (int i = 13; i < 40; ++i) r[i] += 1; // ... fall 2
    auto out = Despiked(r);
    for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(out[i], i < 10 ? 1 : 2) << i;
}

TEST(Despike, LeavesAloneWhatIsNotASpike) {
    auto r = Flat(40);
    r[10] += 5; // rise at 10, fall at 20: ten points apart
    for (int i = 11; i < 20; ++i) r[i] += 5;
    EXPECT_EQ(Despiked(r), r);

    std::vector<double> ramp;
    for (int i = 0; i < 40; ++i) ramp.push_back(i * i);
    EXPECT_EQ(Despiked(ramp), ramp);

    auto shortCurve = Flat(20);
    shortCurve[8] += 5;
    EXPECT_EQ(Despiked(shortCurve), shortCurve);

    // The jumps sit between points of equal time: no candidates at all.
    auto spikeAtSameTime = Flat(40);
    std::vector<double> t;
    for (int i = 0; i < 40; ++i) t.push_back(i);
    t[15] = t[14];
    t[16] = t[15];
    spikeAtSameTime[15] += 5;
    EXPECT_EQ(Despiked(spikeAtSameTime, t), spikeAtSameTime);
}

// The candidate search written the plain way: every slope goes into entry 0
// of each list and is swapped upwards while it beats the next entry. The
// despiker must give exactly the same responses.
void DespikedPlainly(const std::vector<double>& t, std::vector<double>& r) {
    const int n = static_cast<int>(r.size());
    if (n <= 20) return;
    double riseSlope[20] = {}, fallSlope[20] = {};
    int riseAt[20] = {}, fallAt[20] = {};
    for (int j = 1; j < n; ++j) {
        const double dt = t[j] - t[j - 1];
        if (dt == 0) continue;
        const double slope = (r[j] - r[j - 1]) / dt;
        riseSlope[0] = fallSlope[0] = slope;
        riseAt[0] = fallAt[0] = j;
        for (int e = 0; e < 19 && riseSlope[e] > riseSlope[e + 1]; ++e) {
            std::swap(riseSlope[e], riseSlope[e + 1]);
            std::swap(riseAt[e], riseAt[e + 1]);
        }
        for (int e = 0; e < 19 && fallSlope[e] < fallSlope[e + 1]; ++e) {
            std::swap(fallSlope[e], fallSlope[e + 1]);
            std::swap(fallAt[e], fallAt[e + 1]);
        }
    }
    for (int a = 19; a >= 1; --a)
        for (int b = 19; b >= 1; --b) {
            const int u = riseAt[a], d = fallAt[b];
            if (u <= 0 || d <= 0 || std::abs(u - d) >= 10) continue;
            const double rise = r[u] - r[u - 1], fall = -(r[d] - r[d - 1]);
            const double step = rise >= fall ? fall : rise;
            if (u < d)
                for (int i = u; i < d; ++i) r[i] -= step;
            else
                for (int i = d; i < u; ++i) r[i] += step;
        }
}

TEST(Despike, AgreesWithThePlainCandidateSearchOnNoisyCurves) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (int curve = 0; curve < 1200; ++curve) {
        // Lengths around the block size of the search and odd ones, so
        // partial blocks and single leftover points are covered.
        const int n = 21 + static_cast<int>(random() % 400);
        std::vector<double> t(n), r(n);
        double time = 0, level = 100;
        for (int j = 0; j < n; ++j) {
            const unsigned kind = random() % 50;
            if (kind == 0) time += 0;          // repeated time
            else if (kind == 1) time -= 0.1;   // a step back in time
            else time += 0.2;
            t[j] = time;
            level += kind == 2 ? 0.3 : 0;      // a lasting step, not a spike
            r[j] = level + noise(random) + (kind == 3 ? 4.0 : kind == 4 ? -3.0 : 0.0);
        }
        if (curve % 3 == 0) // runs of equal slopes compete for the same entries
            for (int j = 0; j < n; ++j) r[j] = 100 + (j % 7 == 0 ? 1.0 : 0.0);
        // Far-out magnitudes, where rounding, underflow and overflow of the
        // slope arithmetic show up: tiny and huge time steps and responses.
        const double scales[] = {1e-300, 1e-160, 1e150, 1e300};
        if (curve % 5 == 1)
            for (double& x : t) x *= scales[curve % 4];
        if (curve % 7 == 2)
            for (double& x : r) x *= scales[(curve / 7) % 4];
        if (curve % 4 == 3) { // responses a few steps apart in the subnormal range
            const double step = std::ldexp(1.0, -static_cast<int>(random() % 60));
            for (int j = 0; j < n; ++j) {
                t[j] = (j == 0 ? 0 : t[j - 1]) + step * (0.5 + (random() % 1000) / 1000.0);
                r[j] = static_cast<double>(random() % 20) * 0x1p-1074;
            }
        }
        std::vector<double> expected = r;
        DespikedPlainly(t, expected);
        DespikeCurve(t.data(), r.data(), n);
        ASSERT_EQ(r, expected) << "curve " << curve << ", " << n << " points";
    }
}

TEST(Despike, TakesARiseSteeperThanTheListByLessThanRounding) {
    // Eighteen spikes of 100 and one rise of slope b fill the rise list, so
    // b is its gentlest entry. Far on, a rise of b * dt over dt: rounded, it
    // can come out steeper than b by one unit in the last place and must
    // then enter the list (and pair with the fall after it) as it would
    // with every slope divided out.
    const double b = 8.8953610933115215;
    int tried = 0;
    for (int step = 0; step < 4000 && tried < 5; ++step) {
        std::vector<double> t, r;
        for (int j = 0; j < 37; ++j) {
            t.push_back(j);
            r.push_back(j % 2 ? 100 : 0);
        }
        t.push_back(37);
        r.push_back(b);
        while (t.size() < 71) {
            t.push_back(static_cast<double>(t.size()));
            r.push_back(0);
        }
        const double late = 70 + 0.5 + step * 0.00087;
        const double dt = late - 70, rise = b * dt;
        if (!(rise / dt > b)) continue;
        ++tried;
        t.push_back(late);
        r.push_back(rise);
        for (int j = 0; j < 14; ++j) {
            t.push_back(t.back() + 1);
            r.push_back(j < 3 ? rise : rise - 200);
        }
        std::vector<double> expected = r;
        DespikedPlainly(t, expected);
        DespikeCurve(t.data(), r.data(), static_cast<int>(r.size()));
        ASSERT_EQ(r, expected) << "rise over " << dt;
    }
    EXPECT_EQ(tried, 5);
}

} // namespace
} // namespace corvella::test
