// An image is a run of records {bank, id, address, word count, words}, closed by the character '0'.
#include "modem/controller/task/overlay.h"

#include <algorithm>
#include <optional>

#include "modem/common/bytes.h"
#include "modem/common/ring.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/services/locks.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

using Image = std::array<u8, quick_connect_image_size>;

// The filler of an image that holds no profile. It differs from the end mark, so download_records
// has to rely on its length check to stop at it.
constexpr u8 erased = 0xFF;
// Tested against the first byte of a record, which is its bank, so no record can use 0x30 as its
// bank.
constexpr u8 end_mark = '0';
// One byte each for bank and id, then two each for the address and the word count.
constexpr std::size_t record_header_size = 6;

// The high nibble of a request's first byte.
enum class RequestKind : u8 {
    data = 0x00,
    start_upload = 0x10,
    load = 0x20,
    end_upload = 0x30,
    load_at = 0x40,  // the low nibble is the bank, and an address follows the id
    load_patch = 0x50,
    load_patch_in_reset = 0x60,
};

// One reply of the pump's.
struct Request {
    u8 first = 0;
    u8 length = 0;
    std::array<u8, mailbox_capacity> bytes{};  // the data, or the id and the address

    static constexpr u8 kind_bits = 0xF0, bank_bits = 0x0F;

    // A first byte of 0x42 is load_at with bank 2. A nibble without an enumerator matches no case
    // in DPMemMgrBackground and the request is passed over.
    RequestKind kind() const { return static_cast<RequestKind>(first & kind_bits); }
    u8 bank() const { return static_cast<u8>(first & bank_bits); }  // of load_at
};

// A bank of 5 is binary 101: program memory, bank 2. A bank of 4 is data memory, bank 2.
struct Destination {
    u8 bank;  // bit 0: program memory; bits 1 to 3: which bank of it
    u16 address;

    bool in_program_memory() const { return bank & 1; }
    int bank_number() const { return bank >> 1 & 7; }
};

// The working copy of the stored profile, from which downloads are served.
Image ubFRDSPImageArray;
// An upload is gathered here, so the working copy stays whole until end_upload accepts the new
// profile.
Image temp_FRDSPImage;
std::optional<std::size_t> captured;  // nothing unless an upload has started

// Room for a whole upload, should the pass be late.
Ring<Request, 256> DPMM_Data;

// Bytes beyond the mailbox capacity are cut off. The request is built before the guard is taken,
// so the line interrupts are held off for the push alone.
void enqueue(u8 first, std::span<const u8> rest) {
    Request request{first, static_cast<u8>(std::min<std::size_t>(rest.size(), mailbox_capacity))};
    std::copy_n(rest.begin(), request.length, request.bytes.begin());
    const Guard guard(locks::line_interrupts);
    DPMM_Data.push(request);
}

std::optional<Request> dequeue() {
    // Testing for empty and taking the entry happen under one guard, so the queue cannot change
    // between the two.
    const Guard guard(locks::line_interrupts);
    if (DPMM_Data.empty()) return std::nullopt;
    return DPMM_Data.pop();
}

// ---- From the pump. A profile learnt in a retrain is not worth keeping.

bool capturing() { return captured && modem_status != PumpStatus::retraining; }

void capture(std::span<const u8> data) {
    if (!capturing()) return;
    // Limits the copy to the room left, so an upload that is too long is cut at the image's end.
    const std::size_t count = std::min(data.size(), temp_FRDSPImage.size() - *captured);
    std::copy_n(data.begin(), count, temp_FRDSPImage.begin() + *captured);
    *captured += count;
    // Keeps the image closed after each block. With 20 bytes held, a block of 10 fills 20 to 29
    // and puts the mark at 30, where the next block overwrites it. A full image has no room for a
    // mark; its end closes it.
    if (*captured < temp_FRDSPImage.size()) temp_FRDSPImage[*captured] = end_mark;
}

void start_upload() {
    // A second start discards what an unfinished upload had gathered.
    captured = 0;
    temp_FRDSPImage[0] = end_mark;
}

void end_upload() {
    if (capturing() && quick_connect_enabled()) save_array_in_flash(temp_FRDSPImage);
    // Done whether or not the profile was kept, so data arriving after the end is ignored until
    // another start.
    captured.reset();
}

// ---- To the pump.

Command write_command(Destination to) {
    const int bank = to.bank_number();
    // The bank number goes into bits 5 to 7 of the second word: bank 2 is sent as 64.
    if (to.in_program_memory()) return Command(DpCommandId::pram_write).word(to.address).word(bank << 5);
    // Data memory has two commands, and any bank number but 0 selects the second.
    return Command(bank ? DpCommandId::dram_write_bank1 : DpCommandId::dram_write).word(to.address);
}

bool download(Destination to, std::span<const u8> data) {
    while (!data.empty()) {
        Command command = write_command(to);
        // The address words already take up part of the mailbox, so the data gets what remains.
        const std::size_t count = std::min<std::size_t>(data.size(), mailbox_capacity - command.frame().length);
        if (SendPacketOut(command.bytes(data.first(count)), PacketWaitMode::none) != SendResult::sent) return false;
        data = data.subspan(count);
        // Addresses count 16-bit words: 12 bytes sent move the address on by 6.
        to.address += count / 2;
    }
    return true;
}

// Sends each record with a matching id, so one id may cover several. A given destination replaces
// the record's own bank and address.
bool download_records(u8 id, std::optional<Destination> destination) {
    std::span<const u8> image = ubFRDSPImageArray;
    while (image.size() >= record_header_size && image[0] != end_mark) {
        const std::size_t length = 2 * load_le16(&image[4]);
        // The length check keeps a damaged or blank image from being read past its end. A count of
        // 10 words is 20 bytes, which puts the next record 26 bytes on. A record that does not fit
        // ends the walk, and this still returns true, as no send has failed.
        if (length > image.size() - record_header_size) break;
        const Destination to = destination.value_or(Destination{image[0], load_le16(&image[2])});
        if (image[1] == id && !download(to, image.subspan(record_header_size, length))) return false;
        image = image.subspan(record_header_size + length);
    }
    return true;
}

// The pump is told of completion last, after the data or the reset, with the id and kind it asked
// for. If a download fails, no completion is sent.
bool GetDPOverlay(const Request& request) {
    const u8 id = request.bytes[0];
    switch (request.kind()) {
    case RequestKind::load:
        if (!download_records(id, std::nullopt)) return false;
        break;
    case RequestKind::load_at:
        if (!download_records(id, Destination{request.bank(), load_le16(&request.bytes[1])})) return false;
        break;
    case RequestKind::load_patch_in_reset:  // the module carries no patches
        PutDspInReset();
        ReleaseDspReset();
        // The completion below is a pump command, so the reset must have finished before it is
        // sent.
        WaitForDspResetDone();
        break;
    default: break;
    }
    return SendPacketOut(Command(DpCommandId::pcm_image_loaded, {id, raw(request.kind())})) == SendResult::sent;
}

}  // namespace

void init_flash() {
    // When no profile can be read, the copy is filled with the erased value, so
    // valid_data_in_flash finds nothing in it.
    if (!ReadQuickConnectData(ubFRDSPImageArray)) ubFRDSPImageArray.fill(erased);
}

void save_array_in_flash(std::span<const u8> data) {
    if (data.size() > ubFRDSPImageArray.size()) return;
    WriteQuickConnectData(data);
    std::ranges::copy(data, ubFRDSPImageArray.begin());
}

void clear_flash() {
    ubFRDSPImageArray.fill(erased);
    WriteQuickConnectData(ubFRDSPImageArray);
}

bool valid_data_in_flash() {
    constexpr std::size_t examined = 100;
    // Looks at the first 100 bytes, where 0 and 0xFF both count as blank; a single other byte is
    // enough.
    return std::ranges::any_of(FRDSPImage().first(examined), [](u8 byte) { return byte != 0 && byte != erased; });
}

std::span<const u8, quick_connect_image_size> FRDSPImage() { return ubFRDSPImageArray; }

void DPMemMgrInit() {
    // Requests left from before must not be mixed with new ones, and an upload without its start
    // is worth nothing.
    while (dequeue()) {
    }
    captured.reset();
}

// Data has no kind byte of its own, so one is supplied here; its first byte can then take any
// value without being read as a request.
void queue_overlay_data(std::span<const u8> payload) { enqueue(raw(RequestKind::data), payload); }

void queue_overlay_control(std::span<const u8> payload) {
    // The first byte carries the kind and the bank. An empty payload has neither and is dropped.
    if (!payload.empty()) enqueue(payload[0], payload.subspan(1));
}

// Handles one request and returns true if another may follow. False means an empty queue or a pump
// command that was not sent; the caller's loop ends on either.
bool DPMemMgrBackground() {
    const std::optional<Request> request = dequeue();
    if (!request) return false;
    switch (request->kind()) {
    case RequestKind::data: capture(std::span(request->bytes).first(request->length)); break;
    case RequestKind::start_upload:
        if (modem_status != PumpStatus::retraining) start_upload();
        break;
    case RequestKind::end_upload: end_upload(); break;
    case RequestKind::load:
    case RequestKind::load_at:
    case RequestKind::load_patch:
    case RequestKind::load_patch_in_reset: return GetDPOverlay(*request);
    }
    return true;
}

}  // namespace k41::controller
