// What the persistence process has stored and how it answers: the image (mostly with a good checksum, so that it is
// believed), the country, the product strings and the options. The modem then shows, uses and stores them.
#include "modem/services/persistence.h"

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/resident_module.h"

using namespace test;

FUZZ(input) {
    Desk desk(default_line, 1, fuzz::fresh_module());
    desk.a.command("AT&Z0=102");
    desk.a.command("AT&W");
    desk.a.close();

    // The input says how each item differs from a sound one.
    auto& items = desk.a.stored.items;
    const u8 choices = input.byte();
    desk.a.stored.fails_writes = choices & 2;
    for (const auto& [name, size] : {std::pair{"country", 2},
                                     {"hook-flash", 2},
                                     {"gpio-option", 1},
                                     {"v92-report-option", 1},
                                     {"profiles", k41::nv_image_size},
                                     {"product-strings", 128},
                                     {"quick-connect", 4000}}) {
        items[name].resize(size);
        for (u8& byte : items[name]) byte ^= input.byte();
    }
    auto& image = items["profiles"];
    if (!(choices & 1)) image[0] = k41::nv_checksum(std::span(image).first<k41::nv_image_size>());

    desk.a.open();
    for (const char* line :
         {"AT&V", "ATI0I1I3I4I12", "AT+GMI;+GMM;+GCI?", "ATZ1", "AT&V&W+PQC=0", choices & 4 ? "ATA" : "ATDS=0"}) {
        desk.a.command(line, choices & 8 ? 3_s : 300_ms);
    }
    fuzz::expect_recovery(desk.a);
}
