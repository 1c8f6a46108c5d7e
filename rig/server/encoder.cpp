/*
 * A frame's bits are scrambled, then split: the lowest give the signs of the six levels, and the
 * rest form one number whose mixed-radix digits pick each slot's magnitude. The scrambler, the
 * sign coding and the spectral shaper all carry state from frame to frame, so frames must be
 * encoded in the order they are sent, by the same encoder.
 */
#include "rig/server/encoder.h"

#include <cstdlib>

namespace rig::server {

bool DownstreamEncoder::can_encode(const Constellation& constellation) {
    std::uint64_t combinations = 1;
    for (const auto& points : constellation.ucodes) combinations *= points.size();
    const int modulus_bits = constellation.frame_bits - frame_slots + constellation.redundancy;
    // The shift leaves something only if the product is at least 2^modulus_bits. Six slots of 40
    // points give 4,096,000,000 combinations, enough for 31 bits but not for 32. An empty slot
    // makes the product 0 and fails, which keeps encode() from dividing by zero.
    return combinations >> modulus_bits != 0;
}

PcmFrame DownstreamEncoder::peaks() const {
    PcmFrame levels;
    for (int slot = 0; slot < frame_slots; ++slot) levels[slot] = level_of(law_, constellation_.ucodes[slot].front());
    return levels;
}

PcmFrame DownstreamEncoder::encode(std::uint64_t bits) {
    std::uint64_t scrambled = 0;
    for (int i = 0; i < frame_bits(); ++i) scrambled |= std::uint64_t{scrambler_.scramble(bits >> i & 1)} << i;

    const int sign_bits = frame_slots - constellation_.redundancy;
    PcmFrame frame;
    std::uint64_t number = scrambled >> sign_bits;
    for (int slot = 0; slot < frame_slots; ++slot) {
        const std::vector<int>& points = constellation_.ucodes[slot];
        // With 3 points in slot 0 and the number 7, the slot takes index 1 and passes 2 on. Index
        // 0 is the largest magnitude.
        frame[slot] = level_of(law_, points[number % points.size()]);
        number /= points.size();
    }

    const auto sign_data = static_cast<unsigned>(scrambled % (1 << sign_bits));
    // The shaper weighs bare magnitudes, so the signs are chosen before any level is negated.
    const Signs signs = constellation_.redundancy ? shaped_signs(sign_data, frame) : differential_signs(sign_data);
    for (int slot = 0; slot < frame_slots; ++slot)
        if (!signs[slot]) frame[slot] = -frame[slot];
    return frame;
}

DownstreamEncoder::Signs DownstreamEncoder::differential_signs(unsigned data) {
    Signs signs;
    // A 1 flips the sign against the previous slot, and a 0 repeats it; the first slot follows the
    // last one of the frame before.
    for (int slot = 0; slot < frame_slots; ++slot) signs[slot] = last_sign_ ^= data >> slot & 1;
    return signs;
}

// Each shaping group starts with a 0 in place of a data bit. Its odd bits are differentially encoded along the group,
// and then all of them against the last group.
DownstreamEncoder::Signs DownstreamEncoder::shaped_signs(unsigned data, const PcmFrame& magnitudes) {
    // Redundancy 1, 2 or 3 gives groups of 6, 3 or 2 slots, each with one slot that carries no
    // data.
    const int size = frame_slots / constellation_.redundancy;
    Signs signs;
    for (int first = 0; first < frame_slots; first += size) {
        signs[first] = false;
        for (int k = 1; k < size; ++k, data >>= 1) {
            const bool bit = k % 2 ? last_odd_bit_ ^= data & 1 : data & 1;
            // `last_group_` holds the signs before inversion, so the shaper's choice does not
            // enter the next group's coding.
            signs[first + k] = last_group_[k] ^= bit;
        }
        choose_inversion(signs, first, size, magnitudes);
    }
    return signs;
}

// From either state of the trellis two rules are allowed. This takes the one that leaves less DC, with no look-ahead.
void DownstreamEncoder::choose_inversion(Signs& signs, int first, int size, const PcmFrame& magnitudes) {
    const auto sign_under = [&](bool next_state, int k) {
        // From state false, staying inverts nothing and changing inverts the whole group. From
        // state true, staying inverts the odd positions and changing inverts the even ones.
        const bool inverted = k % 2 ? next_state : next_state != shaper_state_;
        return signs[first + k] != inverted;
    };
    const auto sum_under = [&](bool next_state) {
        int sum = running_sum_;
        for (int k = 0; k < size; ++k)
            sum += sign_under(next_state, k) ? magnitudes[first + k] : -magnitudes[first + k];
        return sum;
    };
    const bool next_state = std::abs(sum_under(true)) < std::abs(sum_under(false));
    // The sum decays by an eighth per group, so old imbalance fades. It must be taken before the
    // next line rewrites `signs`, and `shaper_state_` must change last, because sign_under() reads
    // both.
    running_sum_ = sum_under(next_state) * 7 / 8;
    for (int k = 0; k < size; ++k) signs[first + k] = sign_under(next_state, k);
    shaper_state_ = next_state;
}

}  // namespace rig::server
