// The host's side of a received page, with or without error correction.
#include "modem/controller/fax/page_to_host.h"

#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/common/dle.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/session.h"

namespace k41::controller {
namespace {

bool host_is_ready = false;

}  // namespace

void open_host_page() {
    fax_dte_flowed_on();  // forgets an earlier XON
    host_is_ready = false;
    fax2.page_open = true;
    fax2.page_status = PageStatus::mcf;
    fax2.statistics = {};
    write_connect();
}

void close_host_page() {
    if (std::exchange(fax2.page_open, false)) write_dle_command(dle::etx);
}

// Under XON/XOFF the DTE port keeps DC1 to itself, but remembers it.
HostState poll_receiving_host(unsigned fill_level, bool only_DC2) {
    if (!host_is_ready && !only_DC2) host_is_ready = fax_dte_flowed_on();
    while (dte_from_num() != 0) {
        const u8 c = dte_from_char();
        if (c == host_char::cancel) return HostState::cancelled;
        if (c == host_char::ready || (c == host_char::xon && !only_DC2)) host_is_ready = true;
        if (c == '?' && in_class2_0()) write_dle_command('0' + std::min(fill_level, 9u));
    }
    return host_is_ready ? HostState::ready : HostState::not_ready;
}

// Class 2 hosts expect the bytes reversed unless they say otherwise.
void write_page_byte(u8 line_byte) {
    write_data_to_host(fax2_settings.data_reversed() == in_class2_0() ? reverse_bits(line_byte, 8) : line_byte);
}

}  // namespace k41::controller
