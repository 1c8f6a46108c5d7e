// The speakerphone, on a pump that is given the microphone and the speaker that the card lacks.
#include <random>

#include "modem/datapump/shell/context.h"
#include "modem/datapump/voice/speakerphone/downstream.h"
#include "modem/datapump/voice/speakerphone/line_canceller.h"
#include "modem/datapump/voice/speakerphone/network_canceller.h"
#include "tests/voice/voice_call.h"

namespace {

using namespace test;
using namespace k41::pump;

// Noise that is strongest around 600 Hz, in syllables, over that of the room.
class Talker {
public:
    explicit Talker(u32 seed) : random_(seed) {}

    VoiceBlock next() {
        const bool sounding = talking && blocks_++ % 50 < 35;
        VoiceBlock block;
        for (i16& sample : block) {
            const double noise = static_cast<double>(random_()) / random_.max() - 0.5;
            resonance_ = {noise + 1.25 * resonance_[0] - 0.5 * resonance_[1], resonance_[0], resonance_[1]};
            sample = std::lround((sounding ? level * (resonance_[0] - resonance_[2]) : 0) + floor * noise);
        }
        return block;
    }

    bool talking = true;
    double level = 3000, floor = 60;

private:
    std::mt19937 random_;
    std::array<double, 3> resonance_{};
    int blocks_ = 0;
};

// Dies away after a delay.
class EchoPath {
public:
    EchoPath(int delay, int length, double loss_db) : taps_(delay + length), past_(delay + length) {
        std::mt19937 random(length);
        double energy = 0;
        for (int i = 0; i < length; ++i) {
            taps_[delay + i] = (static_cast<double>(random()) / random.max() - 0.5) * std::exp(-5.0 * i / length);
            energy += std::pow(taps_[delay + i], 2);
        }
        for (double& tap : taps_) tap *= rig::from_db(-loss_db) / std::sqrt(energy);
    }

    VoiceBlock echo_of(VoiceBlock block) {
        for (i16& sample : block) {
            std::shift_right(past_.begin(), past_.end(), 1);
            past_[0] = sample;
            sample = std::lround(std::inner_product(taps_.begin(), taps_.end(), past_.begin(), 0.0));
        }
        return block;
    }

private:
    std::vector<double> taps_, past_;
};

VoiceBlock operator+(VoiceBlock a, const VoiceBlock& b) {
    std::ranges::transform(a, b, a.begin(), [](int x, int y) { return k41::sat16(x + y); });
    return a;
}

double energy_of(std::span<const i16> block) {
    return std::inner_product(block.begin(), block.end(), block.begin(), 0.0);
}

struct Reduction {
    double before = 0, after = 1;

    double db() const { return 10 * std::log10(before / after); }
};

// The reduction of `target` from `first` on by the best filter of `reference` with taps at the lags `lag` to
// lag + taps - 1, fitted to those very samples by least squares: no adaptive filter of that span does better on them.
double best_filter_db(std::span<const double> reference, std::span<const double> target, std::size_t first, int lag,
                      int taps) {
    const auto x = [&](std::size_t n, int tap) { return reference[n - lag - tap]; };
    const std::size_t end = target.size();
    // The normal equations R w = p; each diagonal of R follows from its first element.
    std::vector<double> r(taps * taps), p(taps);
    for (int j = 0; j < taps; ++j) {
        for (std::size_t n = first; n < end; ++n) {
            r[j] += x(n, 0) * x(n, j);
            p[j] += target[n] * x(n, j);
        }
        for (int i = 1; i + j < taps; ++i)
            r[i * taps + i + j] = r[(i - 1) * taps + i - 1 + j] + x(first - 1, i - 1) * x(first - 1, i - 1 + j) -
                                  x(end - 1, i - 1) * x(end - 1, i - 1 + j);
    }
    // Cholesky, in the upper triangle: R = U'U.
    for (int i = 0; i < taps; ++i) {
        for (int j = i; j < taps; ++j) {
            double sum = r[i * taps + j];
            for (int k = 0; k < i; ++k) sum -= r[k * taps + i] * r[k * taps + j];
            r[i * taps + j] = j == i ? std::sqrt(sum) : sum / r[i * taps + i];
        }
    }
    // The residual energy is that of the target less p'w = |z|^2, with U'z = p.
    double before = 0, explained = 0;
    for (int i = 0; i < taps; ++i) {
        for (int k = 0; k < i; ++k) p[i] -= r[k * taps + i] * p[k];
        p[i] /= r[i * taps + i];
        explained += p[i] * p[i];
    }
    for (std::size_t n = first; n < end; ++n) before += target[n] * target[n];
    return 10 * std::log10(before / (before - explained));
}

// A pump in the speakerphone mode, at the end of a line with a hybrid's echo.
class Speakerphone : public testing::Test, public PumpBench {
protected:
    Speakerphone() {
        using namespace voice_profile;
        current = this;
        ctx.profile.audio |= render | capture | acoustic_canceller | line_canceller;
        driver_ = *ctx.afe->ops;
        driver_.AudioControl = audio_slot;
        ctx.afe->ops = &driver_;
        far_end_.set_hook(true);
        modem.pump.set_hook(true);
        wait(50_ms);
        modem.pump.command(DpCommandId::init_call_progress, {k41::raw(k41::CallProgressType::voice), 0});
        modem.pump.command(DpCommandId::voice_task_config,
                           {k41::raw(k41::VoiceRate::hz8000), 0, k41::raw(k41::VoiceDirection::idle)});
        modem.pump.command(DpCommandId::voice_mode_init, {k41::raw(k41::VoiceModeCode::speakerphone), 0});
    }

    // What the far end hears, and what comes out of the speaker.
    struct Energies {
        double line = 0, speaker = 0;
    };

    Energies run(Duration time) {
        energies_ = {};
        wait(time);
        return energies_;
    }

    // Over 2 s: what the line canceller takes off the line; what its filter takes off the line that its hum filter
    // gives it (which lifts the voice band by 0.9 dB); and what the best filter of the last 50 ms sent would take off.
    struct LineReductions {
        double canceller, filter_alone, best;
    };

    LineReductions measure_line() {
        constexpr int reach = 400;
        std::vector<double> heard, hum_filtered, sent, cancelled;
        HumFilterState hum;
        modem.pump.after_pass = [&](auto in, auto out) {
            VoiceBlock filtered;
            std::ranges::copy(in, filtered.begin());
            v90HumFilter(hum, filtered);
            heard.insert(heard.end(), in.begin(), in.end());
            hum_filtered.insert(hum_filtered.end(), filtered.begin(), filtered.end());
            sent.insert(sent.end(), out.begin(), out.end());
            cancelled.insert(cancelled.end(), ctx.voice.echo.cancelled.begin(), ctx.voice.echo.cancelled.end());
        };
        wait(2_s);
        modem.pump.after_pass = nullptr;
        const auto energy = [](std::span<const double> x) {
            return std::inner_product(x.begin() + reach, x.end(), x.begin() + reach, 0.0);
        };
        return {Reduction{energy(heard), energy(cancelled)}.db(),
                Reduction{energy(hum_filtered), energy(cancelled)}.db(), best_filter_db(sent, heard, reach, 0, reach)};
    }

    PumpEnd modem{*this, line.a, "modem"};
    L1Context& ctx = modem.ctx();
    Talker near{1}, far{2};

private:
    static k41::AFEStatus audio_slot(k41::AFECard&, k41::AFEIoctlCode code, std::span<u8> argument) {
        const std::span samples(reinterpret_cast<i16*>(argument.data()), argument.size() / 2);
        if (code == k41::AFEIoctlCode::read_stream) std::ranges::copy(current->near.next(), samples.begin());
        if (code == k41::AFEIoctlCode::write_stream) current->energies_.speaker += energy_of(samples);
        return k41::AFEStatus::ok;
    }

    static inline Speakerphone* current = nullptr;
    k41::AFEDriverOps driver_;
    Energies energies_;
    rig::Station far_end_{line.b, [this](auto heard, auto send) {
                              energies_.line += energy_of(heard);
                              std::ranges::copy(far.next(), send.begin());
                          }};
};

TEST_F(Speakerphone, TheLineCancellerConvergesAndSurvivesDoubleTalk) {
    line.settings.far_echo_db = rig::no_echo;
    far.talking = false;
    wait(9_s);
    const double converged = measure_line().canceller;
    EXPECT_GT(converged, 20);

    far.talking = true;
    const double far_talker = run(3_s).speaker / 3;
    far.talking = false;
    wait(500_ms);
    EXPECT_GT(measure_line().canceller, 20);
    EXPECT_LT(run(1_s).speaker, far_talker / 100);
}

// The far echo comes 20 ms after the near one, beyond the filter's 10 ms, and 20 dB under it: no filter that stops
// short of it takes off much more than 20 dB.
TEST_F(Speakerphone, WithAFarEchoTheLineCancellerComesCloseToTheBestFilter) {
    far.talking = false;
    wait(9_s);
    const LineReductions reductions = measure_line();
    EXPECT_GT(reductions.canceller, reductions.best - 3);
}

// A line whose only echo is the far one: a burst's echo then holds nothing that the filter can learn, and what it
// learns from a burst that meets the far talker's first syllable, it must not keep.
TEST_F(Speakerphone, WithoutANearEchoTheLineCancellerAddsNone) {
    line.settings.near_echo_db = rig::no_echo;
    far.talking = false;
    wait(9_s);
    EXPECT_GT(measure_line().filter_alone, -0.1);
    far.talking = true;
    wait(3_s);
    far.talking = false;
    wait(500_ms);
    EXPECT_GT(measure_line().filter_alone, -0.1);
}

TEST_F(Speakerphone, TheMuteCodeSilencesTheMicrophone) {
    far.talking = false;
    const double open = run(1_s).line;
    ctx.voice.level_word |= sp_mute_code << 12;
    wait(100_ms);
    EXPECT_LT(run(500_ms).line, open / 1000);
}

TEST_F(Speakerphone, TheAcousticCancellerConvergesAndSurvivesDoubleTalk) {
    EchoPath room(40, 300, 15);
    Talker speaker(3), person(4);
    std::vector<double> played_all, captured_all;
    const auto measure = [&](Duration time) {
        Reduction reduction;
        for (int block = 0; block < time.at(100); ++block) {
            const VoiceBlock from_line = speaker.next();
            VoiceBlock played = from_line;
            SpNecDownstream(ctx.voice.echo.downstream, ctx.voice.echo.words, from_line, played);
            VoiceBlock captured = room.echo_of(played) + person.next();
            played_all.insert(played_all.end(), played.begin(), played.end());
            captured_all.insert(captured_all.end(), captured.begin(), captured.end());
            reduction.before += energy_of(captured);
            RunAEC_Spk(ctx, played);
            RunAEC_Mic(ctx, captured);
            reduction.after += energy_of(captured);
        }
        return reduction.db();
    };
    ctx.voice.echo.words.flags |= sp_flag::suppression_off;
    person.talking = false;
    measure(18_s);
    EXPECT_GT(measure(2_s), 17) << "by the filter alone, after 20 s";
    // What stops it short is its step: the room fits the filter, and the room's noise lies far below its echo.
    const std::size_t last_2_s = captured_all.size() - (2_s).at(voice_rate);
    EXPECT_GT(best_filter_db(played_all, captured_all, last_2_s, 0, AcousticCanceller::tap_count), 35);
    measure(18_s);
    const double converged = measure(2_s);
    EXPECT_GT(converged, 20) << "after 40 s";

    person.talking = true;
    EXPECT_LT(measure(3_s), 6) << "the person must get through";
    person.talking = false;
    EXPECT_GT(measure(500_ms), converged - 1);
    ctx.voice.echo.words.flags &= ~sp_flag::suppression_off;
    EXPECT_GT(measure(1_s), 40);
}

// A sound device of its own rate: 48,000 Hz in and out, 10 ms at a time.
TEST_F(Speakerphone, SoundDeviceBlocksAreResampled) {
    constexpr double hz = 1000, peak = 8000;
    constexpr int device_rate = 48000, blocks = 30;
    const Audio captured = chord({hz}, peak, blocks * 10_ms, device_rate);
    Audio from_device, to_device;
    for (int block = 0; block < blocks; ++block) {
        VoiceBlock voice;
        RunAEC_Mic_Resampler(ctx, std::span(captured).subspan(block * 480).first<480>(), voice);
        from_device.insert(from_device.end(), voice.begin(), voice.end());
        std::array<i16, 480> rendered;
        RunAEC_Spk_Resampler(ctx, voice, rendered);
        to_device.insert(to_device.end(), rendered.begin(), rendered.end());
    }
    // After the filters have filled: the tone at its level, and nothing at the frequencies that folding would give.
    const Audio at_8000(from_device.begin() + 800, from_device.end());
    const Audio at_48000(to_device.begin() + 4800, to_device.end());
    EXPECT_NEAR(std::abs(component(at_8000, hz, voice_rate)), peak, peak * 0.03);
    EXPECT_NEAR(std::abs(component(at_48000, hz, device_rate)), peak, peak * 0.03);
    EXPECT_LT(std::abs(component(at_48000, voice_rate - hz, device_rate)), peak / 300);
}

// The speaker's gain control: ten samples late, at the gain of volume code 3 until the first zero crossing has left,
// then with peaks scaled to full scale from the reference of the level word's code.
TEST(SpeakerphoneParts, TheGainControlLooksAheadAndScalesToItsReference) {
    struct Case {
        u16 level, flags;
        double first_peak, later_peak;  // of the half cycles that leave first and last
    };
    constexpr double code_3 = 32767 / 3004.0, code_5 = 32767 / 6140.0, code_9 = 32767 / 24956.0;
    // clang-format off
    const Case cases[] = {
        {0x5500, 0,                        1000 * code_3, 1000 * code_5},
        {0x5900, 0,                        1000 * code_3, 1000 * code_9},
        {0x5C00, 0,                        1000 * code_3, 1000 * code_9},  // codes above 9 count as 9
        {0x5F00, 0,                        0,             0},              // 15 mutes
        {0x5500, sp_flag::gain_control_off, 1000,          1000},
    };
    // clang-format on
    for (const Case& row : cases) {
        SpDownstream downstream;
        const SpWords words{.flags = row.flags, .level = row.level};
        Audio block = chord({500}, 1000, 50_ms);  // 16 samples a cycle, rising from 0
        SpNecDownstreamGainOnly(downstream, words, block);
        const auto peak = [&](std::size_t from) {
            return *std::ranges::max_element(std::span(block).subspan(from, 8), {}, [](i16 x) { return std::abs(x); });
        };
        SCOPED_TRACE(testing::Message() << std::hex << row.level << " " << row.flags);
        if (row.flags == 0) {
            EXPECT_TRUE(std::ranges::all_of(std::span(block).first(10), [](i16 x) { return x == 0; }));
        }
        const std::size_t delay = row.flags == 0 ? 10 : 0;
        EXPECT_NEAR(std::abs(peak(delay)), row.first_peak, 0.01 * row.first_peak + 1);
        EXPECT_NEAR(std::abs(peak(block.size() - 16)), row.later_peak, 0.01 * row.later_peak + 1);
    }
}

TEST(SpeakerphoneParts, TheToneDetectorTellsAToneFromNoise) {
    const auto detects = [](const Audio& samples) {
        SpToneDetector detector;
        SpEnvelope microphone;
        return std::ranges::any_of(samples, [&](i16 sample) {
            microphone.PowerIIR(sample);
            return detector.SpToneDetection(sample, microphone.power);
        });
    };
    Talker talker(1);
    Audio noise;
    while (noise.size() < 16000) std::ranges::copy(talker.next(), std::back_inserter(noise));
    EXPECT_FALSE(detects(noise));
    for (const double hz : {440, 1000, 2500}) EXPECT_TRUE(detects(chord({hz}, 4000, 1_s))) << hz;
}

TEST(SpeakerphoneParts, TheNetworkCancellerLearnsFromSpeech) {
    EchoPath hybrid(210, 40, 12);
    Talker talker(1);
    NetworkCanceller canceller;
    canceller.SpNecInit(200);
    Reduction reduction;
    for (int block = 0; block < 400; ++block) {
        if (block == 300) reduction = {};
        const VoiceBlock sent = talker.next();
        VoiceBlock line = hybrid.echo_of(sent);
        reduction.before += energy_of(line);
        for (int i = 0; i < voice_block; ++i) {
            canceller.put(sent[i]);
            line[i] -= canceller.SpNecForward();
            canceller.SpNecUpdate(line[i], block >= 200);  // big steps at first, as while the line canceller trains
        }
        reduction.after += energy_of(line);
    }
    EXPECT_GT(reduction.db(), 20);
}

// A line whose echo has changed since the last call: the filter saved then is still used while it takes some of the
// echo out, until the new training is done.
TEST(SpeakerphoneParts, TheLineCancellerKeepsASavedFilterThatStillHelps) {
    constexpr int bulk_delay = 200;
    LineCanceller canceller;
    Talker talker(1);
    std::vector<i16> sent;
    double echo_gain = 0.3;
    // Runs a block; returns the line's energy with and without the echo.
    const auto pass = [&] {
        VoiceBlock microphone = talker.next(), line, cancelled;
        for (int i = 0; i < voice_block; ++i) {
            const std::size_t age = sent.size() + i - bulk_delay - 10;
            line[i] = age < sent.size() ? std::lround(echo_gain * sent[age]) : 0;
        }
        canceller.run(microphone, line, cancelled, [](i16 sample) { return sample; });
        sent.insert(sent.end(), microphone.begin(), microphone.end());
        return Reduction{energy_of(line), energy_of(cancelled) + 1};
    };
    // Until the canceller is (or is not) training; the next burst comes with the next syllable.
    const auto until_training = [&](bool training) {
        for (int block = 0; block < 1000 && canceller.training() != training; ++block) pass();
        return canceller.training() == training;
    };

    canceller.ECOpen(bulk_delay);
    for (int block = 0; block < 600; ++block) pass();
    echo_gain = 0.2;
    canceller.ECOpen(bulk_delay);
    // The reduction from one burst to the next.
    const auto after_training = [&] {
        Reduction reduction{0, 1};
        EXPECT_TRUE(until_training(true) && until_training(false));
        for (int block = 0; block < 1000 && !canceller.training(); ++block) {
            const Reduction heard = pass();
            reduction.before += heard.before;
            reduction.after += heard.after;
        }
        return reduction.db();
    };
    EXPECT_NEAR(after_training(), 6, 1);  // the old filter takes out 0.3 of the 0.2
    EXPECT_GT(after_training(), 15);
}

// B passes at first. A side that becomes the more active takes over after eight blocks in a row: while B passes, A
// fades in and B out by 6 dB a block; B takes over from A at once.
TEST(SpeakerphoneParts, TheSwitchLetsTheActiveSideThrough) {
    struct Blocks {
        int count;
        double peak_a, peak_b;
        std::vector<int> shifts_a, shifts_b;  // for each block, the 6 dB steps taken off
    };
    const std::vector<int> cut(8, 8), kept(8, 0);
    // clang-format off
    const Blocks script[] = {
        {2, 2000, 2000, cut,                      kept},
        {8, 8000, 2000, {7, 6, 5, 4, 3, 2, 1, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, 8000, 2000, kept,                     cut},
        {8, 2000, 8000, {0, 0, 0, 0, 0, 0, 0, 8}, {8, 8, 8, 8, 8, 8, 8, 0}},
        {4, 8000, 2000, {7, 6, 5, 4},             {1, 2, 3, 4}},
        {4, 2000, 8000, cut,                      kept},  // not eight in a row: the count starts again
        {4, 8000, 2000, {7, 6, 5, 4},             {1, 2, 3, 4}},
    };
    // clang-format on
    VoiceEcSuppress suppressor;
    const auto steps = [](const Audio& in, const Audio& out) {
        return static_cast<int>(std::lround(std::log2(energy_of(in) / (energy_of(out) + 1)) / 2));
    };
    int block = 0;
    for (const Blocks& blocks : script) {
        for (int i = 0; i < blocks.count; ++i, ++block) {
            const Audio in_a = chord({1000}, blocks.peak_a, 10_ms), in_b = chord({1000}, blocks.peak_b, 10_ms);
            Audio a = in_a, b = in_b;
            suppressor.EcSuppress(a, b);
            EXPECT_EQ(steps(in_a, a), blocks.shifts_a[i]) << "block " << block;
            EXPECT_EQ(steps(in_b, b), blocks.shifts_b[i]) << "block " << block;
        }
    }
}

}  // namespace
