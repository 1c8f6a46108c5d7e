// How the weights of a window come about. They are computed as the block is walked from both ends, by recurrences
// that differ between the variants and decide the last bits.
#pragma once

#include "modem/veks/core/element.h"
#include "modem/veks/core/variant.h"

namespace veks {

struct WindowShape {
    enum Kind { bartlett, hann, hamming, blackman } kind;
    double alpha = 0;
    int least_len = 3;
    bool is_scaled = false;  // then the middle element is scaled too
    double gain = 1;
};

// How a product is formed, and rounded if the samples are integers.
enum class WindowProduct {
    single_to_even,
    extended_to_even,
    extended_away,
    extended_away_spilled,  // after the pair's first product, the weight has been through a double
};

// A block of samples, as the weights see it.
class WindowedBlock {
public:
    const Variant variant;
    const int len;
    const bool of_integers;
    const bool of_complex;

    // Weights element k and its mirror.
    virtual void weigh(int k, Extended weight, WindowProduct product) = 0;
    virtual void clear_ends() = 0;

protected:
    WindowedBlock(Variant v, int length, bool integers, bool complex)
        : variant(v), len(length), of_integers(integers), of_complex(complex) {}
    ~WindowedBlock() = default;
};

// Weights every element, but for the middle one of an odd length if the window leaves it as it is.
void weigh_block(const WindowShape& shape, WindowedBlock& block);

}  // namespace veks
