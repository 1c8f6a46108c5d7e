/*
 * Stands in for the controller of one or two data pumps on a simulated line. Connecting stores the
 * setting and sends a connect packet; from then on a hook after each pump pass records samples,
 * traces changed states and steps the V.8 menu exchange, which can send a second connect packet.
 * Both ends share the bench's line and clock, and waiting on the bench is what moves them on.
 */
#include "tests/support/pump_pair.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

using namespace k41;
using Octets = std::vector<u8>;

// ---- V.8 menus (V.8, clause 6).

constexpr u8 ten_marks = 0xFF, menu_sync = 0xE0, data_call = 0xC1, modes_tag = 0x05, extension = 0x10;

struct ModeBit {
    Modulation modulation;
    std::size_t octet;  // of the menu, which opens with the call function
    u8 bit;
};

// Best first.
constexpr ModeBit mode_bits[] = {
    {Modulation::v34, 1, 0x40}, {Modulation::v32bis, 2, 0x01}, {Modulation::v22bis, 2, 0x02},
    {Modulation::v23, 3, 0x04}, {Modulation::v21, 3, 0x80},
};

// Sets the bit of each mode at or below `best`, so it rests on the order of the Modulation values.
// With all five modes offered the menu is C1 45 13 94 in hex.
Octets menu_up_to(Modulation best) {
    Octets menu = {data_call, modes_tag, extension, extension};
    for (const ModeBit& mode : mode_bits) {
        if (mode.modulation <= best) menu[mode.octet] |= mode.bit;
    }
    return menu;
}

// The first hit wins, so the table's order is the order of preference. The menu must have at least
// four octets, as the table reaches octet 3.
Modulation best_in(const Octets& menu) {
    const auto* mode = std::ranges::find_if(mode_bits, [&](const ModeBit& m) { return menu[m.octet] & m.bit; });
    return mode == std::end(mode_bits) ? Modulation::none : mode->modulation;
}

// A menu counts when it has come twice alike.
std::optional<Octets> repeated_menu(const Octets& received) {
    // Each sync octet closes the menu before it and opens the next, so octets ahead of the first
    // sync are dropped and the third sync is the earliest that can confirm a menu. The minimum of
    // four octets lets run_v8 index the result as far as its own menu goes.
    std::vector<Octets> menus;
    for (const u8 octet : received) {
        if (octet != menu_sync) {
            if (!menus.empty()) menus.back().push_back(octet);
        } else if (menus.size() >= 2 && menus.back().size() >= 4 && menus.back() == menus.end()[-2]) {
            return menus.back();
        } else {
            menus.emplace_back();
        }
    }
    return std::nullopt;
}

testing::AssertionResult compare(std::string_view end, const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << end << " received " << got.size() << " bytes of " << expected.size()
                                       << ", the first " << std::ranges::mismatch(got, expected).in1 - got.begin()
                                       << " of them right";
}

}  // namespace

PumpEnd::PumpEnd(PumpBench& bench, rig::Jack& jack, std::string name)
    : pump(jack), bench_(bench), name_(std::move(name)) {
    pump.after_pass = [this](auto in, auto out) { after_pass(in, out); };
    watch("tx", [](pump::L1Context& ctx) { return ctx.l1Block.txSeq.row_name(); });
    watch("rx", [](pump::L1Context& ctx) { return ctx.l1Block.rxSeq.row_name(); });
    watch("V.22 tx", [](pump::L1Context& ctx) { return ctx.v22.v22bTx.row_name(); });
    watch("V.22 rx", [](pump::L1Context& ctx) { return ctx.v22.v22bRx.row_name(); });
    watch("V.32 tx", [](pump::L1Context& ctx) { return name_of(ctx.v32.tx.state); });
    watch("V.32 rx", [](pump::L1Context& ctx) { return name_of(ctx.v32.rx.state); });
    watch("fax tx", [](pump::L1Context& ctx) { return ctx.fax.faxTx.row_name(); });
    watch("fax rx", [](pump::L1Context& ctx) { return ctx.fax.rx.seq.row_name(); });
    watch("codec", [](pump::L1Context& ctx) { return std::to_string(ctx.afe->sampling.rate); });
    watch("status",
          [this](pump::L1Context&) { return std::to_string(raw(pump.status())) + (pump.carrier() ? " CD" : ""); });
}

void PumpEnd::after_pass(std::span<const i16> in, std::span<const i16> out) {
    if (recording) {
        heard.insert(heard.end(), in.begin(), in.end());
        written.insert(written.end(), out.begin(), out.end());
    }
    // A watch starts with an empty last state, so its first non-empty state is noted too.
    for (Watch& watch : watches_) {
        std::string state = watch.state(ctx());
        if (state != watch.last) bench_.note(name_, watch.label + " " + state);
        watch.last = std::move(state);
    }
    if (v8_ != V8State::off) run_v8();
}

void PumpEnd::connect(const PumpSetting& setting, bool calling) {
    setting_ = setting;
    calling_ = calling;
    v8_ = setting.startup >= StartupKind::v8 ? V8State::awaiting_menu : V8State::off;
    v8_menu_ = menu_up_to(setting.modulation);
    pump.set_hook(true);
    send_connect(false);
}

void PumpEnd::send_connect(bool v8_done) {
    // Without a mask, an index of 6 gives (1 << 6) - 1 = 0x3F: bits 0 to 5, for 2400 to 14400
    // bit/s.
    const unsigned mask = setting_.rate_mask ? setting_.rate_mask : (1u << v34_rate_index(setting_.rate)) - 1;
    if (setting_.modulation > Modulation::v22bis) {
        pump.command(DpCommandId::set_rate_word,
                     {low_byte(mask), high_byte(mask), low_byte(mask), high_byte(mask), 0xFF, 0x7F, 0xFF, 0x07});
    }
    const u8 role = low_byte(setting_.calling_tone | (calling_ ? start_bit::originate : 0) |
                             raw(setting_.startup) << start_bit::startup_shift);
    // The second connect packet, sent once the far menu is in, tells the pump which menu that was:
    // JM for the caller, CM for the answerer.
    const u8 progress = !v8_done ? 0 : calling_ ? option_bit::jm_received : option_bit::cm_received;
    pump.command(DpCommandId::connect,
                 {raw(setting_.rate), raw(setting_.modulation), role, progress, setting_.flags, setting_.v34_options});
    for (const auto& [word, value] : after_connect)
        pump.command(DpCommandId::pram_write,
                     {low_byte(word), high_byte(word), 0, 0, low_byte(value), high_byte(value)});
}

void PumpEnd::run_v8() {
    const Octets cj(3);
    const bool fell_back =
        pump.call_progress() == CallProgressCode::answer_tone || ctx().connect.startup < StartupKind::v8;
    // CJ is three zero octets. It is looked for only after `received` was cleared on taking the
    // menu, so earlier zeros cannot end the exchange.
    const bool has_cj = v8_ == V8State::awaiting_cj && !std::ranges::search(pump.received, cj).empty();
    if (fell_back || has_cj || pump.status() != PumpStatus::handshaking) {
        v8_ = V8State::off;
        return pump.stop_sending();
    }

    if (const auto menu = v8_ == V8State::awaiting_menu ? repeated_menu(pump.received) : std::nullopt) {
        v8_menu_received = *menu;
        // Octet 0, the call function, stays; the others keep only what both ends offer. 45 13 94
        // against 05 13 94 leaves 05 13 94, so the modulation becomes V.32bis. With no mode in
        // common it becomes none.
        for (std::size_t i = 1; i < v8_menu_.size(); ++i) v8_menu_[i] &= (*menu)[i];
        if (best_in(v8_menu_) != Modulation::v34) setting_.modulation = best_in(v8_menu_);
        pump.received.clear();
        pump.stop_sending();
        if (calling_) pump.send(cj);
        // The caller is done once CJ is queued; the answerer now sends the reduced menu until CJ
        // comes or the handshake ends.
        v8_ = calling_ ? V8State::off : V8State::awaiting_cj;
        send_connect(true);
    }

    const bool menu_due = calling_ ? v8_ != V8State::off && pump.call_progress() == CallProgressCode::send_cm
                                   : v8_ == V8State::awaiting_cj;
    // A menu is queued again whenever the last has gone, which gives the far end the repeats that
    // repeated_menu needs.
    if (menu_due && !pump.sending()) {
        Octets message = {ten_marks, menu_sync};
        std::ranges::copy(v8_menu_, std::back_inserter(message));
        pump.send(message);
    }
}

void PumpEnd::send(std::string_view bytes, TxWindowStatus end) { pump.send(Octets(bytes.begin(), bytes.end()), end); }

std::string PumpEnd::take_received() {
    const Octets bytes = std::exchange(pump.received, {});
    return {bytes.begin(), bytes.end()};
}

PumpBench::PumpBench(const rig::LineSettings& settings, u64 seed)
    : line(settings, seed), trace("seed " + std::to_string(seed) + "\n") {}

PumpBench::~PumpBench() {
    if (testing::Test::HasFailure() || std::getenv("K41_TRACE")) std::fputs(trace.c_str(), stdout);
}

bool PumpBench::wait_until(const std::function<bool()>& done, Duration limit) {
    // The condition is tested before the limit, so it gets a last look after the final step, and a
    // zero limit still tests it once.
    for (const Duration end = now() + limit; !done(); wait(10_ms)) {
        if (now() >= end) return false;
    }
    return true;
}

void PumpBench::note(std::string_view who, std::string_view what) {
    char time[16];
    std::snprintf(time, sizeof time, "%8.3f ", now().seconds());
    trace.append(time).append(who).append(": ").append(what).append("\n");
}

testing::AssertionResult PumpPair::connect(const PumpSetting& caller, const PumpSetting& answerer, Duration limit) {
    a.connect(caller, true);
    wait(200_ms);
    b.connect(answerer, false);

    std::vector<PumpEnd*> waiting = {&a, &b};
    const auto both_connected = [&] {
        // Each end gets its framing as soon as it connects and then leaves the list, so the
        // command goes out once per end and the two need not connect in the same step.
        std::erase_if(waiting,
                      [](PumpEnd* end) { return end->connected() && (end->set_framing(UrtMode::async), true); });
        return waiting.empty();
    };
    if (wait_until(both_connected, limit)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no connection; the statuses are " << +raw(a.pump.status()) << " and "
                                       << +raw(b.pump.status());
}

testing::AssertionResult PumpPair::carries_both_ways(const std::string& bytes) {
    const std::string reversed(bytes.rbegin(), bytes.rend());
    a.take_received();
    b.take_received();
    a.send(bytes);
    b.send(reversed);

    const auto arrived = [&] {
        // Capping each count keeps surplus bytes at one end from making up for bytes missing at
        // the other.
        return std::min(a.pump.received.size(), bytes.size()) + std::min(b.pump.received.size(), bytes.size());
    };
    // The 5 s limit is on silence, not on the whole transfer: it starts afresh whenever something
    // new has arrived.
    for (std::size_t before = 0; before < 2 * bytes.size(); before = arrived()) {
        if (!wait_until([&] { return arrived() > before; }, 5_s)) break;
    }
    const auto forward = compare("b", b.take_received(), bytes);
    return forward ? compare("a", a.take_received(), reversed) : forward;
}

}  // namespace test
