/*
 * Plays the host's part in fax sessions over a Terminal. The free functions convert between
 * hexadecimal text, octets, DLE-shielded data and HDLC bits; Class1Host builds its frame and data
 * exchanges on them, while feed_page() and accept_page() cover the page phase of the higher
 * classes. Unexpected results are mostly recorded as test failures and the exchange goes on, so
 * the first failure reported is the one to look at.
 */
#include "tests/support/fax_host.h"

#include <sstream>

#include "modem/common/crc.h"
#include "tests/support/serial_bits.h"

namespace test {

std::string octets(const std::string& hex) {
    std::istringstream pairs(hex);
    std::string bytes;
    for (int octet; pairs >> std::hex >> octet;) bytes += static_cast<char>(octet);
    return bytes;
}

std::string hex(const std::string& octets) {
    std::string text;
    // The loop variable is a u8 because a negative char would index outside the digits. Each octet
    // adds a space and two digits, and the leading space goes at the end; an empty input stays
    // empty.
    for (const u8 octet : octets) text += {' ', "0123456789ABCDEF"[octet / 16], "0123456789ABCDEF"[octet % 16]};
    return text.erase(0, 1);
}

std::string shielded(const std::string& data, char end) {
    std::string bytes;
    // A DLE in the data is doubled so that it cannot be taken for the end mark: 41 10 becomes 41
    // 10 10, followed by 10 and `end`.
    for (const char byte : data) bytes.append(byte == '\x10' ? 2 : 1, byte);
    return bytes + '\x10' + end;
}

std::string take_shielded(Terminal& terminal, Duration limit) {
    std::string data;
    // After a DLE the next byte is taken as well. If it is not ETX, only the DLE is kept, which
    // folds DLE DLE back into one. The limit holds for each byte, not for the whole block.
    for (std::string byte; !(byte = terminal.receive(1, limit)).empty(); data += byte)
        if (byte == "\x10" && terminal.receive(1, limit) == "\x03") return data;
    ADD_FAILURE() << "no DLE ETX after " << data.size() << " bytes";
    return data;
}

std::string hdlc_stream(const std::vector<std::string>& frames) {
    const std::string flag = "01111110";
    std::string bits;
    // The opening flags make 2400 bits, which last one second at 2400 bps and a sixth of that at
    // 14400.
    for (int i = 0; i < 300; ++i) bits += flag;
    for (std::string frame : frames) {
        // The check sequence is the inverted CRC, low octet first. It is appended before the bit
        // stuffing, since it must be stuffed like the rest.
        const u16 check = ~k41::FrameCrc::of({reinterpret_cast<const u8*>(frame.data()), frame.size()});
        frame += {static_cast<char>(check), static_cast<char>(check >> 8)};
        for (const char bit : bits_of(frame)) {
            bits += bit;
            // A zero after five ones keeps data from looking like a flag: an octet FF goes out as
            // 111110111. The flags are added outside this loop and so keep their six ones.
            if (bits.ends_with("11111")) bits += '0';
        }
        bits += flag;
    }
    return packed(bits + flag);
}

std::string lines_to_result(Terminal& terminal, Duration limit) {
    // Called only to wait; the lines are then read from the transcript, which also holds those
    // before the result code.
    terminal.result(limit);
    std::istringstream transcript(terminal.transcript);
    std::string lines;
    for (std::string line; std::getline(transcript, line);) {
        std::erase_if(line, [](char c) { return c == '\r' || c == '\x11' || c == '\x13'; });
        if (!line.empty() && !line.starts_with("AT")) lines += (lines.empty() ? "" : "\n") + line;
    }
    return lines;
}

void start_fax_call(Call& call) {
    call.a.send("ATD102\r");
    EXPECT_TRUE(call.b.wait_for("RING\r\n"));
    call.b.send("ATA\r");
}

void Class1Host::send(const std::vector<std::string>& frames) {
    EXPECT_EQ(terminal_.command("AT+FTS=7"), "OK");
    terminal_.send("AT+FTH=3\r");
    send_after_answering(frames);
}

// The modem asks for each frame with CONNECT and says OK after one with the final bit, so the last
// frame in the list, and no earlier one, must have 0x10 set in its second octet.
void Class1Host::send_after_answering(const std::vector<std::string>& frames) {
    for (const std::string& frame : frames) {
        EXPECT_EQ(terminal_.result(), "CONNECT");
        terminal_.send(shielded(octets(frame)));
    }
    EXPECT_EQ(terminal_.result(), "OK");
}

std::string Class1Host::receive() {
    terminal_.send("AT+FRH=3\r");
    return receive_after_dialling();
}

std::string Class1Host::receive_after_dialling() {
    if (const std::string result = terminal_.result(40_s); result != "CONNECT") return result;
    // Looks at the first byte without taking it. A carriage return there starts another result
    // code instead of a frame, and that code is returned.
    if (terminal_.modem.machine.clock.run_until([&] { return !terminal_.input.empty(); }, 5_s) &&
        terminal_.input[0] == '\r')
        return terminal_.result();
    const std::string frame = take_shielded(terminal_, 5_s);
    // Five octets are address, control, one octet of content and the check sequence. A shorter
    // frame gives back the result code, even if that is OK.
    if (const std::string result = terminal_.result(); result != "OK" || frame.size() < 5) return result;
    const std::string text = hex(frame.substr(0, frame.size() - 2));
    // A control octet of 13 has the final bit and ends the exchange; 03 has not, so the frame is
    // set aside and the next one is asked for.
    if (frame[1] & 0x10) return text;
    optional_frames.push_back(text);
    return receive();
}

void Class1Host::send_data(int modulation, const std::string& data) {
    EXPECT_EQ(terminal_.command("AT+FTS=7;+FTM=" + std::to_string(modulation)), "CONNECT");
    terminal_.send(shielded(data));
    EXPECT_EQ(terminal_.result(), "OK");
}

void Class1Host::send_training_check(int modulation, int bytes_per_second) {
    // Zeros for one and a half seconds: 1200 bytes per second give 1800 bytes.
    send_data(modulation, std::string(bytes_per_second * 3 / 2, '\0'));
}

std::string Class1Host::receive_data(int modulation) {
    const std::string result = terminal_.command("AT+FRM=" + std::to_string(modulation));
    // The result code takes the place of the data here, so callers must compare contents to notice
    // it.
    if (result != "CONNECT") return result;
    const std::string data = take_shielded(terminal_);
    EXPECT_EQ(terminal_.result(), "NO CARRIER");
    return data;
}

std::string feed_page(Terminal& sender, const std::string& bytes, char end) {
    const std::string lines = lines_to_result(sender);
    if (!lines.ends_with("CONNECT")) return lines;
    // The page may only follow the modem's XON, which comes after CONNECT.
    EXPECT_EQ(sender.receive(1, 1_s), "\x11");
    sender.send(shielded(bytes, end));
    return lines;
}

std::string accept_page(Terminal& receiver) {
    const std::string lines = lines_to_result(receiver);
    // DC2 tells the modem that the host is ready for the page data.
    if (lines.ends_with("CONNECT")) receiver.send("\x12");
    return lines;
}

}  // namespace test
