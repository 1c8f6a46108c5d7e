// The end of phase 2: its findings are gathered, and the modem that they call for is started.
#include <algorithm>

#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// MD is counted in units of 35 ms. A round trip of up to 288 symbols at a rate leaves MD at that rate's own
// default; a longer one needs its 48-symbol periods and eight more.
constexpr PerSymbolRate<int> t35 = {10, 9, 8, 8, 7, 7};
constexpr auto per_rate = [](auto of_rate) {
    PerSymbolRate<int> table{};
    for (int s = 0; s < v34_symbol_rates; ++s) table[s] = of_rate(s);
    return table;
};
constexpr auto ktick = per_rate([](int s) { return SmblRate[s] * 32768 / phase2_sample_rate + 1; });  // Q15
constexpr auto b_rate = per_rate([](int s) { return md_symbols(s, 1); });  // symbols in a unit
constexpr auto ct35 = per_rate([](int s) {                                 // periods to units, Q15
    return static_cast<int>(i64{md_short_period} * 32768 * 1000 / (i64{SmblRate[s]} * 35)) + 1;
});
static_assert(ktick == PerSymbolRate<int>{8193, 9363, 9558, 10241, 10923, 11705});
static_assert(ct35 == PerSymbolRate<int>{18725, 16384, 16050, 14980, 14044, 13106});
static_assert(b_rate == PerSymbolRate<int>{84, 96, 98, 105, 112, 120});

bool is_long(int rtd, int symbol_rate) {
    return (ktick[symbol_rate] * std::max(rtd, 0) >> 15) > md_long_period - md_short_period;
}

template <class Info1>
Ph2Direction direction(int symbol_rate, const ProbingResult& asked, const Info1& senders) {
    return {wrap16(symbol_rate),      asked.high_carrier, asked.preemphasis,        senders.power.minimum,
            senders.power.additional, senders.md_length,  senders.frequency_offset, asked.max_rate};
}

void take_v34_choices(const Ph2State& ph2, Ph2Result& result) {
    const Info1aFrame& info1a = ph2.info1a;
    const int s = info1a.symbol_rate_answer_to_call < v34_symbol_rates ? info1a.symbol_rate_answer_to_call : 0;
    result.from_call = direction(s, info1a.result, ph2.info1c);
    result.from_answer = direction(info1a.symbol_rate_call_to_answer, ph2.info1c.rates[s], info1a);
    result.md_symbols = getMDLength(ph2.rtd, s, ph2.calling);
}

void take_pcm_choices(const Ph2State& ph2, Ph2Result& result) {
    result.from_call = direction(baud_pcm, {}, ph2.info1c);
    result.from_answer = direction(baud_3200, ph2.info1c.rates[baud_3200], ph2.info1a);
    result.from_call.md_length = result.from_answer.md_length = result.md_symbols = 0;
    result.steep_slope = ph2.decision.steep_slope;

    const DecBlState& own = ph2.decision;
    if (ph2.info1c.power.minimum + ph2.info1c.power.additional <= own.v90_min_power_drop + own.v90_add_power_drop) {
        result.from_call.min_power_reduction = own.v90_min_power_drop;
        result.from_call.add_power_reduction = own.v90_add_power_drop;
    }
}

void take_info0d(const Info0Frame& info, Ph2Result& result) {
    result.nominal_power = info.nominal_power;
    result.max_power = info.max_power;
    result.power_at_codec = info.power_at_codec;
    result.a_law = info.a_law;
}

void take_measurements(const Ph2State& ph2, Ph2Result& result) {
    const auto nibbles = [](const BandVerdict& verdict) { return verdict.preemphasis | verdict.max_rate << 4; };
    for (int s = 0; s < v34_symbol_rates; ++s)
        result.probing[s] =
            static_cast<u16>(nibbles(ph2.decision.verdict(s, false)) | nibbles(ph2.decision.verdict(s, true)) << 8);

    // Half duplex goes by the level of V.8, which both ends have heard; the source hears no probe.
    const AgcSetting from_v8 = {wrap16(ph2.v8_agc.shift - 1), wrap16(ph2.v8_agc.gain / 3 * 2)};
    result.agc = ph2.half_duplex ? from_v8 : ph2.analyser.agc;
    result.timing_offset = ChAn_GetTimingOffset(ph2.analyser);
    result.timing_offset16 = sat16(result.timing_offset);
    result.frequency_offset = ChAn_GetFrequencyOffset(ph2.analyser);
    result.intermodulation = sat16(ph2.analyser.l1.intermodulation);
    result.l2_spectrum = ph2.analyser.l2.power;
    result.power_drop = ph2.decision.power_drop;
    result.rtd = sat16(ph2.rtd);
    result.dc = ph2.dc;
}

}  // namespace

int getMDLength(int rtd, bool calling) {
    const int r = std::max(rtd, 0);
    int length = 0;
    for (int s = 0; s < v34_symbol_rates; ++s) {
        const int delay = ktick[s] * r >> 15;  // symbols
        const int needed =
            delay > md_long_period - md_short_period ? ((delay / md_short_period + 1 + 8) * ct35[s] >> 15) + 1 : t35[s];
        length = std::max(length, needed);
    }
    // The calling modem must also wait for the answering one to fall silent: the round trip in 35 ms units.
    return std::min(calling ? length + (r * 98 >> 15) + 1 : length, 127);
}

u16 getMDLength(int rtd, int symbol_rate, bool calling) {
    return static_cast<u16>(is_long(rtd, symbol_rate) << 15 | getMDLength(rtd, calling) * b_rate[symbol_rate]);
}

void MakeResult(L1Context& ctx) {
    const Ph2State& ph2 = ctx.v34.ph2;
    Ph2Result& result = ctx.v34.ph2Result;
    result.info0 = ph2.remote.raw;
    if (ph2.pcm_phase2()) take_info0d(ph2.remote, result);
    if (ph2.short_phase2 && ph2.remote.short_phase2) return;  // nothing has been measured

    result.trn_16_point = ph2.info1a.trn_16_point;
    (ph2.pcm_phase2() ? take_pcm_choices : take_v34_choices)(ph2, result);
    take_measurements(ph2, result);
}

void InitPhase3(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    ph2.retraining = false;
    if (ph2.pcm_phase2()) {
        const u8 report[] = {ph2.local.upstream_pcm && ph2.remote.upstream_pcm, raw(V92InfoKind::peer_is_v92)};
        send_report(ctx, DpReplyId::DP_V92_INFO, report);
        return ctx.v34.ph2Result.peer_upstream_pcm && ph2.upstream_pcm ? V92_config(ctx) : V90_config(ctx);
    }
    if (ph2.retrain_type == RetrainType::fall_back) ctx.connect.v34Fallback = true;
    V34_p3D_config(ctx);
}

}  // namespace k41::pump
