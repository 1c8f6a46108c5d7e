// The messages of phases 3 and 4, from the digital modem's side: it builds Jd, Jp, MP, SUVd and CPd, and reads Ja, CP
// and SUVu. Bit numbers in comments are the Recommendations', which count the sync and the start bits.
#pragma once

#include <array>
#include <optional>

#include "rig/server/bits.h"
#include "rig/server/trunk.h"

namespace rig::server {

// Sync, start bits and CRC around whole 16-bit words of information; then zeros.
Bits framed(const Bits& information, int fill);

Bits jd_message(std::uint32_t rates, bool sixteen_points, std::uint32_t flips = 0);
Bits jp_message(double delay_in_symbols, bool eight_levels);

struct QamPlan {
    int rate;  // times 2400 bit/s
    int trellis_states;
    bool expanded;
};
Bits mp_message(const QamPlan& plan, bool acknowledge);

inline constexpr int upstream_frame = 12;

// The same points in every slot, and no precoding.
struct PcmPlan {
    int frame_bits;
    int trellis_states;
    int gain_word;
    std::vector<int> prefilter;  // Q15
    std::vector<int> points;

    // Every fourth symbol spends a bit on the trellis code.
    int modulus(int symbol) const { return static_cast<int>(points.size()) * (symbol % 4 == 3 ? 1 : 2); }
};
Bits cpd_message(const PcmPlan& plan);
Bits suvd_message(bool acknowledge, bool wants_silence = false);

struct DilRequest {
    Bits signs, training;
    std::array<int, 8> segment_frames, reference;  // by chord
    std::vector<int> ucodes;
};

struct Constellation {
    int frame_bits = 0;
    int redundancy = 0;
    std::array<std::vector<int>, frame_slots> ucodes;  // descending
};

struct CpMessage {
    bool for_data;  // else for training
    int rate_number;
    bool wants_silence;
    bool acknowledge;
    unsigned upstream_rates;  // bit k: 2400 (k + 2) bit/s
    Constellation constellation;
};

struct SuvMessage {
    bool wants_silence;
    bool acknowledge;
};

class MessageReader {
public:
    enum class Expect { ja, cp };

    // Messages are padded to a multiple of `granule` bits.
    void start(bool v92, Expect what, int granule);
    void take(bool bit);

    // True when exactly `count` bits, all equal to `bit`, have followed the last message: E.
    bool followed_by(int count, bool bit) const {
        return since_message_ == count && ones_since_message_ == (bit ? count : 0);
    }

    // These stay until they are reset.
    std::optional<DilRequest> ja;
    std::optional<CpMessage> cp;
    std::optional<SuvMessage> suv;

private:
    std::size_t expected_bits() const;
    void end_word();
    void read_ja();
    void read_cp();

    bool v92_ = false;
    Expect expect_ = Expect::ja;
    int granule_ = 1;

    int ones_ = 0;
    int position_ = 0;  // in the message; 0 while there is none
    Bits words_;
    int since_message_ = 0, ones_since_message_ = 0;
};

}  // namespace rig::server
