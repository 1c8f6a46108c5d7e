// The upstream's resampler, which puts the symbols on the codec's clock as the receiver recovers the network's.
#include "modem/datapump/pcm/v92/resampler.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "modem/datapump/pcm/work_memory.h"

namespace {

using namespace k41::pump;

// Three blocks of the same random symbols, against a network clock that the receiver sees wander: for 29 of every 30
// up-sampled samples the codec falls behind by a thirtieth of one, and on the 30th it catches up at once, so that a
// codec sample moves six up-sampled samples on instead of five. A shift of half a symbol may be asked for in the
// second block, before the given symbol.
std::vector<i16> upstream(std::optional<int> shift_before) {
    constexpr int period = 30;
    constexpr i32 lag = UpstreamResampler::one_sample / period;
    V92WorkMem memory;
    EXPECT_TRUE(V92InitAlloc(memory));
    UpstreamResampler resampler;
    InitTransmitter92(resampler, memory);
    for (std::size_t i = 0; i < resampler.deviations.size(); ++i)
        resampler.deviations[i] = i % period == 0 ? -(period - 1) * lag : lag;
    std::mt19937 random(1);
    std::vector<i16> line;
    for (int block = 0; block < 3; ++block) {
        std::vector<i16> symbols(resampler.symbols_wanted);
        for (i16& symbol : symbols) symbol = static_cast<i16>(static_cast<int>(random() % 8001) - 4000);
        if (block == 1 && shift_before) shift_timing(resampler, *shift_before, UpstreamResampler::one_symbol / 2);
        PcmBlock samples;
        Transmitter92(resampler, symbols, samples);
        line.insert(line.end(), samples.begin(), samples.end());
    }
    V92Free(memory);
    return line;
}

// The position steps past a shift's place in fives and sometimes a six; a shift that waited for the position to come
// within two samples of its place could be stepped over, and would then never be made.
TEST(V92Upstream, EveryTimingShiftIsMade) {
    const std::vector<i16> unshifted = upstream(std::nullopt);
    const auto last_block = [](const std::vector<i16>& line) {
        return std::vector(line.end() - pcm_block, line.end());
    };
    for (int symbol = 0; symbol < UpstreamResampler::most_symbols - 1; ++symbol)
        EXPECT_NE(last_block(upstream(symbol)), last_block(unshifted)) << "shift before symbol " << symbol;
}

}  // namespace
