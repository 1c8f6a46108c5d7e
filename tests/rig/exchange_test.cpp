// The exchange, from telephones that know only samples and their hook.
#include "rig/exchange/exchange.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "rig/line/station.h"

namespace {

using namespace rig;
using Kind = ExchangeEvent::Kind;

constexpr double radians_per_hz = 2 * std::numbers::pi / 8000;

// The callback captures this, so a Telephone must stay at one address while its station lives. The
// station is declared last so that the fields its callback uses are initialised before it.
struct Telephone {
    Telephone(Exchange& its_exchange, int number)
        : exchange(its_exchange), station(exchange.add_subscriber(number), [this](auto in, auto out) {
              heard.insert(heard.end(), in.begin(), in.end());
              for (auto& sample : out) {
                  // The count runs on through silence, and a frequency of 0 adds nothing. Two
                  // tones peak at 10000 together, well inside 16 bits.
                  const double angle = radians_per_hz * static_cast<double>(sent++);
                  sample = static_cast<std::int16_t>(5000 * (std::sin(angle * low_hz) + std::sin(angle * high_hz)));
              }
          }) {}

    // This moves the one shared clock, so time passes for every telephone, whichever of them
    // waits.
    void wait(double ms) { exchange.advance_to(exchange.now() + from_ms(ms)); }

    void open_loop(double ms) {
        station.set_hook(false);
        wait(ms);
        station.set_hook(true);
    }

    void sound(double low, double high, double ms) {
        low_hz = low, high_hz = high;
        wait(ms);
        low_hz = high_hz = 0;
        // The silence separates this digit from the next, so that a repeated digit would count
        // twice.
        wait(70);
    }

    void pulse(std::initializer_list<int> digits) {
        for (const int pulses : digits) {
            // Ten pulses a second, and the 700 ms of closed loop ends the digit. Ten pulses dial a
            // 0.
            for (int i = 0; i < pulses; ++i) open_loop(60), wait(40);
            wait(700);
        }
    }

    // The amplitude of one frequency over the next 100 ms.
    double hears(double hz) {
        heard.clear();
        wait(100);
        std::complex<double> sum;
        // The factor 2 makes up for the half of a real sine that lies at the negative frequency,
        // so a sine of peak 5000 reads 5000. Over 100 ms, tones at different multiples of 10 Hz do
        // not leak into each other.
        for (std::size_t i = 0; i < heard.size(); ++i)
            sum += std::polar(2.0, radians_per_hz * hz * i) * static_cast<double>(heard[i]);
        return std::abs(sum) / static_cast<double>(heard.size());
    }

    Exchange& exchange;
    std::vector<std::int16_t> heard;
    double low_hz = 0, high_hz = 0;
    long sent = 0;
    Station station;
};

struct ExchangeTest : testing::Test {
    void connect() {
        exchange.place_call(101, 102);
        b.station.set_hook(true);
        a.wait(50);
    }

    Exchange exchange;
    Telephone a{exchange, 101}, b{exchange, 102}, c{exchange, 103};
};

TEST_F(ExchangeTest, CarriesAToneDialledCallFromDialToneToRelease) {
    a.station.set_hook(true);
    EXPECT_GT(std::min(a.hears(350), a.hears(440)), 2000);
    a.sound(697, 1209, 50);
    EXPECT_LT(a.hears(350), 20);
    a.sound(941, 1336, 20);  // too short
    a.sound(941, 0, 100);    // no pair
    a.sound(941, 1336, 100);
    EXPECT_NEAR(to_seconds(exchange.log().back().duration), 0.1, 0.012);
    a.sound(697, 1336, 50);
    // Had the 20 ms tone or the lone 941 Hz counted, there would be an extra digit here.
    EXPECT_EQ(exchange.digits_from(101), "102");

    EXPECT_GT(a.hears(480), 1000);
    EXPECT_TRUE(b.station.ringing());
    EXPECT_NEAR(b.hears(20) * card_0dbm / g711_0dbm, 24000, 200);
    a.wait(2000);
    EXPECT_FALSE(b.station.ringing());

    b.station.set_hook(true);
    a.low_hz = 1000;
    a.wait(50);
    // 12 dB down from 5000 is about 1256, which is why other tests take more than 1000 as heard.
    EXPECT_NEAR(b.hears(1000), 5000 * from_db(-12), 20);

    a.station.set_hook(false);
    // The release comes between 790 and 810 ms, since a shorter open loop may still be a flash.
    a.wait(790);
    EXPECT_EQ(exchange.state(102), CallState::talking);
    a.wait(20);
    EXPECT_EQ(exchange.state(101), CallState::idle);
    EXPECT_EQ(exchange.state(102), CallState::released);
}

TEST_F(ExchangeTest, CountsPulsesAndRefusesBusyAndUnknownNumbers) {
    b.station.set_hook(true);
    a.station.set_hook(true);
    a.wait(500);
    a.pulse({1, 10, 2});
    EXPECT_EQ(exchange.state(101), CallState::busy);

    a.open_loop(500);
    a.wait(100);
    EXPECT_EQ(exchange.log().back().kind, Kind::flash);
    a.pulse({9, 9, 9});
    EXPECT_EQ(exchange.state(101), CallState::congestion);
    // The flash leaves the digits already dialled in place, and the new ones are added to them.
    EXPECT_EQ(exchange.digits_from(101), "102999");
}

// A satellite hop: the last 300 ms that a caller sent before it hung up are on their way, and still arrive.
TEST_F(ExchangeTest, WhatWasSentBeforeAHangUpCrossesALongLine) {
    exchange.settings.delay_ms = 300;
    connect();
    a.low_hz = 1000;  // and it goes on sounding after the hang-up, which must not cross
    a.wait(500);
    a.station.set_hook(false);
    a.wait(150);
    // This listens from 150 to 250 ms after the hang-up, inside the 300 ms delay; the next listens
    // from 350 to 450 ms, beyond it.
    EXPECT_NEAR(b.hears(1000), 5000 * from_db(-12), 20);
    a.wait(100);
    EXPECT_LT(b.hears(1000), 20);
}

TEST_F(ExchangeTest, AnnouncesAWaitingCallAndSwapsOnAFlash) {
    exchange.allow_call_waiting(101);
    connect();
    // Different frequencies tell which of the two parties is being heard.
    b.low_hz = 1000;
    c.low_hz = 1500;
    exchange.place_call(103, 101);
    a.wait(100);
    EXPECT_GT(a.hears(440), 2000);
    EXPECT_LT(a.hears(1000), 20);
    a.wait(150);
    a.sound(941, 1633, 60);
    EXPECT_GT(a.hears(1200), 1000);  // caller ID follows the acknowledgement
    a.wait(1000);
    EXPECT_GT(a.hears(1000), 1000);

    // The first flash brings in the waiting caller and holds the first party; the second swaps
    // them back.
    for (const auto& [heard, held] : {std::pair{1500, 1000}, {1000, 1500}}) {
        a.open_loop(500);
        a.wait(50);
        EXPECT_GT(a.hears(heard), 1000);
        EXPECT_LT(a.hears(held), 20);
    }
}

}  // namespace
