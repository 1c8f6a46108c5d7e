// A direct line: two jacks that are always connected, whatever their hooks do.
#pragma once

#include "rig/line/network.h"
#include "rig/line/path.h"

namespace rig {

class Line final : public Network {
public:
    explicit Line(const LineSettings& initial = default_line, std::uint64_t seed = 1);

    Jack a{*this};  // its clock is `settings.clock_ppm` fast
    Jack b{*this};  // on the network's clock

private:
    void carry(LineIndex first, int count) override;

    Path to_a_, to_b_;
};

}  // namespace rig
