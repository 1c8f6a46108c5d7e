/*
 * Takes one end of a pump pair through a single fax burst. The end goes off hook and is configured
 * with a direction, then either gathers bits or sends its bytes and drops its carrier.
 */
#include "tests/support/fax_bursts.h"

namespace test {

void configure_fax(PumpEnd& end, const FaxMode& mode, u8 direction) {
    end.pump.set_hook(true);
    // The modulation fills the high four bits and the rate the low four, so the rate code must
    // stay below 16.
    end.pump.command(DpCommandId::fax_configure,
                     {static_cast<u8>(k41::raw(mode.modulation) << 4 | k41::raw(mode.rate)), direction});
}

void start_burst(PumpEnd& end, const FaxMode& mode) { configure_fax(end, mode, 0); }

void listen_for_burst(PumpEnd& end, const FaxMode& mode) {
    configure_fax(end, mode, k41::fax_flag::receive);
    end.take_received();
}

void send_burst(PumpBench& bench, PumpEnd& end, const FaxMode& mode, std::string_view bytes) {
    start_burst(end, mode);
    end.send(bytes);
    bench.wait_until(
        [&] {
            return !end.pump.sending() &&
                   (end.pump.cram()[k41::CommRamRegister::modem_status] & k41::status_bit::tx_empty) &&
                   end.pump.carrier();
        },
        600_s);
    end.pump.command(DpCommandId::fax_rts_off);
    // The tail is 200 ms plus the line's delay: 500 ms on a line of 300 ms.
    bench.wait(200_ms + 1_ms * static_cast<i64>(bench.line.settings.delay_ms));
}

}  // namespace test
