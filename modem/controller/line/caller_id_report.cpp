// Presentation of a caller-ID message: the single- and multiple-data forms of ETSI EN 300 659, the NTT form, and DTMF.
//
// The message comes from the line. No length in it is trusted, and no control character in it reaches the terminal.
#include <algorithm>
#include <numeric>
#include <utility>

#include "modem/controller/at/output.h"
#include "modem/controller/at/text.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/country_list.h"

namespace k41::controller {
namespace {

using Bytes = std::span<const u8>;

enum class Parameter : u8 { date_and_time = 1, number = 2, no_number = 4, name = 7, no_name = 8 };

constexpr std::size_t date_and_time_length = 8, longest_number = 20, longest_name = 50;
constexpr std::size_t fsk_header_length = 2, checksum_length = 1;

// DLE SOH, header, DLE STX; then the service code and the length.
constexpr u8 ntt_opening[] = {0x10, 0x01, 0x07, 0x10, 0x02};
// Five opening bytes, the service code and the length, which puts the length at index 6.
constexpr std::size_t ntt_header_length = 7, ntt_trailer_length = 2;

// Guards counts taken from the message: `first` must not be asked for more bytes than the span
// has.
Bytes at_most(Bytes bytes, std::size_t count) { return bytes.first(std::min(count, bytes.size())); }

bool is_ntt_frame(Bytes message) {
    return message.size() >= ntt_header_length && std::ranges::equal(at_most(message, sizeof ntt_opening), ntt_opening);
}

// In voice mode a report is bracketed, so that the application can tell it from audio.
class Bracket {
public:
    // The decision is stored, so the destructor closes exactly what was opened. The object must be
    // a named local that outlives the output it encloses.
    explicit Bracket(bool wanted) : wanted_(wanted && fax_class == FaxClass::voice) {
        if (wanted_) output_info("\x10X", InfoForm::opening);
    }
    ~Bracket() {
        if (wanted_) output_info("\x10.", InfoForm::line);
    }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    bool wanted_;
};

void show_field(std::string_view label, Bytes value) {
    Text line = text_of(label, " = ");
    for (u8 byte : value)
        if (is_printable(static_cast<char>(byte))) line << static_cast<char>(byte);
    output_info(line, InfoForm::line);
}

void show_date_and_time(Bytes value) {
    show_field("DATE", value.first(4));
    show_field("TIME", value.subspan(4, 4));
}

// 'O' for out of area, 'P' for private.
bool is_absence_reason(Bytes value) { return value.size() == 1 && (value[0] == 'O' || value[0] == 'P'); }

// A known type with a bad length or value is dropped by its return. Whatever breaks out of the
// switch or matches no case is shown as MESG: unknown types and, in Japan, types 4 and 8.
void show_parameter(Parameter type, Bytes value) {
    switch (type) {
    case Parameter::date_and_time:
        if (value.size() == date_and_time_length) show_date_and_time(value);
        return;
    case Parameter::number:
        if (value.size() <= longest_number) show_field("NMBR", value);
        return;
    case Parameter::name:
        if (value.size() <= longest_name) show_field("NAME", value);
        return;
    case Parameter::no_number:
    case Parameter::no_name:
        if (in_japan()) break;
        if (is_absence_reason(value)) show_field(type == Parameter::no_name ? "NAME" : "NMBR", value);
        return;
    }
    show_field("MESG", value);
}

void show_multiple_data(Bytes data) {
    const Bracket bracket(!data.empty());
    if (!data.empty()) output_send_cr_lf();
    // A parameter is a type, a length and that many bytes. Hexadecimal 02 03 31 32 33 shows 123 as
    // the number and moves on by five. A length that runs past the end stops the loop, and the
    // rest is not shown.
    while (data.size() >= 2 && data.size() >= 2u + data[1]) {
        show_parameter(static_cast<Parameter>(data[0]), data.subspan(2, data[1]));
        data = data.subspan(2 + data[1]);
    }
}

void show_single_data(Bytes data, bool repeat) {
    if (data.size() < date_and_time_length) return;
    if (repeat) output_send_cr_lf();
    const Bracket bracket(true);
    show_date_and_time(data);
    const Bytes number = data.subspan(date_and_time_length);
    // After 'O' or 'P' the rest is cut off, so a P with more bytes behind it shows as P alone;
    // otherwise up to 20 bytes are used.
    show_field("NMBR", at_most(number, is_absence_reason(at_most(number, 1)) ? 1 : longest_number));
}

// Reads the length byte, so the caller must have checked for two bytes. Type, length, data and
// checksum must add up to a multiple of 256: hexadecimal 80 02 01 00 sums to 83 and needs 7D. In
// Japan, where format_CID_msg has cleared the top bits, only the length is tested.
bool check_cid_crc(Bytes message) {
    const std::size_t length = fsk_header_length + message[1] + checksum_length;
    if (message.size() < length) return false;
    return in_japan() || std::accumulate(message.begin(), message.begin() + length, 0) % 256 == 0;
}

void show_fsk(Bytes message, bool repeat) {
    if (in_japan() && is_ntt_frame(message))
        return show_multiple_data(at_most(message.subspan(ntt_header_length), message[ntt_header_length - 1]));
    if (message.size() < fsk_header_length || !check_cid_crc(message)) return;
    const Bytes data = message.subspan(fsk_header_length, message[1]);
    if (message[0] == multiple_data_message) show_multiple_data(data);
    if (message[0] == single_data_message) show_single_data(data, repeat);
}

void show_hexadecimal(Bytes bytes) {
    output_info(text_of("MESG = ", HexOctets{bytes}), InfoForm::opening);
    output_send_cr_lf();
}

// Dumps the message with its framing and without a checksum test. A data length of 16 gives 2 + 1
// + 16 = 19 bytes for FSK and 7 + 2 + 16 = 25 for NTT, or fewer if fewer were received.
void show_raw_fsk(Bytes message, bool repeat) {
    const bool ntt = is_ntt_frame(message);
    if (!ntt && (message.size() < fsk_header_length || !is_fsk_caller_id_type(message[0]))) return;
    const std::size_t data_length = message[(ntt ? ntt_header_length : fsk_header_length) - 1];
    const std::size_t framing = ntt ? ntt_header_length + ntt_trailer_length : fsk_header_length + checksum_length;
    if (repeat && data_length != 0) output_send_cr_lf();
    const Bracket bracket(data_length != 0);
    show_hexadecimal(at_most(message, framing + data_length));
}

// 'A' or 'D' opens the caller's number, 'B' an information code, and 'C' or '#' ends the message.
void show_dtmf(Bytes message) {
    bool number_shown = false;
    for (const char key : message) {
        if (key == 'C' || key == '#') break;
        if (is_digit(key)) output_info({&key, 1}, InfoForm::bare);
        if (key != 'A' && key != 'B' && key != 'D') continue;
        // The first 'A' or 'D' is labelled NMBR and later ones MESG. 'B' is tested first, so it
        // does not use up the number's label: B10A555C gives 10 as MESG, then 555 as NMBR.
        const bool is_number = key != 'B' && !std::exchange(number_shown, true);
        output_info(is_number ? "NMBR = " : "MESG = ", InfoForm::opening);
    }
    output_send_cr_lf();
}

}  // namespace

// DTMF follows +VCID itself and ignores `presentation` and `repeat`. The FSK forms follow the
// arguments, except for Japan's raw dump.
void format_CID_msg(CallerIdReport presentation, bool repeat) {
    if (caller_id_format == CallerIdFormat::dtmf) {
        if (voice_caller_id == CallerIdReport::off) return;
        const Bracket bracket(caller_id_buffer.length != 0);
        if (voice_caller_id == CallerIdReport::raw) return show_hexadecimal(caller_id_buffer.received());
        return show_dtmf(caller_id_buffer.received());
    }

    if (in_japan()) {
        constexpr u8 parity_bit = 0x80;
        // The stored message itself is changed; a repeat finds the bits already clear and changes
        // nothing more.
        for (u8& byte : caller_id_buffer.bytes) byte &= ~parity_bit;
        if (voice_caller_id == CallerIdReport::raw) {
            output_send_cr_lf();
            return show_hexadecimal(caller_id_buffer.bytes);
        }
    }
    if (presentation == CallerIdReport::raw) show_raw_fsk(caller_id_buffer.received(), repeat);
    if (presentation == CallerIdReport::formatted) show_fsk(caller_id_buffer.received(), repeat);
}

}  // namespace k41::controller
