// INFO1c, INFO1a and INFOh: what goes into them, and the rows that send and await them. The calling modem says what it
// could receive at every symbol rate; the answering modem then chooses the rate that is best for both directions.
#include <algorithm>

#include "modem/common/duration.h"
#include "modem/datapump/v34/phase2/handlers.h"

namespace k41::pump {
namespace {

constexpr u8 half_duplex_trn_length = 20;  // 35 ms each

// Only 3000 and 3200 have a flag for each carrier, so elsewhere high_carrier is ignored; 3429
// needs both of its flags.
bool allows(const Info0Frame& info, int symbol_rate, bool high_carrier) {
    switch (symbol_rate) {
    case baud_2400: return info.allows_2400;
    case baud_2743: return info.allows_2743;
    case baud_2800: return info.allows_2800;
    case baud_3000: return high_carrier ? info.allows_3000_high : info.allows_3000_low;
    case baud_3200: return high_carrier ? info.allows_3200_high : info.allows_3200_low;
    default: return info.allows_3429 && info.sends_3429;
    }
}

// Whether this end will use a symbol rate at all. In full duplex its far echo canceller must reach back a round trip
// through the sent symbols that it keeps; at 2400, the last resort, an echo beyond them is left in.
bool is_wanted(const Ph2State& ph2, int symbol_rate) {
    if (ph2.only_2400) return symbol_rate == baud_2400;
    if (symbol_rate != baud_2400 && !ph2.half_duplex && !ph2.pcm_phase2() &&
        echo_delay_symbols(ph2, ph2.rtd, symbol_rate) > v34_echo_ring_symbols)
        return false;
    return !(ph2.decision.steep_slope && symbol_rate >= baud_3200);
}

ProbingResult probed(const Ph2State& ph2, int symbol_rate, bool high_carrier) {
    // At 3429 the high carrier reads bands[11], the spare entry after the eleven real bands, so
    // the index stays in range.
    const BandVerdict& verdict = ph2.decision.verdict(symbol_rate, high_carrier);
    return {high_carrier, verdict.preemphasis, verdict.max_rate};
}

PowerReduction power_reduction(const Ph2State& ph2) {
    if (!ph2.local.power_reduction) return {};
    const int wanted = ph2.straps.options >> 8 & 15;
    // The request is split into two fields of at most 7, minimum first: 10 gives 7 and 3, and 15
    // gives 7 and 7, since the remaining 8 is cut.
    int minimum = std::min(wanted, 7), additional = std::min(wanted - minimum, 7);
    if (!(ph2.straps.features & Ph2Straps::ignore_power_drop)) {
        minimum = std::min(minimum, ph2.decision.power_drop & 7);
        additional = std::min(additional, ph2.decision.power_drop >> 3);
    }
    return {static_cast<u8>(minimum), static_cast<u8>(additional)};
}

template <class Frame>
void fill_measurements(const Ph2State& ph2, Frame& frame) {
    frame.power = power_reduction(ph2);
    frame.md_length = static_cast<u8>(ph2.pcm_phase2() ? 0 : getMDLength(ph2.rtd, ph2.calling));
    frame.frequency_offset = sat16(ChAn_GetFrequencyOffset(ph2.analyser));
}

// What this end can receive at a symbol rate at which the far end can receive too.
ProbingResult receivable(const Ph2State& ph2, int symbol_rate, bool high_carrier) {
    ProbingResult result = probed(ph2, symbol_rate, high_carrier);
    // A zero in INFO1c vetoes the symbol rate for both directions, because best_symbol_rate needs
    // one that serves both.
    if (ph2.info1c.rates[symbol_rate].max_rate == 0) result.max_rate = 0;
    return result;
}

// A tie goes to the high carrier, whereas FillInfo1c gives it to the low one.
bool high_carrier_is_as_good(const Ph2State& ph2, int symbol_rate) {
    return receivable(ph2, symbol_rate, true).max_rate >= receivable(ph2, symbol_rate, false).max_rate;
}

// The lowest symbol rate of those at which the slower direction is fastest.
int best_symbol_rate(const Ph2State& ph2) {
    int best = baud_2400, best_rate = 0;
    for (int s = 0; s < v34_symbol_rates; ++s) {
        // Both carriers must be allowed, because the choice between them is made afterwards and
        // may fall on either.
        if (!is_wanted(ph2, s) || !allows(ph2.local, s, false) || !allows(ph2.local, s, true)) continue;
        const int rate =
            std::min(ph2.info1c.rates[s].max_rate, receivable(ph2, s, high_carrier_is_as_good(ph2, s)).max_rate);
        // If the two directions carry 9 and 7 at 3000, and 8 and 7 at 3200, both symbol rates
        // score 7; a later one must be strictly better, so 3000 stays. If nothing scores above 0,
        // 2400 is left.
        if (rate > best_rate) best = s, best_rate = rate;
    }
    return best;
}

// No INFO1 has come in time: ask for it again, and the second time start over.
bool starts_recovery(Ph2State& ph2) {
    if (!timed_out(ph2)) return false;
    // accept clears `recovering`, so a later loss gets a second chance of its own.
    if (ph2.recovering) {
        retrain_in_phase2(ph2);
    } else {
        begin_recovery(ph2);
        jump(ph2, Ph2Sequence::info1_again);
    }
    return true;
}

template <class Frame>
void accept(Ph2State& ph2, Frame& frame, const std::optional<Frame>& received) {
    // A frame that fails its checks changes nothing: the row goes on waiting, and the timer
    // decides.
    if (!received) return;
    frame = *received;
    ph2.recovering = false;
    next_row(ph2);
}

}  // namespace

void FillInfo1c(Ph2State& ph2) {
    fill_measurements(ph2, ph2.info1c);
    for (int s = 0; s < v34_symbol_rates; ++s) {
        const auto offer = [&](bool high_carrier) {
            ProbingResult result = probed(ph2, s, high_carrier);
            // A forbidden band keeps its carrier and filter but offers rate 0, which the answering
            // modem takes as a refusal.
            if (!is_wanted(ph2, s) || !allows(ph2.local, s, high_carrier) || !allows(ph2.remote, s, high_carrier))
                result.max_rate = 0;
            return result;
        };
        // The high carrier is taken only if it is strictly faster: offers of 8 and 8 give the low
        // one, 9 and 8 the high one.
        ph2.info1c.rates[s] = offer(offer(true).max_rate > offer(false).max_rate);
    }
}

void FillInfo1a(Ph2State& ph2) {
    Info1aFrame& info = ph2.info1a;
    fill_measurements(ph2, info);
    const int s = ph2.pcm_phase2() ? baud_3200 : best_symbol_rate(ph2);
    // At 2400 the two directions never share a carrier.
    const bool high_carrier = s == baud_2400 ? !ph2.info1c.rates[s].high_carrier : high_carrier_is_as_good(ph2, s);
    info.result = receivable(ph2, s, high_carrier);
    info.symbol_rate_call_to_answer = static_cast<u8>(s);
    info.symbol_rate_answer_to_call = static_cast<u8>(ph2.pcm_phase2() ? baud_pcm : s);
}

void FillInfoH(Ph2State& ph2) {
    ph2.info1a = {};
    // In INFOh this field holds units of training, so 20 asks for 20 * 35 = 700 ms.
    ph2.info1a.md_length = half_duplex_trn_length;
    ph2.info1a.symbol_rate_answer_to_call = baud_3429;
}

void Send_Info1c(Ph2State& ph2) {
    FillInfo1c(ph2);
    tx_StartInfo(ph2.tx, pack_info1c(ph2.info1c));
}

void Send_Info1a(Ph2State& ph2) {
    if (ph2.info1c.upstream_pcm && ph2.upstream_pcm) {
        if (!ph2.decision.steep_slope) return tx_StartInfo(ph2.tx, pack_info1a_v92());
        // A steep line rules out PCM upstream. Clearing the flag and noting the retrain type makes
        // this hold beyond the present frame, and the code goes on to an ordinary INFO1a.
        ph2.upstream_pcm = false;
        ph2.retrain_type = RetrainType::no_upstream_pcm;
    }
    FillInfo1a(ph2);
    const Info1aFrame& info = ph2.info1a;
    tx_StartInfo(ph2.tx, ph2.pcm_phase2()
                             ? pack_info1a_v90(0, false, info.symbol_rate_call_to_answer, info.frequency_offset)
                             : pack_info1a(info));
}

void Send_Info1a_ShortPhase2(Ph2State& ph2) {
    // Nothing here comes from the analyser or from INFO1c: the values are those kept in `result`,
    // including the peer's PCM upstream, which Wait_Info1c stores.
    const Ph2Result& last = *ph2.result;
    const Ph2Direction& up = last.from_answer;
    tx_StartInfo(ph2.tx, ph2.upstream_pcm && last.peer_upstream_pcm
                             ? pack_info1a_v92()
                             : pack_info1a_v90(up.md_length, up.high_carrier, up.symbol_rate, last.frequency_offset));
}

void Send_InfoH(Ph2State& ph2) {
    FillInfoH(ph2);
    tx_StartInfo(ph2.tx, pack_infoh(ph2.info1a));
}

void Wait_Info1c_Done(Ph2State& ph2) {
    if (!tx_GetEvent(ph2.tx)) return;
    // The time starts when INFO1c has gone out, and includes a round trip because the answer
    // cannot arrive sooner.
    ph2.timer = ph2.rtd + (700_ms).at(phase2_sample_rate);
    next_row(ph2);
}

void Wait_Info1a_Done(Ph2State& ph2) {
    if (tx_GetEvent(ph2.tx)) next_row(ph2);
}

void Init_Info1a_Recv(Ph2State& ph2) { dpsk_SetInfoLength(ph2.rx, info_length::info1a); }
void Init_Info1c_Recv(Ph2State& ph2) { dpsk_SetInfoLength(ph2.rx, info_length::info1c); }
void Init_InfoH_Recv(Ph2State& ph2) { dpsk_SetInfoLength(ph2.rx, info_length::infoh); }

void Wait_Info1a(Ph2State& ph2) {
    if (starts_recovery(ph2)) return;
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (event == DpskEvent::frame) accept(ph2, ph2.info1a, unpack_info1a(ph2.rx.frame));
    // A tone before recovery is ignored and left to the timer; during recovery it is taken to mean
    // that the far end has gone back to its tones.
    if (event == DpskEvent::tone && ph2.recovering) retrain_in_phase2(ph2);
}

void Wait_Info1c(Ph2State& ph2) {
    if (starts_recovery(ph2)) return;
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (event == DpskEvent::tone) retrain_in_phase2(ph2);
    if (event != DpskEvent::frame) return;
    // The carrier bit of 3429 is read as PCM upstream only when both INFO0 frames offered it.
    accept(ph2, ph2.info1c, unpack_info1c(ph2.rx.frame, ph2.local.upstream_pcm && ph2.remote.upstream_pcm));
    ph2.result->peer_upstream_pcm = ph2.info1c.upstream_pcm;
}

void Wait_InfoH(Ph2State& ph2) {
    // INFOh is not asked for again: the first time-out starts phase 2 over.
    if (timed_out(ph2)) return retrain_in_phase2(ph2);
    if (heard(ph2, DpskEvent::frame)) accept(ph2, ph2.info1a, unpack_infoh(ph2.rx.frame));
}

void Wait_Infomarks(Ph2State& ph2) {
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (event == DpskEvent::marks) return next_row(ph2);
    if (event == DpskEvent::tone || timed_out(ph2)) retrain_in_phase2(ph2);
}

}  // namespace k41::pump
