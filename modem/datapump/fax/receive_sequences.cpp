// The fax receiver's way through a burst, one row's run for each symbol: wait for a signal, settle the gain, recognise
// the alternation and its end, train, and take data until the signal goes. Any row may send it back to the first.
#include <memory>

#include "modem/datapump/fax/angle.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump::fax {
namespace {

// The rows that are jumped to; they are the same in every table.
namespace row {
enum { silence, settle };
}

// ---- The loops' gains, from coarse to fine.

struct Schedule {
    std::array<LoopGains, 4> training;
    LoopGains data;
    // The mark rows before the data learn as the data rows do, but for the jitter canceller's shift, which they may
    // leave as the training had it.
    int mark_jitter_shift = 0;
};

// clang-format off
//      equaliser  second pass  phase  frequency  gain  jitter  shift  timing shifts
constexpr Schedule v27_schedule{{{
        { 6144,    true,       0x4000, 0x2000,      0,      0,      0,  {}},
        { 4096,    true,       0x4000, 0x1400,      0,      0,      0,  {5, 10}},
        { 2048,    true,       0x3000, 0x1800,    128, 0x1000,      0,  {5, 10}},
        { 1024,    true,       0x2000, 0x0800,    256, 0x1000,      0,  {6, 11}}}},
        {  128,    false,      0x0400,     16,    256, 0x1000,      3,  {7, 18}}};
// V.29's training is short, and its equaliser starts from nothing. Over a line that loses 12 dB more at 3 kHz than at
// 1 kHz, the top of the band is learnt slowest: at a step of 12288 through the first three segments, the first few
// hundred data symbols still came out up to 45 degrees off, and one 4800 bit/s burst in three had an error. So the
// middle two segments, by when the taps have found their main part, learn with a step five thirds as large: the first
// segment's, raised as well, made the training lose bursts to a click at the end of the alternation. The last segment,
// at 8192 from its start, still left the top of the band short of learnt: most 9600 bit/s bursts of 100 kbit over that
// slope had a wrong symbol, nearly always among the first thousand. It keeps 12288 to its end: its last 64 symbols,
// settled at 8192, cost more wrong bits over the sloped and band-limited lines than they saved anywhere.
// From the marks on, the timing loop pulls half as hard, and its integral an eighth: the instant it follows is
// measured from the taps at the band's edges, and over a band cut off near 3.3 kHz and sloped 12 dB, the upper edge
// comes out so faint that the measure is mostly noise. At 7 and 15, each step it took was a new channel for the
// equaliser to learn at its data step, and the errors of the first second of data wandered with it: 9600 bit/s
// bursts made a wrong symbol in every few hundred where spandsp's receiver, on the same samples, made fewer.
constexpr Schedule v29_schedule{{{
        {12288,    true,       0x4000, 0x2000,      0,      0,      0,  {}},
        {20480,    true,       0x4000, 0x1400,      0,      0,      0,  {5, 13}},
        {20480,    true,       0x3000, 0x1800,    128, 0x1000,      0,  {5, 13}},
        {12288,    true,       0x2000, 0x0800,    256, 0x1000,      0,  {5, 13}}}},
        { 1536,    false,      0x0400,     16,    256, 0x1000,      3,  {8, 18}}};
constexpr Schedule v17_long_schedule{{{
        { 6144,    true,       0x4000, 0x2000,      0,      0,      0,  {}},
        { 6144,    true,       0x4000, 0x1400,      0,      0,      0,  {5, 11}},
        { 6144,    true,       0x3000, 0x1800,    128, 0x1000,      0,  {6, 12}},
        { 4096,    true,       0x2000, 0x0800,    128, 0x1000,      0,  {7, 14}}}},
        {  128,    false,      0x0400,     16,    128, 0x1000,      3,  {8, 20}},
        3};
constexpr Schedule v17_short_schedule{{{
        { 4096,    true,       0x0C00,     32,   1024,      0,      0,  {6, 12}},
        { 4096,    true,       0x0800,     16,    512,      0,      0,  {6, 12}},
        { 4096,    true,       0x0800,     16,    256,      0,      0,  {7, 14}},
        { 4096,    true,       0x0800,     16,    128,      0,      0,  {7, 14}}}},
        {  128,    false,      0x0400,     16,    128, 0x1000,      4,  {8, 20}},
        4};
// clang-format on

const Schedule& schedule_of(const L1Context& ctx) {
    switch (ctx.faxParams.faxModulation) {
    case FaxModulation::v27ter: return v27_schedule;
    case FaxModulation::v29: return v29_schedule;
    case FaxModulation::v17_short: return v17_short_schedule;
    default: return v17_long_schedule;
    }
}

// ---- Moving through the table.

bool is_last_run(const FaxReceiver& rx) { return rx.seq.count == 1; }
void run_longer(FaxReceiver& rx) { SeqCtrl(rx.seq, SEQ_SET_COUNT, rx.seq.count + 1); }
void fall_back(FaxReceiver& rx) { SeqCtrl(rx.seq, SEQ_ENTER_NEXT_RUN, row::silence); }

void go_back(FaxReceiver& rx, int row, int runs) {
    SeqCtrl(rx.seq, SEQ_GOTO_NOW, rx.seq.table, row);
    SeqCtrl(rx.seq, SEQ_SET_COUNT, runs);  // this run is the first of them
}

// ---- Level checks.

bool has_no_energy(const FaxReceiver& rx) { return rx.agc.edet < FaxAgc::energy_floor; }

void AgcErgLevelOn(FaxReceiver& rx) {
    if (rx.faded || has_no_energy(rx) || rx.level_dbm < -49) fall_back(rx);
}

void AgcErgLevelOff(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    if (!rx.faded && rx.level_dbm >= -47) return;
    fall_back(rx);
    LY2FaxCdDropped(ctx);
}

// A signal louder than the gain was set for stays so; a click is loud for no longer than the matched filter spreads
// it.
constexpr int longest_click = 8;  // symbols

// A click is loud against a gain that was set for the alternation. The burst's own opening is as loud and as short
// when the gain was set for the quieter line before it, and is no click: the gain must settle again, or the rows
// would run on from what the opening spoilt, and reach the start of the training too early to wait for it.
constexpr int settled_before_a_click = 4;  // symbols

// How long a click stays in the lines' windows after its last loud symbol: the windows' half-symbol samples, and the
// symbol before them that the lines' two-symbol sums take in. The recent window is the first to clear.
constexpr int recent_window_symbols = 16 / 2 + 2;
constexpr int window_symbols(Family family) { return (family == Family::v27ter ? 32 : 48) / 2 + 2; }

bool click_in_windows(const FaxReceiver& rx) { return rx.click_symbols > 0; }
bool click_in_recent_window(const L1Context& ctx) {
    return ctx.fax.rx.click_symbols > window_symbols(ctx.fax.scheme->family) - recent_window_symbols;
}

// A click that comes before the gain is known to stand on the alternation cannot be told from the signal, and the
// gain follows it down. The alternation then comes out far too faint, and the gain, climbing back by steps no larger
// than itself, takes longer than V.27ter's alternation lasts. A run of loud symbols as short as a click, over a gain
// that had stood at its target, which leaves the output far below the target a few symbols on, was a click: the gain
// goes back to where it stood before it, and the windows hold the click from then on. A burst's opening, met by a
// gain set for the line's noise, leaves the output near the target, and a louder signal stays loud.
constexpr int longest_unseen_click = 3;  // loud symbols
constexpr int unseen_click_judged = 6;   // symbols after its start
constexpr i32 far_below_the_target = FaxAgc::target / 4;

void judge_loud_run(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    auto& run = rx.loud_run;
    if (!run.pending) return;
    ++run.symbols;
    if (rx.loud_symbols > longest_unseen_click || run.symbols > unseen_click_judged) {
        run.pending = false;
    } else if (rx.loud_symbols == 0 && rx.agc.agcErg < far_below_the_target) {
        run.pending = false;
        rx.agc.gain = run.before.gain;
        rx.agc.exponent = run.before.exponent;
        rx.agc.speed = run.before.speed;
        rx.click_symbols = std::max(window_symbols(ctx.fax.scheme->family) - run.symbols, 1);
    }
}

void CheckAgcEdet(FaxReceiver& rx) {
    AgcErgLevelOn(rx);
    if (rx.agc.agcErg > FaxAgc::overload && !click_in_windows(rx)) go_back(rx, row::settle, 8);
}

// Once the start of the training is awaited, a symbol loud enough for an overload is a click. But once a line of
// V.29's alternation has fallen, the training may have begun, and over a line that cuts the top of the band off, its
// symbols come out of the gain up to three times as loud as the target, one at a time. A click as loud spreads over
// more than one symbol: there, only a pair of loud symbols, one of them loud enough for an overload, is taken for one.
bool overloads(const L1Context& ctx) {
    const FaxReceiver& rx = ctx.fax.rx;
    constexpr i32 loud = 2 * FaxAgc::target;
    if (ctx.fax.scheme->family != Family::v29 || !rx.burst.alternation.any_line_fallen())
        return rx.agc.agcErg > FaxAgc::overload;
    return std::max(rx.agc.agcErg, rx.last_agc_erg) > FaxAgc::overload &&
           std::min(rx.agc.agcErg, rx.last_agc_erg) > loud;
}

// Once a symbol, before the lines' windows take it in. A click fills them with what is not the alternation for as
// long as it stays there, and the alternation would be lost for it by the time they are clear: meanwhile the
// alternation's checks are not believed to have failed, and the lines' trackers hold. The gain does not follow a
// click either, or the alternation would come out of it too faint to be believed. Once the start of the training is
// awaited, a loud symbol may be its opening, which comes out of the line up to two and a half times as loud as the
// gain's target: only a louder one is taken for a click there.
void notice_click(L1Context& ctx, bool training_awaited) {
    FaxReceiver& rx = ctx.fax.rx;
    constexpr i32 loud = 2 * FaxAgc::target;  // enough to spoil the lines
    // A settled alternation's symbols come out at the target within a few per cent: one a quarter louder is not its.
    constexpr i32 above_a_settled_symbol = 5 * FaxAgc::target / 4;
    // A fainter click spoils the lines without making any symbol loud: over a settled alternation, a pair of symbols a
    // quarter as loud again as the gain's target is taken for one. Once V.27ter's start is awaited, only a pair that
    // are both loud is: the training's opening is louder than the alternation, but not for two symbols at twice the
    // target; and a click that is, and yet not loud enough for an overload, would raise the lines' peaks so far that
    // they never seemed to fall. Once V.29's start is awaited, such a symbol only holds the gain (below).
    const Family family = ctx.fax.scheme->family;
    const bool faint_clicks_spoil = family == Family::v27ter || (family == Family::v29 && !training_awaited);
    const bool loud_pair = faint_clicks_spoil && rx.settled_symbols >= settled_before_a_click &&
                           (training_awaited ? rx.agc.agcErg > loud && rx.last_agc_erg > loud
                                             : rx.agc.agcErg + rx.last_agc_erg > 2 * above_a_settled_symbol);
    if (rx.click_symbols > 0) --rx.click_symbols;
    // Until a line falls, V.29's start is awaited over the alternation that the gain has settled on, whose pairs of
    // symbols come out at the target within a few per cent. A pair a quarter louder again is the line's fault, even
    // one too faint to be taken for a click, and the gain holds for it: else a long, low click near the end of the
    // alternation takes the gain down, where it is frozen for the training and the data. It is the pair that is
    // judged: a line may leave the alternation's two points far apart in level, and were the louder one's step taken
    // back each time while the fainter one's stood, the gain would climb well past the target before the start.
    // Held so, V.17 does worse over a badly distorted line, and V.27ter under a click at its reversal.
    if (ctx.fax.scheme->family == Family::v29 && training_awaited && !rx.burst.alternation.any_line_fallen() &&
        rx.agc.agcErg + rx.last_agc_erg > 2 * above_a_settled_symbol)
        rx.agc.take_back();
    if (rx.agc.agcErg > loud || loud_pair) {
        const bool goes_on = ++rx.loud_symbols > 1 && click_in_windows(rx);
        const bool begins = loud_pair || (rx.settled_symbols >= settled_before_a_click &&
                                          (training_awaited ? overloads(ctx) : rx.agc.agcErg > loud));
        if (rx.loud_symbols <= longest_click && (goes_on || begins)) {
            rx.click_symbols = window_symbols(ctx.fax.scheme->family);
            rx.agc.take_back();
        } else if (rx.loud_symbols > longest_click) {
            rx.click_symbols = 0;  // too long for a click
        } else if (rx.loud_symbols == 1 && rx.steady_symbols >= settled_before_a_click && !click_in_windows(rx)) {
            rx.loud_run = {.pending = true, .symbols = 0, .before = rx.agc};
            rx.loud_run.before.take_back();
        }
        rx.steady_symbols = 0;
    } else {
        rx.loud_symbols = 0;
        const bool steady = rx.last_agc_erg <= loud && rx.agc.agcErg + rx.last_agc_erg >= FaxAgc::target;
        rx.steady_symbols = steady ? rx.steady_symbols + 1 : 0;
        // While a click is in the windows, the lines say nothing of the gain. The alternation's two points may come
        // out of the line at different levels: the gain has reached its target over the pair, and made neither of
        // them loud. Once the start is awaited, the alternation may have given way to the training pattern, which
        // the gain suits as well: a click just after the reversal is still one.
        if (!click_in_windows(rx)) {
            const bool settled = rx.last_agc_erg <= loud && rx.agc.agcErg + rx.last_agc_erg >= FaxAgc::target &&
                                 (training_awaited || rx.burst.alternation.AltCheck1());
            rx.settled_symbols = settled ? rx.settled_symbols + 1 : 0;
        }
    }
    judge_loud_run(ctx);
    rx.last_agc_erg = rx.agc.agcErg;
}

// The lines of the windows that end with this symbol. Until the start is awaited, a click in the recent window leaves
// them as they stood; after, the lines must be seen to fall, and the start detection judges what fell under it.
void detect_alternation(L1Context& ctx, bool training_awaited = false) {
    notice_click(ctx, training_awaited);
    using enum AlternationDetector::Spoilt;
    FaxReceiver& rx = ctx.fax.rx;
    rx.burst.alternation.AltDetect(rx.line, ctx.fax.scheme->family,
                                   click_in_recent_window(ctx) ? (training_awaited ? both : held)
                                   : click_in_windows(rx)      ? earlier
                                                               : none);
}

// ---- Finding the alternation.

void hurry_agc(L1Context& ctx) {
    FaxAgc& agc = ctx.fax.rx.agc;
    agc.speed = ctx.fax.scheme->family == Family::v27ter ? 0x30000000 : 0x20000000;
    agc.speed_decay = 5;
}

// Until the training, nothing is equalised and no loop moves.
void DoNoEqualizer(FaxReceiver& rx) {
    rx.burst.equalising = false;
    rx.burst.loop.gains = {};
}

void RxSilence(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    if (rx.burst.equalising) {
        DoBkTrk(ctx, true);
        if (rx.burst.enable_rx_uart) report_status(ctx, PumpStatus::idle, false);
        std::construct_at(&rx.burst);
    }
    DoNoEqualizer(rx);
    rx.clear_delay = true;
    rx.loud_symbols = rx.settled_symbols = rx.steady_symbols = rx.click_symbols = rx.last_agc_erg = 0;
    rx.loud_run.pending = false;
    rx.burst.alternation.stop_tracking();
    rx.burst.alternation.ClearFft();
    hurry_agc(ctx);
    if (has_no_energy(rx)) go_back(rx, row::silence, 3);
}

// What the wait rows share. The lines' gains are quick to follow, and their phases wait.
void RxWait(L1Context& ctx) {
    constexpr i32 line_agc_speed = 4096;
    FaxReceiver& rx = ctx.fax.rx;
    AlternationDetector& alternation = rx.burst.alternation;
    rx.clear_delay = false;
    DoNoEqualizer(rx);
    alternation.stop_tracking();
    alternation.set_speeds(line_agc_speed, 0);
    detect_alternation(ctx);
    if (is_last_run(rx)) alternation.ClearFft();
}

void RxWait0(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    RxWait(ctx);
    hurry_agc(ctx);
    if (rx.agc.agcErg > FaxAgc::overload) run_longer(rx);
    if (has_no_energy(rx)) fall_back(rx);
    // What was measured while the gain was on its way says nothing, nor does the block that it was measured in: a
    // click here, which cannot yet be told from the signal, takes the gain far down for a while.
    rx.gain_on_its_way = true;
    rx.faded = false;
    rx.level_dbm = 0;
}

// The receiver waits here through noise, and through the tone that may open a burst.
void RxWait1(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.burst.alternation.ClearMaxFftOuts();
    RxWait(ctx);
    rx.burst.timing_sum = rx.burst.carrier_sum = {};
    // A click says nothing of the alternation, and the row runs on through it: the lines' gains are started next,
    // from the lines as they stood before it.
    if (!click_in_windows(rx) && !rx.burst.alternation.AltCheck1()) run_longer(rx);
    CheckAgcEdet(rx);
}

void step_back(FaxReceiver& rx, int runs) {
    go_back(rx, rx.seq.position - 1, runs);
    rx.agc.speed = std::min(rx.agc.speed + rx.agc.speed / 4, 0x20000000);
}

// Three runs start the lines' trackers: the alternation is checked, then each line's gain is set from its magnitude,
// then its phase from its angle.
void RxAlt0(L1Context& ctx) {
    // V.27ter's reversals leave the carrier's line faint: one that needs less gain than this is something else.
    constexpr i32 least_v27_carrier_gain = 0x4000;
    FaxReceiver& rx = ctx.fax.rx;
    AlternationDetector& alternation = rx.burst.alternation;
    detect_alternation(ctx);
    const bool click = click_in_windows(rx);
    switch (rx.seq.count) {
    case 3:
        if (!alternation.AltCheck1() && !click) step_back(rx, 3);
        alternation.stop_tracking();
        alternation.ClearMaxFftOuts();
        break;
    case 2:
        if (alternation.start_line_gains() < least_v27_carrier_gain && ctx.fax.scheme->family == Family::v27ter &&
            !click)
            go_back(rx, rx.seq.position - 1, 8);
        break;
    case 1: alternation.start_line_phases(); break;
    }
    CheckAgcEdet(rx);
}

// The lines hold the energy and stand where they were; else a row back, with a faster gain.
void check_alternation(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    const Family family = ctx.fax.scheme->family;
    detect_alternation(ctx);
    if (click_in_windows(rx))
        return;
    else if (!rx.burst.alternation.AltCheck1())
        step_back(rx, 3);
    else if (!rx.burst.alternation.AltCheck2(family))
        step_back(rx, 8);
}

void RxAlt1(L1Context& ctx) {
    constexpr i32 line_tracker_speed = 0x4000;
    check_alternation(ctx);
    ctx.fax.rx.burst.alternation.set_tracker_speed(line_tracker_speed);
    CheckAgcEdet(ctx.fax.rx);
}

void RxAlt2(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    DoNoEqualizer(rx);
    rx.agc.speed_decay = 7;
    rx.burst.alternation.restart_start_detection();
    rx.burst.alternation.AltSlowdown(ctx.fax.scheme->family);
    check_alternation(ctx);
    if (!click_in_recent_window(ctx)) rx.burst.alternation.DoMaxes(1);
    CheckAgcEdet(rx);
}

// ---- Training from nothing.

void StartDetect(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    AlternationDetector& alternation = rx.burst.alternation;
    const Family family = ctx.fax.scheme->family;
    DoNoEqualizer(rx);
    alternation.AltSlowdown(family);
    detect_alternation(ctx, true);
    // A click in the recent window would be taken for the lines' fall.
    const bool click = click_in_recent_window(ctx);
    if (!click) alternation.DoMaxes(2);
    if (alternation.Strtdet(family, click))
        SeqCtrl(rx.seq, SEQ_END_ENTRY);
    else if (is_last_run(rx))
        fall_back(rx);  // no training alternates for so long
    AgcErgLevelOn(rx);
}

Iq next_reference(L1Context& ctx) { return ctx.fax.rx.burst.code.next_training_point(*ctx.fax.scheme) * receive_scale; }

void RxEqClr(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.agc.speed = 0;
    rx.burst.equalising = true;
    rx.burst.code.start_training(*ctx.fax.scheme);
    next_reference(ctx);
}

// The gain is frozen from the training on, and a click comes out of it far louder than any symbol. It teaches the
// loops nothing of the line, and while it is in the equaliser's line the errors are its own: learnt from, they throw
// the taps and the timing so far that the rest of the training cannot bring them back. Nothing learns until it has
// passed. Over a band cut short, V.29's training symbols come out of the gain now and then loud enough for an
// overload, one at a time, so there a click is a pair of loud symbols, one of them that loud. V.27ter's points all lie
// on one circle: on the default line its training symbols come out at about 1.6 times the target at most, and over a
// badly distorted one at 2.1 times, never two in a row at twice it. There a click some 13 dB over the signal came out
// at 2.9-3 times the target beside a symbol just short of twice it, and one of 10 dB as three symbols at 2-2.4 times;
// learnt from, either left the taps and the timing so far out that the data went wrong, at 2400 bit/s only half a
// second on. So one symbol two and a half times the target, or a pair of them twice it, is a click. V.17's points lie
// on one circle too, and how far its symbols stray from their mean level is the line's doing: over a clean line by
// about a fifth of the target, no pair past three times it in sum; over a distorted one by two fifths, pairs up to five
// times it. A pair as loud as V.29's click is one; and once the training has shown how far its own symbols stray, a
// pair that strays much further is one too, even one too faint to overload the gain. Learnt from, such a click late in
// the long training or in the rate signal left the timing and the jitter canceller so far out that the data at 14400
// bit/s lost a bit in ten, or the whole burst. V.29's marks and data learn from the symbols decided, at a step far
// smaller than the training's, but a click 15-18 dB over the signal among the marks or the first data symbols comes
// out of the gain at its ceiling for three or four symbols, and learnt from, it left the equaliser's output wandering
// far off the constellation for good: the burst was lost. There it is held for as V.29's training holds for it.
void hold_through_clicks(L1Context& ctx) {
    constexpr i32 loud = 2 * FaxAgc::target, louder_than_v27_training = 5 * FaxAgc::target / 2;
    constexpr int strays_of_a_click = 10;  // in the pair's sum, beyond the symbols' mean
    constexpr int averaged = 7;            // shift: over about a hundred symbols
    constexpr int known_after = 256;       // symbols: the short training has too few to tell
    FaxReceiver& rx = ctx.fax.rx;
    const Family family = ctx.fax.scheme->family;
    const i32 louder = std::max(rx.agc.agcErg, rx.last_agc_erg), quieter = std::min(rx.agc.agcErg, rx.last_agc_erg);
    rx.last_agc_erg = rx.agc.agcErg;
    SymbolLevels& levels = rx.burst.training_levels;
    const bool faint_v17_click = family == Family::v17 && levels.symbols >= known_after &&
                                 louder + quieter > 2 * levels.mean + strays_of_a_click * levels.stray;
    const bool click = family == Family::v27ter ? louder > louder_than_v27_training || quieter > loud
                                                : (louder > FaxAgc::overload && quieter > loud) || faint_v17_click;
    if (click) rx.burst.click_in_line = equaliser_length / 2 + 1;
    if (rx.burst.click_in_line > 0) {
        --rx.burst.click_in_line;
        rx.burst.loop.gains = {};
    } else if (family == Family::v17) {
        levels.mean += (rx.agc.agcErg - levels.mean) >> averaged;
        levels.stray += (abs_sat(rx.agc.agcErg - levels.mean) - levels.stray) >> averaged;
        ++levels.symbols;
    }
}

// A fainter click, 10 dB over V.29's signal late in its training, comes out of the frozen gain no louder than the
// training's own symbols do over some lines, and is not held for. But learnt from while it crosses the equaliser's
// line, it leaves the training's error far above where it stood once it reaches the main taps, and the rest of the
// training short of bringing it back: the data then open with wrong symbols. Past the first segment, an error many
// times the training's recent mean is such a click, and nothing more is learnt while it stays in the line. A line's
// own errors change more slowly than that.
void hold_for_outlying_error(L1Context& ctx, int stage, Iq reference) {
    constexpr int outlying = 6;  // times the mean
    Burst& burst = ctx.fax.rx.burst;
    if (ctx.fax.scheme->family != Family::v29) return;
    const i32 error = rough_length(burst.loop.point() - reference);
    if (stage > 0 && burst.click_in_line == 0 && error > outlying * burst.training_error) {
        burst.click_in_line = equaliser_length / 2 + 1;
        burst.loop.gains = {};
    }
    if (burst.click_in_line == 0) burst.training_error += (error - burst.training_error) >> 4;
}

// `still`: the loops learn nothing from this symbol, and only the timing loop and the jitter canceller's prediction
// run on, as the long training's last two symbols have them.
Iq train(L1Context& ctx, int stage, bool still = false) {
    FaxReceiver& rx = ctx.fax.rx;
    const Iq reference = next_reference(ctx);
    LoopGains& gains = rx.burst.loop.gains;
    gains = schedule_of(ctx).training[stage];
    if (still) gains = {.timing_shifts = gains.timing_shifts};
    hold_through_clicks(ctx);
    hold_for_outlying_error(ctx, stage, reference);
    rx.burst.loop.adapt(rx.line, reference);
    AgcErgLevelOff(ctx);
    return reference;
}

// The V.17 long training also teaches the channel estimator, for the short trainings after it; it learns only while
// the equaliser does, so that neither the training's still last symbols nor a click held for teach it.
void train_estimator(L1Context& ctx, Iq reference, bool learn = true) {
    FaxReceiver& rx = ctx.fax.rx;
    if (ctx.fax.scheme->family == Family::v17)
        rx.burst.estimator.DoFech(reference, rx.line, rx.burst.loop.carrier(),
                                  learn && rx.burst.loop.gains.equaliser != 0);
}

void RxPrs0(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    if (is_last_run(rx)) rx.burst.loop.seed_tracking_vector();
    rx.burst.estimator.step = 0x60000000;
    train_estimator(ctx, train(ctx, 0));
}

void RxPrs1(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.burst.loop.relax_tracking_vector();
    rx.burst.estimator.step = 0x30000000;
    train_estimator(ctx, train(ctx, 1));
}

void RxPrs2(L1Context& ctx) { train_estimator(ctx, train(ctx, 2)); }

// Every sixteenth symbol the estimator only takes the symbol sent; in the last two the loops hold still.
void RxPrs3(L1Context& ctx) {
    const int left = ctx.fax.rx.seq.count;
    train_estimator(ctx, train(ctx, 3, left <= 2), left % 16 != 0);
}

// The loops learn from the rate's symbols as in the last segment: held still through these 64 symbols as well, they
// left V.17 at 12000 and 14400 bit/s over the worst voice-grade line with more errors, and a burst lost.
void RxRateV17(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    if (is_last_run(rx))
        ctx.fax.store = {rx.burst.loop.learnt, rx.burst.estimator.AltRefDft(*ctx.fax.scheme).timing_vector()};
    rx.burst.loop.gains = schedule_of(ctx).training[3];
    hold_through_clicks(ctx);
    V17RateDetector(ctx);
    AgcErgLevelOff(ctx);
}

// ---- The V.17 short training: the stored equaliser fits again once timing, phase and gain are as they were.

void RxAltS1(L1Context& ctx) {
    ctx.fax.rx.agc.speed = 0x1000000;
    RxAlt1(ctx);
}

void RxAltS2(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.agc.speed = 0;
    RxAlt1(ctx);
    rx.burst.timing_sum += rx.burst.alternation.lines().timing_vector();
    rx.burst.carrier_sum += rx.burst.alternation.lines().line[SpectralLines::carrier];
}

void RxEqLoad(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    const ShortTrainStore& store = ctx.fax.store;
    const u16 too_early =
        AtanGh(clipped(store.timing_vector)) - AtanGh(clipped(rx.burst.timing_sum >> 6));  // of a symbol
    rx.front.shift(too_early * ctx.fax.scheme->samples_per_symbol * (Demodulator::one_sample >> 16));
    rx.burst.loop.learnt = store.learnt;
    rx.burst.loop.load_coarse_gain(rx.burst.carrier_sum >> 6);
    rx.burst.equalising = true;
    AgcErgLevelOn(rx);
}

// The last eight symbols, by when the equaliser's line holds only well-timed samples, show which is A and which is B.
void Short0(L1Context& ctx) {
    constexpr int averaged = 8;
    FaxReceiver& rx = ctx.fax.rx;
    Burst& burst = rx.burst;
    if (rx.seq.count <= averaged) burst.altFirsts[rx.seq.count % 2] += burst.loop.point() >> 2;
    burst.loop.coast();
    if (is_last_run(rx)) {
        const auto [next, last] = burst.altFirsts;
        burst.expected_point = cross(next, last) > 0 ? point_a : point_b;
        const auto training = ctx.fax.scheme->training;
        burst.loop.turn_towards((next + last) >> 1, (training[point_a] + training[point_b]) * (receive_scale / 2));
    }
    AgcErgLevelOn(rx);
}

Iq AltGen(L1Context& ctx) {
    int& expected = ctx.fax.rx.burst.expected_point;
    return ctx.fax.scheme->training[std::exchange(expected, expected ^ point_b)] * receive_scale;
}

void follow(FaxReceiver& rx, Iq ideal, const LoopGains& gains) {
    rx.burst.loop.gains = gains;
    rx.burst.loop.adapt(rx.line, ideal);
    AgcErgLevelOn(rx);
}

void Short1(L1Context& ctx) { follow(ctx.fax.rx, AltGen(ctx), {.phase = 0x1800, .gain = 4096}); }
void Short2(L1Context& ctx) { follow(ctx.fax.rx, AltGen(ctx), {.phase = 0x1000, .frequency = 32, .gain = 2048}); }

void sStartDetect(L1Context& ctx) {
    constexpr i32 off_the_alternation = 3072;
    FaxReceiver& rx = ctx.fax.rx;
    Iq ideal = AltGen(ctx);
    const Iq miss = rx.burst.loop.point() - ideal;
    if (abs_sat(miss.i) + abs_sat(miss.q) >= off_the_alternation) {
        SeqCtrl(rx.seq, SEQ_END_ENTRY);
        rx.burst.code.start_training(*ctx.fax.scheme);
        ideal = next_reference(ctx);
    }
    follow(rx, ideal, {.phase = 0x0C00, .frequency = 32, .gain = 1024});
}

void RxSPrs0(L1Context& ctx) { train(ctx, 0); }
void RxSPrs1(L1Context& ctx) { train(ctx, 1); }
void RxSPrs2(L1Context& ctx) { train(ctx, 2); }
void RxSPrs3(L1Context& ctx) { train(ctx, 3); }

// ---- Scrambled ones and data.

// A signal that has stopped leaves points near the origin, well before a whole block shows it.
void RxDataState(L1Context& ctx) {
    constexpr i32 near_origin = 80, lost = 800;
    FaxReceiver& rx = ctx.fax.rx;
    const Iq point = rx.burst.loop.point();
    const i32 closeness = near_origin - (abs_sat(point.i) >> 4) - (abs_sat(point.q) >> 4);  // of magnitudes: a shift
    rx.burst.radDropCnt = closeness > 0 ? rx.burst.radDropCnt + closeness : rx.burst.radDropCnt / 2;
    if (rx.burst.radDropCnt > lost) SeqCtrl(rx.seq, SEQ_RESTART_TABLE, rx.seq.table);  // this run is silence's first
    decide_data(ctx);
    AgcErgLevelOff(ctx);
}

// Until the decoder's paths have formed, the loops coast.
void WaitTrelV17(L1Context& ctx) {
    ctx.fax.rx.burst.loop.gains = {.timing_shifts = schedule_of(ctx).data.timing_shifts};
    RxDataState(ctx);
}

// The signal has proved to be no V.21, so the framer is taken over from the V.21 receiver.
void RxMark(L1Context& ctx) {
    const Schedule& schedule = schedule_of(ctx);
    LoopGains& gains = ctx.fax.rx.burst.loop.gains;
    gains = schedule.data;
    gains.jitter_shift = schedule.mark_jitter_shift;
    gains.second_pass = ctx.fax.scheme->family == Family::v29;  // V.29's equaliser learns twice until the data
    if (ctx.fax.scheme->family == Family::v29) hold_through_clicks(ctx);
    if (ctx.urt.rxMode != UrtMode::bit_sync) UrtRxInit(ctx.urt, *ctx.cram, UrtMode::bit_sync);
    ctx.faxParams.v21Armed = false;
    RxDataState(ctx);
}

// The data's gains, unless a click is in the equaliser's line.
void RxDataV29(L1Context& ctx) {
    Burst& burst = ctx.fax.rx.burst;
    burst.loop.gains = schedule_of(ctx).data;
    hold_through_clicks(ctx);
    RxDataState(ctx);
}

void RxDataStateStatusOn(L1Context& ctx) {
    ctx.fax.rx.burst.loop.gains = schedule_of(ctx).data;
    if (ctx.fax.scheme->family == Family::v29) hold_through_clicks(ctx);
    report_status(ctx, PumpStatus::fax_connected, true);
    ctx.fax.rx.burst.enable_rx_uart = true;
    RxDataState(ctx);
}

// clang-format off
constexpr SeqTableEntry V17lRxSeqTbl2[] = {
    SEQ_ROW(RxSilence,           3),
    SEQ_ROW(RxWait0,             48),
    SEQ_ROW(RxWait1,             32),
    SEQ_ROW(RxAlt0,              3),
    SEQ_ROW(RxAlt1,              16),
    SEQ_ROW(RxAlt2,              48),
    SEQ_ROW(StartDetect,         448),
    SEQ_ROW(RxEqClr,             1),
    SEQ_ROW(RxPrs0,              744),
    SEQ_ROW(RxPrs1,              744),
    SEQ_ROW(RxPrs2,              744),
    SEQ_ROW(RxPrs3,              743),
    SEQ_ROW(RxRateV17,           64),
    SEQ_ROW(WaitTrelV17,         16),
    SEQ_ROW(RxMark,              64),
    SEQ_ROW(RxDataStateStatusOn, 1),
    SEQ_ROW(RxDataState,         until_moved),
};

constexpr SeqTableEntry V17sRxSeqTbl2[] = {
    SEQ_ROW(RxSilence,           3),
    SEQ_ROW(RxWait0,             24),
    SEQ_ROW(RxWait1,             16),
    SEQ_ROW(RxAlt0,              3),
    SEQ_ROW(RxAltS1,             16),
    SEQ_ROW(RxAltS2,             64),
    SEQ_ROW(RxEqLoad,            1),
    SEQ_ROW(Short0,              31),
    SEQ_ROW(Short1,              32),
    SEQ_ROW(Short2,              32),
    SEQ_ROW(sStartDetect,        until_moved),
    SEQ_ROW(RxSPrs0,             8),
    SEQ_ROW(RxSPrs1,             8),
    SEQ_ROW(RxSPrs2,             8),
    SEQ_ROW(RxSPrs3,             13),
    SEQ_ROW(WaitTrelV17,         16),
    SEQ_ROW(RxMark,              64),
    SEQ_ROW(RxDataStateStatusOn, 1),
    SEQ_ROW(RxDataState,         until_moved),
};

constexpr SeqTableEntry V29RxSeqTbl2[] = {
    SEQ_ROW(RxSilence,           3),
    SEQ_ROW(RxWait0,             24),
    SEQ_ROW(RxWait1,             24),
    SEQ_ROW(RxAlt0,              3),
    SEQ_ROW(RxAlt1,              12),
    SEQ_ROW(RxAlt2,              24),
    SEQ_ROW(StartDetect,         124),
    SEQ_ROW(RxEqClr,             1),
    SEQ_ROW(RxPrs0,              64),
    SEQ_ROW(RxPrs1,              96),
    SEQ_ROW(RxPrs2,              96),
    SEQ_ROW(RxPrs3,              127),
    SEQ_ROW(RxMark,              47),
    SEQ_ROW(RxDataStateStatusOn, 1),
    SEQ_ROW(RxDataV29,           until_moved),
};

constexpr SeqTableEntry V27RxSeqTbl2[] = {
    SEQ_ROW(RxSilence,           3),
    SEQ_ROW(RxWait0,             14),
    SEQ_ROW(RxWait1,             10),
    SEQ_ROW(RxAlt0,              3),
    SEQ_ROW(RxAlt1,              5),
    SEQ_ROW(RxAlt2,              5),
    SEQ_ROW(StartDetect,         36),
    SEQ_ROW(RxEqClr,             1),
    SEQ_ROW(RxPrs0,              268),
    SEQ_ROW(RxPrs1,              268),
    SEQ_ROW(RxPrs2,              268),
    SEQ_ROW(RxPrs3,              269),
    SEQ_ROW(RxMark,              8),
    SEQ_ROW(RxDataStateStatusOn, 1),
    SEQ_ROW(RxDataState,         until_moved),
};
// clang-format on

}  // namespace

SeqTable receive_sequence_of(FaxModulation modulation) {
    switch (modulation) {
    case FaxModulation::v27ter: return V27RxSeqTbl2;
    case FaxModulation::v29: return V29RxSeqTbl2;
    case FaxModulation::v17_short: return V17sRxSeqTbl2;
    default: return V17lRxSeqTbl2;
    }
}

}  // namespace k41::pump::fax
