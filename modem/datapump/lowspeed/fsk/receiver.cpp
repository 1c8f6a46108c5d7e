// The FSK receiver: mix down, low-pass, level, and read the direction in which the phasor turns. Every change of
// direction re-centres the bit clock. The gain that the levelling needs is also the carrier detector's measure.
#include <algorithm>
#include <tuple>
#include <utility>

#include "modem/datapump/lowspeed/fsk/modes.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int carrier_on_dbm = -45, carrier_off_dbm = -46;
constexpr int forgiven_checks = 100;  // of a data carrier that fades
constexpr int no_reference = -100;

// ---- Gain control.

void FskAgcInit(FskReceiver& rx) {
    rx.agc = {.gain = {9, 0x3000}, .saved = {11, 0x7FFF}};
    rx.reference_level = no_reference;
    rx.carrier = rx.flags_reported = false;
}

// What the samples of a block carry from one to the next: the gain control, the discriminator and the bit clock. A
// block's run keeps them in registers, and writes them back before anything that may read them or change them (a bit
// for the framer, a carrier check), and takes them up again after it.
struct SampleState {
    i32 exponent, mantissa;  // of the gain, each in a register of its own
    i32 level;
    i32 i, q;  // after the gain control
    i32 discriminator;
    int bit_samples;
    int samples_per_bit;
    bool adapts;       // the gain follows the signal
    bool keeps_saved;  // the saved gain follows the gain
    bool moved;        // the gain has taken a step since the state was taken up

    static SampleState of(const FskData& fsk) {
        const FskReceiver& rx = fsk.rx;
        return {.exponent = rx.agc.gain.exponent,
                .mantissa = rx.agc.gain.mantissa,
                .level = rx.agc.level,
                .i = rx.i,
                .q = rx.q,
                .discriminator = rx.discriminator,
                .bit_samples = rx.bit_samples,
                .samples_per_bit = rx.mode->samples_per_bit,
                .adapts = !rx.agc.locked,
                .keeps_saved = !rx.agc.frozen && fsk.kind != FskKind::fax,
                .moved = false};
    }
    void write_back(FskData& fsk) const {
        FskReceiver& rx = fsk.rx;
        rx.agc.gain = {.exponent = wrap16(exponent), .mantissa = wrap16(mantissa)};
        rx.agc.level = level;
        rx.i = wrap16(i);
        rx.q = wrap16(q);
        rx.discriminator = discriminator;
        rx.bit_samples = bit_samples;
        if (moved && keeps_saved) rx.agc.saved = rx.agc.gain;
    }
};

void FskBbAgc(SampleState& state, i32 i, i32 q) {
    const auto level = [&state](i64 x) { return x * state.mantissa >> (15 - state.exponent); };
    const i64 scaled_i = level(i), scaled_q = level(q);
    const bool fits = scaled_i == sat16(scaled_i) && scaled_q == sat16(scaled_q);
    state.i = fits ? wrap16(scaled_i) : 0x7FFF;
    state.q = fits ? wrap16(scaled_q) : 0;
}

void FskBbAgcUpdate(SampleState& state) {
    constexpr i32 target = 3915, rate = 1280;
    constexpr i32 new_weight = 1638, old_weight = 31129;  // 0.05 and 0.95, Q15, rounded down
    const i32 i = ownAbs_s32_fast(state.i >> 2), q = ownAbs_s32_fast(state.q >> 2);
    // Which of the two is larger follows the noise, so the choice is made by a mask instead of a branch. Both are at
    // least 0, so halving the smaller is a shift.
    const i32 difference = i - q, q_larger = difference >> 31;
    const i32 larger = i - (difference & q_larger), smaller = q + (difference & q_larger);
    state.level = mul_q15(larger + (smaller >> 1), new_weight) + mul_q15(state.level, old_weight);

    if (state.adapts) {
        i32 mantissa = std::clamp(state.mantissa + mul_q15(rate, target - state.level), 1, 0x7FFF);
        if (mantissa > 0x6000 && state.exponent < 15) {
            mantissa /= 2;
            ++state.exponent;
        } else if (mantissa < 0x3000 && state.exponent > 0) {
            mantissa *= 2;
            --state.exponent;
        }
        state.mantissa = mantissa;
    }
    state.moved = true;
}

int gain_db(FskGain gain) {
    constexpr i16 mantissa_steps[] = {24574, 21901, 19517, 17397, 15505, 13819, 12316};  // 1 dB apart
    return 6 * gain.exponent - 2 -
           static_cast<int>(std::ranges::count_if(mantissa_steps, [&](i16 step) { return gain.mantissa < step; }));
}

// ---- Carrier.

// While it only watches beside a high-speed fax receiver, the framer and the status are that receiver's.
bool only_watching(const L1Context& ctx) { return ctx.fskData.kind == FskKind::fax && ctx.faxParams.v21Armed; }
bool qualifies(const FskData& fsk) { return fsk.kind == FskKind::data || fsk.kind == FskKind::loopback; }
bool fading(const FskData& fsk) { return qualifies(fsk) && fsk.hold < forgiven_checks; }

void carrier_found(L1Context& ctx) {
    FskData& fsk = ctx.fskData;
    if (fsk.marks_needed > 0) return;
    fsk.rx.carrier = true;
    fsk.hold = forgiven_checks;
    if (fsk.kind == FskKind::data) report_status(ctx, PumpStatus::connected, true);
    if (fsk.kind == FskKind::loopback) report_status(ctx, PumpStatus::analog_loopback, true);
    if (fsk.kind == FskKind::v8bis) report_carrier(ctx, true);
    if (fsk.kind == FskKind::fax && !only_watching(ctx)) report_status(ctx, PumpStatus::fax_connected);
}

void restart_qualification(FskData& fsk) { fsk.marks_needed = qualifies(fsk) ? fsk_opening_marks : 0; }

void carrier_lost(L1Context& ctx) {
    FskData& fsk = ctx.fskData;
    const bool had_flags = fsk.rx.flags_reported || UrtRxFlag(ctx.urt) >= 3;
    restart_qualification(fsk);
    fsk.rx.energy_checks = 0;
    fsk.rx.carrier = fsk.rx.flags_reported = false;
    if (only_watching(ctx)) return;

    UrtRxClearFlagCount(ctx.urt);
    switch (fsk.kind) {
    case FskKind::data: report_carrier(ctx, false); break;
    case FskKind::loopback: report_status(ctx, PumpStatus::idle, false); break;
    case FskKind::fax:
        report_status(ctx, PumpStatus::idle, false);
        if (had_flags) LY2FaxCdDropped(ctx);
        break;
    case FskKind::v8bis: report_carrier(ctx, false); break;
    case FskKind::caller_id:
        if (ctx.callerId.synchronised && ctx.callProgress.type == CallProgressType::on_hook) end_caller_id(ctx);
        break;
    case FskKind::v8: break;
    }
}

void FskEnergyCheck(L1Context& ctx) {
    FskData& fsk = ctx.fskData;
    const int level = fsk_level_dbm(fsk);
    if (!fsk.rx.carrier) {
        if (level < carrier_on_dbm) return restart_qualification(fsk);
        if (++fsk.rx.energy_checks > fsk.energy_need) carrier_found(ctx);
    } else if (level <= fsk.rx.reference_level - 6) {
        // A fax transmission has ended; whatever is left on the line must not start the receiver again.
        carrier_lost(ctx);
        FskAgcInit(fsk.rx);
        fsk.rx.agc.locked = true;
    } else if (level >= carrier_off_dbm) {
        fsk.hold = forgiven_checks;
    } else if (!qualifies(fsk) || --fsk.hold == 0) {
        carrier_lost(ctx);
    }
}

void report_fax_flags(L1Context& ctx) {
    constexpr u32 four_flags = hdlc_flag * 0x01010101u;
    FskReceiver& rx = ctx.fskData.rx;
    if (only_watching(ctx)) {
        if (rx.history != four_flags) return;
        ctx.faxParams.v21Heard = true;
        send_report(ctx, DpReplyId::DP_V21_ON_FAX, std::array<u8, 2>{1, 0});
    } else {
        if (UrtRxFlag(ctx.urt) < 3) return;
        report_carrier(ctx, true);
        UrtRxClear(ctx.urt);
    }
    rx.flags_reported = true;
    rx.agc.saved = rx.agc.gain;
    rx.reference_level = fsk_level_dbm(ctx.fskData);
}

// ---- Bits.

void count_opening_mark(FskData& fsk) {
    const i32 towards_mark = fsk.mark_is_high ? -fsk.rx.discriminator : fsk.rx.discriminator;
    if (fsk.marks_needed > 0)
        fsk.marks_needed = towards_mark > fsk.mark_threshold ? fsk.marks_needed - 1 : fsk_opening_marks;
}

void take_bit(L1Context& ctx, bool bit) {
    FskData& fsk = ctx.fskData;
    FskReceiver& rx = fsk.rx;
    if (fsk.kind == FskKind::caller_id && CallerIDProcessing(ctx, bit)) return;
    if (!rx.carrier) return count_opening_mark(fsk);

    if (fading(fsk)) bit = true;  // clamped to mark, as V.21 and V.23 ask
    rx.ones = bit ? rx.ones + 1 : 0;
    rx.history = rx.history << 1 | bit;
    if (!only_watching(ctx)) UrtRxData(ctx.urt, 1, bit);
    if (fsk.kind == FskKind::fax && !rx.flags_reported) report_fax_flags(ctx);
}

// The low-pass of both lines, newest first, eight taps at a time, or sixteen where the processor has the lanes. The
// sums wrap, as they would one by one.
[[gnu::target("avx2")]] std::pair<i32, i32> wide_low_pass(const i16* i, const i16* q, const FskTaps& taps) {
    __m256i sum_i = _mm256_setzero_si256(), sum_q = _mm256_setzero_si256();
    for (int k = 0; k < fsk_taps; k += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&taps[k]));
        sum_i =
            _mm256_add_epi32(sum_i, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(i + k)), h));
        sum_q =
            _mm256_add_epi32(sum_q, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k)), h));
    }
    const veks::I32x4 halves_i = veks::as<veks::I32x4>(wide::folded(sum_i));
    const veks::I32x4 halves_q = veks::as<veks::I32x4>(wide::folded(sum_q));
    return {veks::sum_of_lanes(halves_i), veks::sum_of_lanes(halves_q)};
}

// Four outputs' sums at once: each register's lanes added across, and the four results in order.
[[gnu::always_inline, gnu::target("avx2")]] inline __m128i added_across(const __m256i (&sums)[4]) {
    return wide::folded(_mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3])));
}

// As fsk_low_passes, four outputs at a time with the taps held in registers, and the rest one by one.
[[gnu::target("avx2")]] void wide_low_passes(const i16* i, const i16* q, int count, const FskTaps& taps, i32* sums_i,
                                             i32* sums_q) {
    constexpr int parts = fsk_taps / 16, together = 4;
    __m256i h[parts];
    for (int t = 0; t < parts; ++t) h[t] = wide::load(&taps[16 * t]);
    int p = 0;
    for (; p + together <= count; p += together) {
        __m256i each_i[together], each_q[together];
        for (int o = 0; o < together; ++o) {
            const int first = count - 1 - (p + o);
            each_i[o] = each_q[o] = _mm256_setzero_si256();
            for (int t = 0; t < parts; ++t) {
                each_i[o] = _mm256_add_epi32(each_i[o], _mm256_madd_epi16(wide::load(&i[first + 16 * t]), h[t]));
                each_q[o] = _mm256_add_epi32(each_q[o], _mm256_madd_epi16(wide::load(&q[first + 16 * t]), h[t]));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums_i[p]), added_across(each_i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums_q[p]), added_across(each_q));
    }
    for (; p < count; ++p) std::tie(sums_i[p], sums_q[p]) = wide_low_pass(&i[count - 1 - p], &q[count - 1 - p], taps);
}

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i each(i32 x) { return _mm256_set1_epi32(x); }
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i high_halves(__m256i x) { return _mm256_srai_epi32(x, 16); }
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i low_halves(__m256i x) {
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i saturated16(__m256i x) {
    return _mm256_max_epi32(_mm256_min_epi32(x, each(0x7FFF)), each(-0x8000));
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i products_q15(__m256i a, __m256i b) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), 15);
}

// Carrier times samples, shifted and wrapped to 16 bits, in the order of the lines: newest first.
[[gnu::always_inline, gnu::target("avx2")]] inline __m128i mixed_newest_first(__m256i carrier, __m256i x,
                                                                              __m128i shift) {
    const __m128i newest_first = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i wrapped = low_halves(_mm256_sra_epi32(_mm256_mullo_epi32(carrier, x), shift));
    return _mm_shuffle_epi8(_mm_packs_epi32(_mm256_castsi256_si128(wrapped), _mm256_extracti128_si256(wrapped, 1)),
                            newest_first);
}

// The block mixed down with the carrier, newest first, eight samples at a time in 256-bit lanes: the carrier's cosine
// and sine are worked out lane by lane as `cossin` works them, each lane's two points of the table taken by one
// gathered load of a pair of entries, and the products wrap to 16 bits as they do one by one.
[[gnu::target("avx2")]] void wide_mix(u16 phase, int step, int shift, std::span<const i16, legacy_block> block,
                                      i16* newest_i, i16* newest_q) {
    constexpr i32 pi_q15 = 102940;
    constexpr int point_shift = 10, half_way = 1 << (point_shift - 1), past_a_point = (1 << point_shift) - 1;
    constexpr int quarter_turn = 16, lanes = 8;
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), each(step));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto* const table = reinterpret_cast<const int*>(cartbl.data());
    for (int k = 0; k < legacy_block; k += lanes) {
        const __m256i rounded =
            _mm256_and_si256(_mm256_add_epi32(each(phase + k * step + half_way), steps), each(0xFFFF));
        const __m256i point = _mm256_srli_epi32(rounded, point_shift);
        const __m256i radians =
            products_q15(_mm256_sub_epi32(_mm256_and_si256(rounded, each(past_a_point)), each(half_way)), each(pi_q15));
        // The sine is the low half of the pair from its point on, the cosine the high half of the pair before its own.
        const __m256i sin = low_halves(_mm256_i32gather_epi32(table, point, 2));
        const __m256i cos =
            high_halves(_mm256_i32gather_epi32(table, _mm256_add_epi32(point, each(quarter_turn - 1)), 2));
        const __m256i carrier_cos = saturated16(_mm256_sub_epi32(cos, products_q15(sin, radians)));
        const __m256i carrier_sin = saturated16(_mm256_add_epi32(sin, products_q15(cos, radians)));
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&block[k])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(newest_i + legacy_block - lanes - k),
                         mixed_newest_first(carrier_cos, x, count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(newest_q + legacy_block - lanes - k),
                         mixed_newest_first(carrier_sin, x, count));
    }
}

// The discriminator is positive for the lower tone. `i` and `q` are the low-pass's sums. Returns the bit that is due,
// or no_bit.
constexpr int no_bit = -1;
int demodulate(SampleState& state, bool mark_is_high, i32 i, i32 q) {
    const i32 last_i = state.i, last_q = state.q;
    FskBbAgc(state, round_shift(i, 15), round_shift(q, 15));
    const i32 turn = (last_i * state.q >> 1) - (last_q * state.i >> 1);
    const bool low_tone = turn > 0, was_low_tone = std::exchange(state.discriminator, turn) > 0;
    // Without a carrier the turns follow the noise: the clock is re-centred through a mask, not a branch.
    const int centred = state.samples_per_bit / 2, turned = -static_cast<int>(low_tone != was_low_tone);
    state.bit_samples = ((centred & turned) | (state.bit_samples & ~turned)) + 1;
    if (state.bit_samples < state.samples_per_bit) return no_bit;
    state.bit_samples = 0;
    return low_tone != mark_is_high;
}

// ---- Fax.

void FaxDetect1650(L1Context& ctx) {
    p1FrontEnd(ctx.front, ctx.l1Block.rx, {.hum = true});
    if (nToneDetect(ctx.fskData.fax_mark, ctx.front.input, 24)) SeqCtrl(ctx.l1Block.rxSeq, SEQ_END_ENTRY);
}

void FaxFskRx(L1Context& ctx) {
    HumFil(ctx.front.hum, ctx.l1Block.rx);
    FskRx(ctx);
}

}  // namespace

constinit const SeqTableEntry FskRxSeqTbl[] = {SEQ_ROW(FskRx, until_moved)};

constinit const SeqTableEntry FskFaxRxSeqTbl[] = {
    SEQ_ROW(RxIdle, 2),
    SEQ_ROW(FaxDetect1650, until_moved),
    SEQ_ROW(FaxFskRx, until_moved),
};

void fsk_mix(u16& phase, int step, int shift, std::span<const i16, legacy_block> block, i16* newest_i, i16* newest_q,
             Lanes lanes) {
    constexpr int n = legacy_block;
    if (lanes == Lanes::wide) {
        wide_mix(phase, step, shift, block, newest_i, newest_q);
        phase = static_cast<u16>(phase + n * step);
        return;
    }
    for (int k = 0; k < n; ++k) {
        phase = static_cast<u16>(phase + step);
        const CosSin carrier = cossin(phase);
        newest_i[n - 1 - k] = wrap16(carrier.cos * block[k] >> shift);
        newest_q[n - 1 - k] = wrap16(carrier.sin * block[k] >> shift);
    }
}

void fsk_low_passes(const i16* i, const i16* q, int count, const FskTaps& taps, i32* sums_i, i32* sums_q, Lanes lanes) {
    if (lanes == Lanes::wide) return wide_low_passes(i, q, count, taps, sums_i, sums_q);
    for (int p = 0; p < count; ++p) {
        sums_i[p] = Fir16x16(&i[count - 1 - p], taps.data(), fsk_taps);
        sums_q[p] = Fir16x16(&q[count - 1 - p], taps.data(), fsk_taps);
    }
}

void FskRxInit(FskData& fsk) {
    const FskRxMode* mode = fsk.rx.mode;
    fsk.rx = {};
    fsk.rx.mode = mode;
    FskAgcInit(fsk.rx);
}

// The block is taken in stages: mixed down, pre-filtered and low-passed whole, since none of that depends on the gain;
// then sample by sample through the gain control, the discriminator and the bit clock. The lines are written in
// working buffers, newest first as the lines hold them with the lines' own samples after the block's, and the lines
// are left as the samples' pushes one by one would leave them.
void FskRx(L1Context& ctx) {
    FskReceiver& rx = ctx.fskData.rx;
    if (!rx.mode) return;
    const FskRxMode& mode = *rx.mode;
    const int shift = only_watching(ctx) ? 16 : 15;  // the high-speed receiver's hum filter has twice the gain of ours
    constexpr int n = legacy_block;
    const std::span<const i16, n> block = ctx.l1Block.rx;

    std::array<i16, n + fsk_taps> mixed_i, mixed_q;
    std::copy_n(rx.mixed.i.data(), fsk_taps, &mixed_i[n]);
    std::copy_n(rx.mixed.q.data(), fsk_taps, &mixed_q[n]);
    fsk_mix(rx.carrier_phase, mode.carrier, shift, block, mixed_i.data(), mixed_q.data());

    // The sample that is dropped is the last of each `skip`, counted from the block's start.
    std::array<bool, n> kept;
    kept.fill(true);
    int count = n;
    for (int k = mode.skip - 1; mode.skip != 0 && k < n; k += mode.skip, --count) kept[k] = false;

    // The low-pass's input: the decimated samples, or the mixed ones.
    std::array<i16, n + fsk_taps> decimated_i, decimated_q;
    const bool decimates = mode.pre_filter != FskPreFilter::none;
    if (decimates) {
        std::copy_n(rx.decimated.i.data(), fsk_taps, &decimated_i[count]);
        std::copy_n(rx.decimated.q.data(), fsk_taps, &decimated_q[count]);
        for (int k = 0, p = count - 1; k < n; ++k) {
            if (!kept[k]) continue;
            decimated_i[p] = pre_filtered(mode.pre_filter, &mixed_i[n - 1 - k]);
            decimated_q[p--] = pre_filtered(mode.pre_filter, &mixed_q[n - 1 - k]);
        }
    }
    // Without decimation every sample is kept, so that in either case the kept samples are the line's newest.
    std::array<i32, n> sums_i, sums_q;
    fsk_low_passes(decimates ? decimated_i.data() : mixed_i.data(), decimates ? decimated_q.data() : mixed_q.data(),
                   count, mode.taps, sums_i.data(), sums_q.data());

    // The energy is checked at the block's first sample and every bit time after it.
    FskData& fsk = ctx.fskData;
    SampleState state = SampleState::of(fsk);
    const auto call_out = [&](auto call) {
        state.write_back(fsk);
        call();
        state = SampleState::of(fsk);
    };
    for (int k = 0, p = 0, to_check = 0; k < n; ++k) {
        if (kept[k]) {
            if (const int bit = demodulate(state, fsk.mark_is_high, sums_i[p], sums_q[p]); bit != no_bit)
                call_out([&] { take_bit(ctx, bit); });
            ++p;
        }
        if (to_check-- == 0) {
            call_out([&] { FskEnergyCheck(ctx); });
            to_check = mode.samples_per_bit - 1;
        }
        FskBbAgcUpdate(state);
    }
    state.write_back(fsk);

    rx.mixed.i.pushed(n, mixed_i.data());
    rx.mixed.q.pushed(n, mixed_q.data());
    if (decimates) {
        rx.decimated.i.pushed(count, decimated_i.data());
        rx.decimated.q.pushed(count, decimated_q.data());
    }
}

int fsk_level_dbm(const FskData& fsk) {
    return fsk.rx.mode->level_at_unit_gain - gain_db(fsk.rx.agc.gain) - fsk.rx_gain_db;
}

void p1RxGainCtl(L1Context& ctx) {
    constexpr i32 weak_signal_gain = 0xAFFFF;
    FskData& fsk = ctx.fskData;
    FskGain& gain = fsk.rx.agc.gain;
    if (scale_by<i32>(gain.mantissa, gain.exponent) > weak_signal_gain) {
        AFEioctl(*ctx.afe, AFEIoctlCode::set_rx_gain, i16{6});
        --gain.exponent;
        ctx.connect.rxGain = fsk.rx_gain_db = AFEgetRxGain(*ctx.afe);
    }
    FskLockAgc(fsk);
}

bool protect_agc(L1Context& ctx) {
    FskAgc& agc = ctx.fskData.rx.agc;
    const bool too_quiet = ctx.connect.rxLevel < -35;
    if (!too_quiet) agc.locked = false;
    if (too_quiet && !agc.locked) agc.lock({.exponent = 3, .mantissa = 0x4000});
    return too_quiet;
}

}  // namespace k41::pump
