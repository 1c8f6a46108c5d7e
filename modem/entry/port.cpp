// The port operations: the first open and the last close, which bring the card and the controller up and down, and
// the tty's side of the virtual UART.
#include <algorithm>

#include "modem/controller/controller_glue.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/replies.h"
#include "modem/entry/card_task.h"
#include "modem/entry/device.h"
#include "modem/services/runtime.h"
#include "modem/services/wrappers.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace k41 {

constinit SoftcoreDevice softcore_device;

namespace {

constexpr std::uintptr_t irq_cookie = 1;

RegisterWindow window_of(platform::PciRegion region) {
    return {region.start, region.start == 0 && region.end == 0 ? 0 : region.end - region.start + 1};
}

void device_close() {
    clm_terminate();
    ModemCardStop();
    platform::free_irq(softcore_device.pci->irq, irq_cookie);
    modem_kill();
}

int device_open() {
    SoftcoreDevice& device = softcore_device;
    if (!platform::enable_pci_device(*device.pci)) return platform::error::no_device;
    device.windows = {window_of(device.pci->regions[0]), window_of(device.pci->regions[1])};
    if (!modem_init(device)) return -1;

    clm_configure();
    controller::dspdrv_clear_dsp_interrupt();
    controller::dspdrv_SetCramISRCallBack(controller::line_int);
    RTS_Attach(clm_tick, clm_bg);
    if (const int status = platform::request_irq(device.pci->irq, interrupt_handler, "K41", irq_cookie); status != 0) {
        platform::log("softcore:open: request_irq failed status %d, irq %d\n", status, device.pci->irq);
        modem_kill();
        return status;
    }

    UART_init(115200, 8, UartParity::none, 1);
    clm_initialize();
    if (ModemCardStart()) return 0;
    device_close();
    return platform::error::io;
}

int write_from_page(int count) {
    return UART_dce_to_block(softcore_device.tx_page.first(static_cast<std::size_t>(std::max(count, 0))));
}

u32 get_line_status() {
    namespace bit = platform::modem_line;
    constexpr std::pair<UartLine, u32> circuits[] = {
        {UartLine::dtr, bit::dtr},         {UartLine::rts, bit::rts},   {UartLine::cts, bit::cts},
        {UartLine::carrier, bit::carrier}, {UartLine::ring, bit::ring}, {UartLine::dsr, bit::dsr},
    };
    u32 word = 0;
    for (const auto& [line, mask] : circuits) word |= UART_line_status(line) ? mask : 0;
    return word;
}

// Only the format changes: the rings may be carrying a call. Speed 0 is a hang-up, not a speed.
void set_format(const CharacterFormat& format) {
    if (format.baud != 0) UART_set_baud(format.baud);
    UART_data_bits(format.data_bits);
    UART_parity(format.parity);
    UART_stop_bits(format.stop_bits);
}

CharacterFormat get_format() {
    return {UART_get_baud(), UART_get_data_bits(), UART_get_parity(), UART_get_stop_bits()};
}

void nothing() {}

constexpr SoftcorePortOps port_operations = {
    .open = device_open,
    .stop = nothing,
    .close = device_close,
    .start = nothing,
    .write = write_from_page,
    .dtr_on = UART_dtr_on,
    .rts_on = UART_rts_on,
    .hangup = nothing,
    .put_char = [](u8 byte) { UART_dce_to_char(byte); },
    .dtr_off = UART_dtr_off,
    .rts_off = UART_rts_off,
    .msr_wait = UART_msr_wait,
    .send_xchar = UART_dce_to_xchar,
    .write_free = UART_dce_to_free,
    .write_flush = UART_dce_flush,
    .write_pending = UART_dce_to_num,
    .line_status = get_line_status,
    .set_char = set_format,
    .get_char = get_format,
};

}  // namespace

int softcore_init_struct(SoftcoreDevice* device) {
    if (!get_pci_info_K41(*device)) return -1;
    device->port = port_operations;
    Debug_Printf = platform::log;
    return 0;
}

}  // namespace k41
