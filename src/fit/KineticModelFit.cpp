#include "KineticModelFit.h"

#include <cmath>
#include <cstring>

namespace corvella {

namespace {

int IndexOf(const KineticModelInfo& info, const char* key) {
    for (size_t j = 0; j < info.parameters.size(); ++j)
        if (std::strcmp(info.parameters[j].key, key) == 0) return static_cast<int>(j);
    return -1;
}

bool ClosedFormFits(KineticModelId model, const KineticModes& modes) {
    return model == KineticModelId::OneToOne && !modes.localRmax && !modes.drift;
}

} // namespace

double KineticModelFit::Value(const char* key) const {
    const int j = IndexOf(KineticModelInfoOf(model), key);
    return j >= 0 && static_cast<size_t>(j) < value.size() ? value[static_cast<size_t>(j)]
                                                           : kNotFitted;
}

double KineticModelFit::Error(const char* key) const {
    const int j = IndexOf(KineticModelInfoOf(model), key);
    return j >= 0 && static_cast<size_t>(j) < error.size() ? error[static_cast<size_t>(j)]
                                                           : kNotFitted;
}

double KineticModelFit::HalfLife() const {
    const double kd = Value("koff");
    return fitted && kd > 0 ? std::log(2.0) / kd : 0.0;
}

double KineticModelFit::HalfLife2() const {
    if (!KineticModelInfoOf(model).secondSite) return 0.0;
    const double kd = Value("koff2");
    return fitted && kd > 0 ? std::log(2.0) / kd : 0.0;
}

KineticModelFit FromOneToOne(const KineticFit& fit, const std::vector<ModelCurve>& curves,
                             const KineticModes& modes) {
    KineticModelFit r;
    r.model = KineticModelId::OneToOne;
    r.fitted = fit.fitted;
    r.status = fit.status;
    r.iterations = fit.iterations;
    r.value = {fit.value.ka, fit.value.kd, fit.value.rmax};
    r.error = {fit.kaError, fit.kdError, fit.rmaxError};
    r.KD = fit.KD;
    r.KDError = fit.KDError;
    r.chisq = fit.chisq;
    r.residualSD = fit.residualSD;
    r.points = fit.points;
    r.parameters = fit.parameters;
    r.curves.resize(curves.size());
    if (!fit.fitted) return r;
    for (size_t k = 0; k < curves.size(); ++k) {
        CurveTerms& c = r.curves[k];
        if (modes.offset && k < fit.offset.size()) {
            c.offset = fit.offset[k];
            c.offsetError = fit.offsetError[k];
        }
        if (modes.bulk && k < fit.bulk.size()) {
            c.bulk = fit.bulk[k];
            c.bulkError = fit.bulkError[k];
        }
    }
    return r;
}

KineticModelFit FitKineticModel(const std::vector<ModelCurve>& curves, KineticModelId model,
                                const KineticModes& modes, const KineticConstants& start) {
    KineticModelFit none;
    none.model = model;
    none.curves.resize(curves.size());
    if (curves.empty()) return none;
    if (ClosedFormFits(model, modes)) {
        // The closed form takes one injection window for all curves.
        const ConcentrationProfile& p = curves.front().profile;
        if (p.start.size() != 2) return none;
        const InjectionWindow w{p.start[0], p.start[1]};
        std::vector<KineticCurve> points;
        points.reserve(curves.size());
        for (const ModelCurve& c : curves)
            points.push_back(c.points);
        KineticOptions options;
        options.bulk = modes.bulk;
        options.offset = modes.offset;
        return FromOneToOne(FitKinetics(points, w, start, options), curves, modes);
    }
    // The other models and modes fit point by point (being built).
    return none;
}

double ModelCurveValue(const KineticModelFit& fit, const ConcentrationProfile& profile,
                       size_t index, double t) {
    if (!fit.fitted || index >= fit.curves.size() || profile.start.empty() ||
        t < profile.Start())
        return 0.0;
    const CurveTerms& c = fit.curves[index];
    double v = 0;
    if (fit.model == KineticModelId::OneToOne && profile.start.size() == 2) {
        const KineticConstants k{fit.value[0], fit.value[1],
                                 std::isnan(c.rmax) ? fit.value[2] : c.rmax};
        v = KineticResponse(k, profile.conc[0], {profile.start[0], profile.start[1]}, t);
    }
    if (!std::isnan(c.offset)) v += c.offset;
    if (!std::isnan(c.bulk) && profile.Injecting(t)) v += c.bulk;
    if (!std::isnan(c.drift)) v += c.drift * (t - profile.Start());
    return v;
}

} // namespace corvella
