// Error-correction mode (T.30 Annex A). A page travels in blocks of up to 256 numbered frames, and each block is
// repaired before the next begins. One store serves both directions, since a station never does both at once.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

inline constexpr int ecm_block_frames = 256;
inline constexpr int ecm_frame_size = 256;
inline constexpr int ecm_small_frame_size = 64;

// The information field of PPR: a set bit for each frame that is still wanted.
class FrameMap {
public:
    constexpr FrameMap() { bits_.fill(0xFF); }

    bool wants(int frame) const { return bits_[frame / 8] >> frame % 8 & 1; }
    void received(int frame) { bits_[frame / 8] &= ~(1 << frame % 8); }
    std::span<u8> octets() { return bits_; }

private:
    std::array<u8, ecm_block_frames / 8> bits_{};
};

struct EcmFrame {
    std::array<u8, ecm_frame_size> data{};
    u16 size = 0;
};

struct EcmBlock {
    std::array<EcmFrame, ecm_block_frames> frames{};
};

inline constinit EcmBlock ecm_store;

// The first octets of PPS; EOR has only the message.
struct PartialPageSignal {
    u8 message;  // a post-page frame's control field, or 0 within a page
    u8 page;     // these three count from 0
    u8 block;
    u8 last_frame;
};

void fax2_ECM_rcv_init();            // after a DCS that commands the mode
bool fax2_ECM_rcv_data_longtrain();  // true once after a CTC
void fax2_ECM_dte_bg();              // passes what has arrived on to the host

}  // namespace k41::controller
