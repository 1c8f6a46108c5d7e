/*
 * Makes one training point a call and advances the generator's state, so calls must come once a
 * symbol, in order.
 */
#include "modem/datapump/fax/line_code.h"

namespace k41::pump::fax {

Iq LineCode::next_training_point(const Scheme& scheme) {
    switch (scheme.family) {
    case Family::v27ter:  // every third scrambled one reverses the phase, or does not
        phase ^= (v27_scrambler.scramble(0b111, 3) & 1) * scheme.phases() / 2;
        return scheme.points[phase];
    case Family::v29: {
        // 0x33 ends in equal bits, giving point_c, and becomes 0x19, whose unequal bits give
        // point_d.
        const u32 bit = (v29_pattern ^ v29_pattern >> 1) & 1;
        v29_pattern = (v29_pattern | bit << 7) >> 1;
        return scheme.training[bit ? point_d : point_c];
    }
    case Family::v17: break;
    }
    constexpr TrainingPoint bg4tbl_swap[] = {point_c, point_b, point_d, point_a};
    phase = bg4tbl_swap[scrambler.scramble(0b11, 2)];
    return scheme.training[phase];
}

}  // namespace k41::pump::fax
