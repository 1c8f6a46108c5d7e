// The one modem: the card that the probe accepted, and the port that the tty driver works on.
#pragma once

#include <span>

#include "modem/common/identity.h"
#include "modem/controller/uart.h"
#include "platform/module.h"
#include "platform/pci.h"
#include "platform/tty.h"

namespace k41 {

// Decides how the registers are reached. An AC'97 function has its PCI vendor id as its type.
enum class CardType : u32 {
    k41 = 0xE159,
    k41rm_codec_id = 0xE15A,
    k41tn = identity::maker_vendor_id + 1,
    k41rm = identity::maker_vendor_id + 2,
};

struct RegisterWindow {
    u32 start = 0, length = 0;
};

struct CharacterFormat {
    u32 baud;
    u8 data_bits;
    UartParity parity;
    u8 stop_bits;
};

struct SoftcorePortOps {
    int (*open)();
    void (*stop)();
    void (*close)();
    void (*start)();
    int (*write)(int count);  // from the transmit page
    void (*dtr_on)();
    void (*rts_on)();
    void (*hangup)();
    void (*put_char)(u8 byte);
    void (*dtr_off)();
    void (*rts_off)();
    void (*msr_wait)();
    void (*send_xchar)(u8 byte);
    int (*write_free)();
    void (*write_flush)();
    int (*write_pending)();
    u32 (*line_status)();  // as platform::modem_line bits
    void (*set_char)(const CharacterFormat& format);
    CharacterFormat (*get_char)();
};

struct SoftcoreDevice {
    platform::PciDevice* pci = nullptr;
    u16 vendor_id = 0, device_id = 0;
    CardType card_type{};
    std::array<RegisterWindow, 2> windows{};
    std::span<u8> tx_page;  // while the port is open
    platform::Tty* tty = nullptr;
    SoftcorePortOps port{};
    int open_count = 0;
};

extern SoftcoreDevice softcore_device;

// Looks for a card that this product drives, and says so in the log if there is none.
bool get_pci_info_K41(SoftcoreDevice& device);

// Runs the probe and fills in the port operations. Returns 0 or -1.
MODULE_EXPORT int softcore_init_struct(SoftcoreDevice* device);

}  // namespace k41
