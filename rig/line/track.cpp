/*
 * Slides the window forward, keeping the samples that still overlap and silencing the rest; a jump
 * beyond the capacity clears it all.
 */
#include "rig/line/track.h"

#include <algorithm>
#include <stdexcept>

namespace rig {

void Track::slide_to(LineIndex origin) {
    const auto dropped = static_cast<std::ptrdiff_t>(std::min<LineIndex>(origin - origin_, capacity));
    std::fill(std::shift_left(samples_.begin(), samples_.end(), dropped), samples_.end(), 0.0f);
    origin_ = origin;
}

void Track::forgotten() { throw std::out_of_range("a line sample from more than two seconds ago was asked for"); }

}  // namespace rig
