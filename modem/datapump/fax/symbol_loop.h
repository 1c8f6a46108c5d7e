// The adaptive part of the fax receiver: equaliser, carrier, gain and timing loops, and a canceller of phase jitter.
#pragma once

#include <bit>

#include "modem/datapump/fax/reciprocal.h"
#include "modem/datapump/lowspeed/qam/equaliser.h"
#include "modem/datapump/lowspeed/qam/jitter.h"

namespace k41::pump::fax {

constexpr int equaliser_length = 48;  // two taps to the symbol
using EqualiserLine = IqLine<equaliser_length>;

// How hard each loop pulls; 0 holds it still.
struct LoopGains {
    i32 equaliser = 0;
    bool second_pass = false;  // the equaliser learns twice from each symbol
    i32 phase = 0;
    i32 frequency = 0;
    i32 gain = 0;
    // The jitter canceller's step, which then decays. A row that asks for the step already asked for, or for none,
    // leaves the step where its decay has brought it; each update takes the step over 2^jitter_shift.
    i32 jitter = 0;
    int jitter_shift = 0;
    struct {
        int proportional = 0, integral = 0;
    } timing_shifts{};
};

// What a training teaches, and a V.17 short training takes over from the last long one.
struct LearntChannel {
    IqTaps<equaliser_length> taps;
    JitterPredictor<64> jitter;  // at half the symbol rate
    i32 frequency = 0;           // 2^37 to a turn a symbol
    Iq tracking_vector;          // the equaliser's delay that the timing loop keeps
    i32 timing_integral = 0;
};

class SymbolLoop {
public:
    LoopGains gains;
    LearntChannel learnt;

    // Returns the symbol's point, equalised, turned and scaled.
    Iq DoEqFrwrd(const EqualiserLine& line);

    // Pulls every loop towards what the point should have been; or only lets time pass.
    void adapt(const EqualiserLine& line, Iq ideal) {
        const i32 inverse = inverse_length(ideal);
        adapt(line, ideal, ideal * inverse >> 11, inverse);
    }
    // The same, given the inverse below and eight times the unit vector along `ideal`, as the inverse gives it: a
    // decision that tables them takes those steps off the loops' chain from one symbol to the next.
    void adapt(const EqualiserLine& line, Iq ideal, Iq direction, i32 inverse) {
        adapt_to(line, ideal.i, ideal.q, direction.i, direction.q, inverse);
    }
    void coast();

    // About 2^25 over the point's rough length, from the table by the length's leading bits; every length under 1152
    // gets 32767. The index is halved until it is below 32 in one step: V.29's points lie on both sides of that, and a
    // loop's end was mispredicted. The index's bit 4 is set for its width alone: it leaves the width of a larger index
    // as it is, and makes that of a smaller one exactly the table's, so that neither a zero index nor a negative count
    // of halvings needs a test.
    static constexpr i32 inverse_length(Iq ideal) {
        constexpr int index_bits = 5;
        const u32 index = static_cast<u32>(rough_length(ideal)) >> 7;
        const int halvings = static_cast<int>(std::bit_width(index | 1u << (index_bits - 1))) - index_bits;
        return invTbl[index >> halvings] >> halvings;
    }

    // Returns how far to move the sampling instant, in the resampler's unit.
    i32 SyncRec();
    void seed_tracking_vector();
    void relax_tracking_vector();

    // Sets the carrier's phase so that what came out as `seen` would lie along `ideal`.
    void turn_towards(Iq seen, Iq ideal);
    // Sets the coarse gain so that the alternation's line at the carrier, through the taps, gives the mean of its
    // two points.
    void load_coarse_gain(Iq carrier_line);

    Iq point() const { return point_; }
    Iq carrier() const { return turn_; }

private:
    // The point's parts are taken one by one: an `Iq` in one register would wait for both to be put together, and one
    // in memory for both to be stored and read back.
    void adapt_to(const EqualiserLine& line, i32 ideal_i, i32 ideal_q, i32 direction_i, i32 direction_q, i32 inverse);
    void DoEqUpd(const EqualiserLine& line, const Iq& ideal);
    void cancel_jitter(i32 error, bool valid);
    void smooth_jitter_tap();
    Iq measure_delay() const;

    u32 phase_ = 0;
    Iq turn_;
    i32 coarse_gain_ = 0;  // both are 2^31 times the excess over one
    i32 fine_gain_ = 0;
    Iq point_;

    bool odd_symbol_ = false;
    i32 jitter_error_ = 0;  // of the first symbol of the pair
    i32 jitter_input_ = 0;  // likewise
    i32 mean_jitter_error_ = 0;
    i32 jitter_prediction_ = 0;  // for this symbol
    i32 half_rate_prediction_ = 0;
    i32 jitter_gain_ = 0;      // 2^16 times the gain's unit
    i32 jitter_gain_set_ = 0;  // the step that the rows last asked for
    i32 jitter_energy_ = 0;
    i32 jitter_dc_ = 0;  // 1024 times the input's mean
    i32 jitter_tap_sum_ = 0;
    int smoothed_tap_ = 0;

    // The taps' signed sums for the timing loop, real and imaginary, as the last update left them; good until the
    // symbol's timing step.
    IqTaps<equaliser_length>::AlternatingSums delay_sums_{};
    bool delay_sums_are_new_ = false;
};

}  // namespace k41::pump::fax
