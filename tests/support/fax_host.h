// The host's side of the fax classes, as far as tests need it.
#pragma once

#include "tests/support/call.h"

namespace test {

// Octets from pairs of hexadecimal digits with spaces between them, and back.
std::string octets(const std::string& hex);
std::string hex(const std::string& octets);

std::string shielded(const std::string& data, char end = '\x03');
// Takes shielded data up to DLE ETX.
std::string take_shielded(Terminal& terminal, Duration limit = 100_s);

// Frames, given without their check sequences, as the bits for a high-speed modulation.
std::string hdlc_stream(const std::vector<std::string>& frames);

// All the lines up to the next result code, with '\n' between them and without XON and XOFF.
std::string lines_to_result(Terminal& terminal, Duration limit = 100_s);

// `a` dials and `b` answers at the first ring; neither result is awaited.
void start_fax_call(Call& call);

// A class 1 program. Frames are written in hexadecimal, from the address to the last octet before the check sequence.
class Class1Host {
public:
    explicit Class1Host(Terminal& terminal) : terminal_(terminal) {}

    // The second forms follow ATA and ATD, which imply +FTH=3 and +FRH=3.
    void send(const std::vector<std::string>& frames);
    void send_after_answering(const std::vector<std::string>& frames);
    std::string receive();  // the final frame; or the result code if none comes
    std::string receive_after_dialling();

    void send_data(int modulation, const std::string& data);
    void send_training_check(int modulation, int bytes_per_second);
    std::string receive_data(int modulation);

    std::vector<std::string> optional_frames;  // received

private:
    Terminal& terminal_;
};

// A class 2 or 2.0 program's part in one page, from the CONNECT that follows +FDT or +FDR. Both return the lines that
// came before that CONNECT.
std::string feed_page(Terminal& sender, const std::string& bytes, char end = '\x03');
std::string accept_page(Terminal& receiver);

}  // namespace test
