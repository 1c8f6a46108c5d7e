// Everything before phase 3: V.8 or quick connect, then phase 2, in which the digital modem takes the part of V.34's
// calling modem. Retrains and modem-on-hold use the same signals.
#include <algorithm>
#include <numbers>

#include "rig/line/converter.h"
#include "rig/server/call.h"

namespace rig::server {
namespace {

using std::numbers::pi;
using Octets = std::vector<std::uint8_t>;

// -12 dBm0, for the tones and as the limit for the downstream.
constexpr double rms_level = g711_0dbm / 4;
constexpr int nominal_power_code = 6, power_limit_code = 23;

// ---- V.8

constexpr std::uint8_t menu_sync = 0xE0;
// Data; V.90, V.34, V.32, V.22, V.23 and V.21; LAPM; the digital side of V.90; a digital connection.
const Octets menu = {menu_sync, 0xC1, 0x65, 0x13, 0x94, 0x2A, 0x47, 0x8D};
const Octets v34_menu = {menu_sync, 0xC1, 0x45, 0x10, 0x10, 0x2A, 0x8D};
constexpr std::uint8_t analog_pcm_available = 0x27;
const Octets cj = {0, 0, 0};
const Octets qc1a = {0x55, 0x84, 0x55, 0x84};

// Quick connect from the digital side, with LAPM, and ANSpcm at -12 dBm0.
const Octets qca1d = {0x55, 0x87};
constexpr double ans_pcm_rms = 4000;
constexpr int qts_ucode = 62;

Bits v8_sequence(const Octets& octets, bool preamble = true) {
    Bits bits(preamble ? 10 : 0, true);
    for (const std::uint8_t octet : octets) bits.put(0, 1).put(octet, 8).put(1, 1);
    return bits;
}

bool ends_with(const Octets& octets, const Octets& end) {
    return octets.size() >= end.size() && std::equal(end.rbegin(), end.rend(), octets.rbegin());
}

// A menu counts when it has come twice alike.
bool ends_with_repeated_menu(const Octets& octets) {
    if (octets.empty() || octets.back() != menu_sync) return false;
    const auto last = std::find(octets.rbegin() + 1, octets.rend(), menu_sync);
    const auto length = last - octets.rbegin();
    return length > 2 && octets.rend() - last > length && std::equal(octets.rbegin(), last + 1, last);
}

// ---- Phase 2. Positions count the information bits, which begin at the frame's bit 12.

constexpr int info0a_v92 = 14, info0a_short_phase2 = 15, info0_acknowledge = 16;
constexpr int info1a_upstream_baud = 22, info1a_downstream_baud = 25;
constexpr unsigned baud_8000 = 6;

Bits info0d(const ServerOptions& options, bool short_phase2, bool acknowledge) {
    constexpr unsigned every_capability = 0x1FF, measured_at_codec = 1;
    Bits bits;
    bits.put(every_capability, 9).put(0, 4).put(1, 1).put(short_phase2, 1).put(options.v92, 1).put(acknowledge, 1);
    bits.put(nominal_power_code, 4).put(power_limit_code, 5).put(measured_at_codec, 1);
    return info_frame(bits.put(options.trunk.law == Law::a, 1).put(0, 2));
}

// No power reduction, MD or pre-emphasis, and 3200 baud on the low carrier only.
Bits info1d(bool pcm_upstream) {
    constexpr unsigned highest_rate = 13;
    Bits bits(13 + 4 * 9 + 5, false);
    return info_frame(bits.put(highest_rate, 4).put(pcm_upstream, 9).put(0, 10));
}

// ITU-T V.34 Table 17: multiples of 150 Hz, those with a negative number in antiphase.
double probe_at(int sample) {
    constexpr int tones[] = {1, -2, 3, 4, 5, 7, 9, 10, -11, 13, 14, -15, 17, -18, 19, -20, -21, -22, -23, 24, 25};
    double sum = 0;
    for (const int tone : tones) sum += (tone < 0 ? -1 : 1) * std::cos(2 * pi * 150 * tone * sample / sample_rate_hz);
    return sum * std::sqrt(2.0 / std::size(tones));
}
constexpr double probe_period_ms = 20;  // in which it repeats on this sample clock

// ---- Modem-on-hold: the type of an MH is its low nibble

enum HoldType : unsigned {
    cleardown = 0x9,
    granted = 0xA,
    reconnect = 0xB,
    request = 0xC,
    cleardown_agreed = 0xD,
    refused = 0xE
};
constexpr int hold_seconds[16] = {0, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};

Bits mh_frame(HoldType type) { return info_frame(Bits().put(type, 4).put(type, 4)); }

Bits mh_granting(int time_code) {
    Bits bits = Bits().put(granted, 4);
    for (int i = 3; i >= 0; --i) bits.push_back(time_code >> i & 1);
    return info_frame(bits);
}

}  // namespace

Script Call::send_v21(FskChannel channel, Bits bits) {
    for (std::size_t i = 0; i * v21_baud < bits.size() * sample_rate_hz; ++i)
        co_await send(rms_level * oscillate(bits[i * v21_baud / sample_rate_hz] ? channel.mark_hz : channel.space_hz));
}

Script Call::send_ansam() {
    const auto answered = [&] {
        return ends_with_repeated_menu(v21_.octets) || (options_.quick_connect && ends_with(v21_.octets, qc1a));
    };
    for (int i = 0; !answered(); ++i) {
        const double envelope = 1 + 0.2 * std::sin(2 * pi * 15 * i / sample_rate_hz);
        co_await send((i / samples(450) % 2 ? -envelope : envelope) * rms_level * oscillate(2100));
    }
}

Script Call::answer(double ansam_seconds) {
    enter(status_.phase == Phase::on_hold ? Phase::on_hold : Phase::starting, "ANSam", ansam_seconds);
    co_await silence(200);
    v21_ = FskReceiver(v21_calling);
    co_await send_ansam();

    status_.quick_connect = ends_with(v21_.octets, qc1a);
    if (status_.quick_connect) {
        co_await quick_connect();
    } else {
        enter(Phase::starting, "JM", 5);
        const bool pcm = std::ranges::count(v21_.octets, analog_pcm_available) > 0;
        const Bits jm = v8_sequence(pcm ? menu : v34_menu);
        for (std::size_t at = 0; std::ranges::search(v21_.octets, cj).empty(); at = (at + 10) % jm.size())
            co_await send_v21(v21_answering, Bits(jm.begin() + at, jm.begin() + at + 10));
        if (!pcm) co_return co_await run_v34(V34Fallback::Start::after_v8);
    }
    co_await exchange_info0(status_.quick_connect);
}

Script Call::quick_connect() {
    enter(Phase::starting, "QCA1d, QTS, ANSpcm", 5);
    co_await send_v21(v21_answering, v8_sequence(qca1d).append(v8_sequence(qca1d)).put(~0u, 2));
    co_await silence(75);
    co_await send_sd(qts_ucode, 128);

    // ITU-T V.92 8.3.1.
    tone_meter_ = ToneMeter(980);
    for (int n = 0; !tone_meter_.lasted(50); ++n)
        co_await send(ans_pcm_rms * std::numbers::sqrt2 * std::cos(2 * pi * (79 * (n % 301) + 0.125) / 301));
    tone_meter_ = ToneMeter(2400);
}

double Call::tone_b() { return dpsk_sign_ * rms_level * oscillate(1200); }

// The phase turns over the length of a symbol, which keeps the signal clear of the other carrier.
Script Call::send_dpsk(Bits bits) {
    for (std::size_t i = 0, turned = 0; i * dpsk_baud < bits.size() * sample_rate_hz; ++i) {
        const double position = static_cast<double>(i * dpsk_baud) / sample_rate_hz;
        const auto symbol = static_cast<std::size_t>(position);
        if (symbol == turned && bits[turned++]) dpsk_sign_ = -dpsk_sign_;
        co_await send(tone_b() * (bits[symbol] ? -std::cos(pi * (position - static_cast<double>(symbol))) : 1));
    }
}

Script Call::exchange_info0(bool offer_short_phase2) {
    enter(Phase::starting, "INFO0d", 5);
    dpsk_ = {};
    co_await silence(75);
    for (int i = 0; i < samples(10); ++i) co_await send(tone_b());

    // Tone A without an INFO0a before it asks for nothing; a further INFO0a that acknowledges nothing asks for ours
    // again.
    std::optional<Bits> info0a;
    for (bool repeat = true; repeat;) {
        co_await send_dpsk(info0d(options_, offer_short_phase2, info0a.has_value()));
        const std::int64_t sent = time_;
        for (repeat = false; !repeat && !(info0a && dpsk_.tone_lasted(50) && time_ > sent + samples(80));) {
            co_await send(tone_b());
            if (dpsk_.info0a) {
                repeat = info0a && !(*dpsk_.info0a)[info0_acknowledge] && time_ > sent + samples(80);
                info0a = std::exchange(dpsk_.info0a, {});
            }
            repeat |= !info0a && dpsk_.tone_lasted(100);
        }
    }

    caller_is_v92_ = options_.v92 && (*info0a)[info0a_v92];
    if (offer_short_phase2 && (*info0a)[info0a_short_phase2])
        co_await short_phase2();
    else
        co_await range_and_probe();
}

// Sends tone B until tone A turns over, and turns over 40 ms later as seen from the codec.
Script Call::answer_reversal() {
    dpsk_.reversal.reset();
    while (!dpsk_.reversal && !dpsk_.mh) co_await send(tone_b());
    if (dpsk_.mh) co_return;
    while (time_ < *dpsk_.reversal + samples(40) - turnaround) co_await send(tone_b());
    dpsk_sign_ = -dpsk_sign_;
    for (int i = 0; i < samples(10); ++i) co_await send(tone_b());
}

Script Call::send_probe(double gain, double ms) {
    static const auto period = [] {
        std::array<double, samples(probe_period_ms)> values;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = probe_at(static_cast<int>(i));
        return values;
    }();
    for (int i = 0; i < samples(ms); ++i) co_await send(gain * rms_level * period[i % period.size()]);
}

Script Call::range_and_probe() {
    enter(Phase::starting, "tone B", 10);
    co_await answer_reversal();
    if (dpsk_.mh) co_return co_await grant_hold();

    // The caller's L1 and L2 could tell of the upstream; here its training signal will do that.
    dpsk_.reversal.reset();
    while (!dpsk_.reversal) co_await send(0);
    co_await silence(500);
    co_await answer_reversal();

    note("L1, L2");
    co_await send_probe(2, 160);
    while (!dpsk_.tone_lasted(20)) co_await send_probe(1, probe_period_ms);
    for (int i = 0; i < samples(10); ++i) co_await send(tone_b());
    note("INFO1d");
    co_await send_dpsk(info1d(caller_is_v92_));
    co_await go_on_from_info1a();
}

Script Call::short_phase2() {
    note("short phase 2");
    dpsk_sign_ = -dpsk_sign_;
    for (int i = 0; i < samples(10); ++i) co_await send(tone_b());
    co_await go_on_from_info1a();
}

Script Call::go_on_from_info1a() {
    dpsk_.info1a.reset();
    while (!dpsk_.info1a) co_await send(0);
    if (dpsk_.info1a->field(info1a_downstream_baud, 3) != baud_8000)
        co_return co_await run_v34(V34Fallback::Start::by_a_retrain);
    co_await run_pcm(dpsk_.info1a->field(info1a_upstream_baud, 3) == baud_8000);
}

Script Call::retrain() {
    ++status_.retrains;
    enter(Phase::starting, "retrain", 10);
    co_await silence(70);
    co_await range_and_probe();
}

Script Call::grant_hold() {
    --status_.retrains;  // it began like one
    const unsigned type = dpsk_.mh->field(0, 4);
    const bool hold = type == request && options_.hold_time_code != 0;
    enter(Phase::on_hold, hold ? "hold granted" : "hold refused", 10);

    const Bits reply =
        hold ? mh_granting(options_.hold_time_code) : mh_frame(type == cleardown ? cleardown_agreed : refused);
    for (int unanswered = 0; unanswered < 3; ++unanswered) {
        co_await send_dpsk(reply);
        const std::optional<Bits> latest = std::exchange(dpsk_.mh, {});
        if (latest && latest->field(0, 4) == reconnect) break;
        if (latest) unanswered = 0;
    }
    if (type != cleardown) co_await answer(hold ? hold_seconds[options_.hold_time_code] : 10);
}

Script Call::ask_for_hold() {
    enter(Phase::on_hold, "asking for hold", 10);
    hold_ending_ = false;
    co_await silence(70);
    while (!dpsk_.tone_lasted(50)) co_await send(tone_b());
    for (int i = 0; i < samples(50); ++i) co_await send(tone_b());
    while (!dpsk_.mh) co_await send_dpsk(mh_frame(request));
    status_.hold_answer = static_cast<int>(dpsk_.mh->field(0, mh_bits));
    if (dpsk_.mh->field(0, 4) != granted) co_return co_await send_dpsk(mh_frame(cleardown));

    enter(Phase::on_hold, "on hold", 0);
    while (!hold_ending_) co_await send(0);
    co_await call_back();
}

// The end that granted the hold has been sending ANSam since, so V.8 now runs the other way round.
Script Call::call_back() {
    enter(Phase::starting, "CM", 10);
    v21_ = FskReceiver(v21_answering);
    while (std::ranges::count(v21_.octets, menu_sync) < 3) co_await send_v21(v21_calling, v8_sequence(menu));
    co_await send_v21(v21_calling, v8_sequence(cj, false));
    co_await exchange_info0(false);
}

}  // namespace rig::server
