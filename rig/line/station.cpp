/*
 * Each wake hands the callback the block just heard and plays what it fills in.
 */
#include "rig/line/station.h"

#include <algorithm>

namespace rig {

Station::Station(Jack& jack, Callback callback, std::size_t block_size)
    : jack_(jack),
      callback_(std::move(callback)),
      converter_(jack, sample_rate(8000), g711_0dbm),
      heard_(block_size),
      send_(block_size) {
    // The first period is silence, already playing when the network learns of the station.
    converter_.play(send_);
    jack_.network.attach(*this);
}

Station::~Station() { jack_.network.detach(*this); }

void Station::wake() {
    converter_.capture(heard_);
    std::ranges::fill(send_, 0);
    callback_(heard_, send_);
    converter_.play(send_);
}

}  // namespace rig
