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

// What the packed variants' kernels are given, so that no kernel takes a cosine: the Bartlett step, and for the
// cosine windows the cosine of the angle between two samples times the amplitude and times two, and twice the
// cosine of the angle across the kernel's lanes (16s: four samples, 16sc and w7 32f: two).
struct WindowCosines {
    float step = 0;
    double amplitude_cosine = 0, two_cosine = 0, two_stride_cosine = 0;
};

// Whether the variant gives a block of this length to its kernel.
bool has_window_kernel(const WindowShape& shape, Variant v, int len);
WindowCosines window_cosines(const WindowShape& shape, int len, bool integers, bool complex);

// Weights every element, but for the middle one of an odd length if the window leaves it as it is. The packed
// variants take their cosines from `cosines`.
void weigh_block(const WindowShape& shape, WindowedBlock& block, const WindowCosines& cosines);

}  // namespace veks
