// Undoes the shielding first, and the bit order after it.
#include "modem/controller/fax/page_from_host.h"

#include "modem/common/bytes.h"
#include "modem/common/dle.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/session.h"

namespace k41::controller {
namespace {

// Bytes from the DTE port pass through the decoder, which separates page data from commands. Data
// is returned one byte a call in line order, while obey acts on commands as they are met. State
// lasts from one call to the next, so invite_host_page must come before each page.
constinit dle::Decoder decoder;
u8 escapes_owed = 0;  // to a DLE SUB
bool page_ended = false;

void end_page(PostPage message) {
    fax2.post_page = message;
    page_ended = true;
}

void obey(u8 command, u16 buffer_room) {
    switch (command) {
    case ',': return end_page(PostPage::mps);
    case ';': return end_page(PostPage::eom);
    case '.':
    case dle::etx: return end_page(PostPage::eop);
    case dle::sub: escapes_owed = 2; return;
    case '!': fax2.local_interrupt = true; return;
    case '?': return write_to_host(text_of(hex(buffer_room, 0), '\r'));
    }
}

u8 in_line_order(u8 byte) { return fax2_settings.data_reversed() ? reverse_bits(byte, 8) : byte; }

}  // namespace

void invite_host_page() {
    // Everything is reset before CONNECT, since the host may start sending as soon as it sees it.
    decoder = {};
    escapes_owed = 0;
    page_ended = fax2.local_interrupt = false;
    write_connect();
    write_to_host(text_of(char{host_char::xon}));
}

std::optional<u8> read_host_page(u16 buffer_room) {
    while (escapes_owed == 0) {
        // Tested before reading, so whatever follows the end of the page stays in the port.
        if (page_ended || dte_from_num() == 0) return std::nullopt;
        const u8 byte = dte_from_char();
        const auto kind = decoder.feed(byte);
        if (kind == dle::Decoder::Kind::data) return in_line_order(byte);
        if (kind == dle::Decoder::Kind::command) obey(byte, buffer_room);
    }
    // DLE SUB stands for two DLE bytes: this call returns the first and leaves 1 owed, and the
    // next returns the second without reading the port.
    --escapes_owed;
    return in_line_order(dle::escape);
}

bool host_page_has_ended() { return page_ended; }

}  // namespace k41::controller
