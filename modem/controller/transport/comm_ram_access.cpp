#include "modem/controller/transport/comm_ram_access.h"

#include <algorithm>

#include "modem/controller/transport/pump_link.h"
#include "modem/services/locks.h"

namespace k41 {

u8* pMappedComram = nullptr;
void (*InterruptDSP)() = nullptr;

}  // namespace k41

namespace k41::controller {
namespace {

using enum CommRamRegister;

struct FrontEnd {
    u8 type;
    std::string_view model;
    std::string_view bus;
    AfeType afe;
};

// clang-format off
constexpr FrontEnd front_ends[] = {
    {3, "K41GF ", "AC`97",   AfeType::silicon},
    {4, "K41 ",   "PCI",     AfeType::silicon},
    {5, "K41GF ", "AC`97",   AfeType::silicon},
    {6, "K41RM ", "PCI",     AfeType::silicon},
    {7, "K41TN ", "PCI",     AfeType::transformer},
    {8, "K41WB ", "AC`97",   AfeType::silicon},
    {9, "K41PL ", "HDAUDIO", AfeType::silicon},
};
// clang-format on
constexpr FrontEnd unknown_front_end{0, " ", " ", AfeType::unknown};

// As much of `bytes` as a window has room for after `used` bytes.
template <typename Byte>
std::span<Byte> within_window(std::span<Byte> bytes, std::size_t used = 0) {
    return bytes.first(std::min(bytes.size(), data_window_capacity - used));
}

}  // namespace

void set_register(CommRamRegister reg, u8 value) {
    pMappedComram[raw(reg)] = value;
    if (reg == dsp_doorbell || reg == power) InterruptDSP();
}

u8 get_register(CommRamRegister reg) { return pMappedComram[raw(reg)]; }

void change_register(CommRamRegister reg, u8 mask, bool set) {
    const Guard guard(locks::line_interrupts);  // the pump writes some bits of the relay register too
    set_register(reg, set ? get_register(reg) | mask : get_register(reg) & ~mask);
}

void dspdrv_WriteCram(CommRamRegister first, std::span<const u8> bytes) {
    int offset = 0;
    for (u8 byte : bytes) set_register(first + offset++, byte);
}

void dspdrv_ReadCram(CommRamRegister first, std::span<u8> bytes) {
    int offset = 0;
    for (u8& byte : bytes) byte = get_register(first + offset++);
}

void dspdrv_clear_dsp_interrupt() { get_register(host_doorbell); }
bool mt_dsp_int_enabled() { return get_register(interrupt_enable) & host_interrupt_enable; }
void mt_enable_dsp_int() { set_register(interrupt_enable, host_interrupt_enable); }
void set_power(PumpPowerMode mode) { set_register(power, raw(mode)); }

std::optional<RxWindow> QY_CRAM_RxDataAcquire() {
    if (!linux_QMTGetExclusive(ExclusiveId::rx_window)) return std::nullopt;
    const RxWindow window = CP_DSP_Get_Receive_Status_Length();
    if (!window.empty()) return window;
    linux_QMTFreeExclusive(ExclusiveId::rx_window);
    return std::nullopt;
}

void QY_CRAM_RxDataRelease() {
    CP_DSP_Set_Receive_Status_Length();
    linux_QMTFreeExclusive(ExclusiveId::rx_window);
}

bool QY_CRAM_TxDataAcquire() {
    if (!linux_QMTGetExclusive(ExclusiveId::tx_window)) return false;
    if (transmit_window_is_free()) return true;
    linux_QMTFreeExclusive(ExclusiveId::tx_window);
    return false;
}

void QY_CRAM_TxDataRelease(TxWindowStatus status, u8 length) {
    if (status != TxWindowStatus::nothing) CP_DSP_Set_Transmit_Status_Length(status, length);
    linux_QMTFreeExclusive(ExclusiveId::tx_window);
}

void CP_DSP_Copy_Transmit_Data(std::span<const u8> first, std::span<const u8> second) {
    first = within_window(first);
    dspdrv_WriteCram(tx_data, first);
    dspdrv_WriteCram(tx_data + static_cast<int>(first.size()), within_window(second, first.size()));
}

void CP_DSP_Copy_Receive_Data(std::span<u8> first, std::span<u8> second) {
    first = within_window(first);
    dspdrv_ReadCram(rx_data, first);
    dspdrv_ReadCram(rx_data + static_cast<int>(first.size()), within_window(second, first.size()));
}

u8 CP_DSP_Get_Receive_byte(u8 index) { return get_register(rx_data + index); }
void CP_DSP_Set_Transmit_byte(u8 index, u8 byte) { set_register(tx_data + index, byte); }

RxWindow CP_DSP_Get_Receive_Status_Length() {
    // The pump writes the length first, so a status that is set never comes with a stale length.
    const auto status = static_cast<RxWindowStatus>(get_register(rx_status));
    return {status, get_register(rx_length)};
}

void CP_DSP_Set_Receive_Status_Length() {
    set_register(rx_status, 0);
    set_register(rx_length, 0);
}

bool transmit_window_is_free() { return get_register(tx_length) == 0 && get_register(tx_status) == 0; }

void CP_DSP_Set_Transmit_Status_Length(TxWindowStatus status, u8 length) {
    set_register(tx_status, raw(status));
    set_register(tx_length, length);
}

void get_DaaType(u8 front_end_type) {
    const auto* found = std::ranges::find(front_ends, front_end_type, &FrontEnd::type);
    const FrontEnd& front_end = found == std::end(front_ends) ? unknown_front_end : *found;
    strModemName = front_end.model;
    strInterfaceName = front_end.bus;
    AFE_type = front_end.afe;
}

}  // namespace k41::controller
