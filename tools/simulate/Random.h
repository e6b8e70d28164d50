// Seeded random numbers that give the same sequence on every platform and
// library: the standard distributions are free to differ between library
// versions, which would break byte-for-byte reproducible runs.
#pragma once

#include <cmath>
#include <cstdint>

namespace corvella::sim {

inline uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// One independent stream per part of the model (run, cycle, curve).
inline uint64_t StreamSeed(uint64_t seed, uint64_t tag, uint64_t a, uint64_t b) {
    uint64_t st = seed;
    uint64_t h = SplitMix(st);
    st = h ^ (tag * 0xD1B54A32D192ED03ULL);
    h = SplitMix(st);
    st = h ^ (a * 0x8CB92BA72F3D8DD7ULL);
    h = SplitMix(st);
    st = h ^ (b * 0xABC98388FB8FAC03ULL);
    return SplitMix(st);
}

// xoshiro256**.
class Rng {
  public:
    explicit Rng(uint64_t seed) {
        for (uint64_t& v : s_)
            v = SplitMix(seed);
    }

    uint64_t Next() {
        const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    // Standard normal, by the polar method.
    double Gauss() {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        double u, v, q;
        do {
            u = 2 * Uniform() - 1;
            v = 2 * Uniform() - 1;
            q = u * u + v * v;
        } while (q >= 1 || q == 0);
        double m = std::sqrt(-2 * std::log(q) / q);
        spare_ = v * m;
        haveSpare_ = true;
        return u * m;
    }

  private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
    bool haveSpare_ = false;
    double spare_ = 0;
};

} // namespace corvella::sim
