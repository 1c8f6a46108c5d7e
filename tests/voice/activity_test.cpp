// The two judges of speech and tone, on blocks of 96 samples at 9600 Hz.
#include <random>

#include "modem/datapump/voice/activity.h"
#include "tests/voice/voice_call.h"

namespace {

using namespace test;
using namespace k41::pump;

constexpr int block_length = 96, rate = 9600;

class Activity : public testing::Test {
protected:
    Activity() { EXPECT_TRUE(allocate(fft)); }
    ~Activity() override { release(fft); }

    // Block by block: whether the discriminator finds the line tonal, and what the activity detector decides.
    std::pair<std::vector<bool>, std::vector<VoiceActivity>> judge(const Audio& samples) {
        std::pair<std::vector<bool>, std::vector<VoiceActivity>> verdicts;
        for (std::size_t at = 0; at + block_length <= samples.size(); at += block_length) {
            const auto block = std::span(samples).subspan(at, block_length);
            const std::vector<i32> widened(block.begin(), block.end());
            verdicts.first.push_back(VtdToneDiscriminator(vtd, fft, widened));
            verdicts.second.push_back(VoiceActivityDetector(vad, fft, block));
        }
        return verdicts;
    }

    Fft64 fft;
    VtdState vtd;
    VadState vad;
};

Audio noise(Duration time, double rms, u32 seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, rms);
    Audio samples(time.at(rate));
    for (i16& sample : samples) sample = k41::sat16(std::lround(normal(random)));
    return samples;
}

TEST_F(Activity, ToneNoiseAndSilenceAreToldApart) {
    const auto [tone_tonal, tone_activity] = judge(chord({425}, 6000, 1_s, rate));
    EXPECT_TRUE(std::ranges::all_of(tone_tonal, std::identity{}));
    EXPECT_TRUE(std::ranges::all_of(tone_activity, [](VoiceActivity a) { return a == VoiceActivity::tone; }));

    // The spectrum's average needs a block or two to change; then it takes two findings in a row to turn the verdict.
    const auto turns_within = [](const std::vector<bool>& verdicts, int blocks, bool to) {
        const auto turn = std::ranges::find(verdicts, to);
        return turn - verdicts.begin() <= blocks && std::all_of(turn, verdicts.end(), [&](bool v) { return v == to; });
    };
    const auto [noise_tonal, noise_activity] = judge(noise(1_s, 3000, 1));
    EXPECT_TRUE(turns_within(noise_tonal, 4, false));
    EXPECT_EQ(noise_activity.back(), VoiceActivity::voice) << "within 51 blocks";
    EXPECT_TRUE(turns_within(judge(chord({350, 440}, 4000, 300_ms, rate)).first, 4, true));
    EXPECT_EQ(judge(Audio(block_length, 300)).second.front(), VoiceActivity::silence);
}

// The discriminator's verdict and the average behind it stand while there is nothing to judge.
TEST_F(Activity, TheDiscriminatorWithoutAWholeSpectrumKeepsItsVerdict) {
    judge(chord({425}, 6000, 200_ms, rate));
    ASSERT_TRUE(vtd.tonal);
    const VtdState before = vtd;
    const std::vector<i32> block(block_length, 0), short_block(Fft64::points - 1, 3000);
    for (int call = 0; call < 100; ++call) {
        VtdToneDiscriminator(vtd, Fft64{}, block);
        VtdToneDiscriminator(vtd, fft, short_block);
    }
    EXPECT_TRUE(vtd.tonal);
    EXPECT_EQ(vtd.average, before.average);
}

}  // namespace
