#include "modem/entry/audio_monitor.h"

#include <memory>
#include <numeric>
#include <utility>

#include "modem/entry/monitor_resampler.h"
#include "modem/services/wrappers.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/proc.h"

namespace k41 {

int sound_enabled = 0;

namespace {

namespace error = platform::error;

using SampleBuffer = std::array<i16, 512>;

// Render is the line to the listener; capture is the other way.
struct AudioPath {
    bool active = false;
    u32 rate = 0;
    u32 period_bytes = 0;
    i8 volume = 0;
};

struct Capture {
    Ring<i16, SampleBuffer{}.size()> write_buffer;
    SampleBuffer block{};
    bool scaled = false;
};

struct Monitor {
    SampleBuffer* samples = nullptr;
    Capture* captured = nullptr;
    MonitorResampler resampler;
    AudioPath render, capture;
    bool stream_open = false;
    bool closing = false;
    bool block_ready = false;

    bool file_exists = false;
    bool file_open = false;
    platform::UserId owner = 0;
    platform::WaitQueue sound_wait;
};
static_assert(sizeof(Monitor) <= platform::page_size);

Monitor* monitor = nullptr;

void wake_up_sound() { platform::wake_all(monitor->sound_wait); }

// ---- The proc file

// Returns 1 with a new block, 0 when the stream has been closed meanwhile, or an error.
int wait_for_block() {
    monitor->block_ready = monitor->closing = false;
    if (!platform::wait_until(monitor->sound_wait, [] { return monitor->block_ready || monitor->closing; })) {
        return error::restart;
    }
    return monitor->block_ready;
}

int afe_Open(platform::File&) {
    if (platform::current_user() != monitor->owner || monitor->file_open) return error::not_permitted;
    monitor->file_open = true;
    wait_for_block();
    return 0;
}

int afe_Release(platform::File&) {
    monitor->file_open = false;
    return 0;
}

int afe_Read(platform::File& file, void* buffer, std::size_t count) {
    if (file.non_blocking) return error::would_block;
    if (const int waited = wait_for_block(); waited <= 0) return waited;
    MonitorBlock block{static_cast<u16>(monitor->render.rate), monitor->render.volume, sizeof block.samples, {}};
    std::copy_n(monitor->samples->begin(), block.samples.size(), block.samples.begin());
    const std::size_t size = std::min(count, sizeof block);
    return platform::copy_to_user(buffer, &block, size) ? static_cast<int>(size) : error::bad_address;
}

// The card has no way in for a microphone: what is written is taken and thrown away.
int afe_Write(platform::File& file, const void* buffer, std::size_t count) {
    if (file.non_blocking) return error::would_block;
    std::array<u8, 512> taken;
    return platform::copy_from_user(taken.data(), buffer, std::min(count, taken.size())) ? static_cast<int>(count) : 0;
}

bool afe_Poll(platform::File& file) {
    file.polled = &monitor->sound_wait;
    return true;
}

constexpr platform::ProcOperations proc_afe_operations{afe_Open, afe_Release, afe_Read, afe_Write, afe_Poll};

bool create_afeproc() {
    monitor->owner = platform::current_user();
    return monitor->file_exists =
               platform::create_proc_file(monitor_file_name, platform::owner_read_write, proc_afe_operations);
}

void remove_afeproc() {
    if (monitor->file_exists) platform::remove_proc_file(monitor_file_name);
}

// ---- The stream

void OpenSound() {
    if (!monitor->samples || monitor->stream_open) return;
    if (void* memory = linux_kmalloc(sizeof(Capture)))
        monitor->captured = std::construct_at(static_cast<Capture*>(memory));
    monitor->stream_open = monitor->render.active = true;
}

void CloseSound() {
    if (!monitor->stream_open) return;
    monitor->closing = true;
    wake_up_sound();
    monitor->stream_open = monitor->render.active = false;
    linux_kfree(std::exchange(monitor->captured, nullptr));
}

AFEStatus AudioSetSRate(AudioPath& path, u32 rate, u32 block) {
    if (std::exchange(path.rate, rate) == rate) return AFEStatus::ok;
    if (path.active) return AFEStatus::stream_changed;
    path.period_bytes = block * 8;
    return AFEStatus::ok;
}

// A path runs while its volume is up.
AFEStatus AudioSetVolume(AudioPath& path, i8 volume) {
    if (std::exchange(path.volume, volume) == volume) return AFEStatus::ok;
    path.active = volume != 0;
    return AFEStatus::stream_changed;
}

AFEStatus set_parameters(const AFEAudioParameters& given, u32 block) {
    using enum AFEAudioParameters::Item;
    switch (given.item) {
    case render_rate: return AudioSetSRate(monitor->render, given.rate, block);
    case capture_rate: return AudioSetSRate(monitor->capture, given.rate, block);
    case render_volume: return AudioSetVolume(monitor->render, static_cast<i8>(given.volume));
    case capture_volume: return AudioSetVolume(monitor->capture, static_cast<i8>(given.volume));
    }
    return AFEStatus::ok;
}

// A rough measure of loudness, taken on the bytes of the samples.
i32 spread(std::span<const i8> bytes) {
    const i32 sum = std::accumulate(bytes.begin(), bytes.end(), 0);
    return std::accumulate(bytes.begin(), bytes.end(), 0,
                           [sum](i32 total, i32 byte) { return total + std::abs(byte - sum); });
}

// Half duplex: the quieter direction is silenced.
void switch_directions(std::size_t length) {
    const std::span line(reinterpret_cast<i8*>(monitor->samples->data()), length);
    const std::span talker(reinterpret_cast<i8*>(monitor->captured->block.data()), length);
    const bool line_is_quieter = spread(line) < spread(talker);
    if (monitor->captured->scaled) {
        for (i8& byte : talker) byte = static_cast<i8>(byte >> std::clamp(3 - monitor->capture.volume, 0, 7));
    }
    std::ranges::fill(line_is_quieter ? line : talker, 0);
}

}  // namespace

int sound_init() {
    void* page = platform::allocate_zeroed_pages(1);
    if (!page) {
        platform::log("<3>%s: Failed to init\n", "K41");
        return error::no_memory;
    }
    monitor = std::construct_at(static_cast<Monitor*>(page));
    if (!sound_enabled) {
        platform::log("<6>sound disabled\n");
        return 0;
    }

    if (void* memory = k41::malloc(sizeof(SampleBuffer)))
        monitor->samples = std::construct_at(static_cast<SampleBuffer*>(memory));
    if (!monitor->samples || !create_afeproc()) {
        platform::log("<3>Can't allocate memory\n");
        return error::no_memory;
    }
    platform::log("<6>sound enabled\n");
    return 0;
}

void sound_exit() {
    if (!monitor) return;
    remove_afeproc();
    k41::free(monitor->samples);
    platform::release_pages(std::exchange(monitor, nullptr));
}

void SoundTask(CardObject& card) {
    if (!monitor->stream_open) return;
    int rendered = 0;
    if (monitor->render.active) {
        card.ops->Read(card, std::span(*monitor->samples).first(card.sampling.block));
        rendered = monitor->resampler.VoiceInterPolator(card.sampling, *monitor->samples);
    }
    if (monitor->capture.active && monitor->captured) {
        Capture& captured = *monitor->captured;
        const auto block = std::span(captured.block).first(card.sampling.block);
        const bool whole = captured.write_buffer.size() >= card.sampling.block;
        if (whole) captured.write_buffer.read(block);
        if (monitor->render.active) switch_directions(rendered);
        if (whole) card.ops->Write(card, block);
    }
    if (rendered == 0) return;
    monitor->block_ready = true;
    wake_up_sound();
}

AFEStatus AudioControl(AFECard& card, AFEIoctlCode code, std::span<u8> argument) {
    switch (code) {
    case AFEIoctlCode::audio_open: OpenSound(); break;
    case AFEIoctlCode::audio_close: CloseSound(); break;
    case AFEIoctlCode::audio_parameters:
        return with_argument<AFEAudioParameters>(argument, [&](const AFEAudioParameters& given) {
            return set_parameters(given, static_cast<CardObject&>(card).sampling.block);
        });
    default: break;
    }
    return AFEStatus::ok;
}

}  // namespace k41
