// The controller's access to the shared communication memory: its registers and its two line-data windows.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"

namespace k41::controller {

// A write to the doorbell or to the power register runs the pump's command dispatch before it returns.
void set_register(CommRamRegister reg, u8 value);
u8 get_register(CommRamRegister reg);
void change_register(CommRamRegister reg, u8 mask, bool set);
void dspdrv_WriteCram(CommRamRegister first, std::span<const u8> bytes);
void dspdrv_ReadCram(CommRamRegister first, std::span<u8> bytes);

void dspdrv_clear_dsp_interrupt();
bool mt_dsp_int_enabled();
void mt_enable_dsp_int();
void set_power(PumpPowerMode mode);

// ---- The line-data windows. Taking one never blocks: whoever fails tries again at the next service.

struct RxWindow {
    RxWindowStatus status;
    u8 length;  // up to 32, or status_only_length

    bool empty() const { return status == RxWindowStatus::data && length == 0; }
};

// Nothing when the window is empty or in another context's hands; otherwise it must be released.
std::optional<RxWindow> QY_CRAM_RxDataAcquire();
void QY_CRAM_RxDataRelease();

// False while the pump has not emptied the window or another context holds it; otherwise it must be released, with
// TxWindowStatus::nothing to leave it free.
bool QY_CRAM_TxDataAcquire();
void QY_CRAM_TxDataRelease(TxWindowStatus status, u8 length);

// The second piece follows the first in the window. What would pass its end is not copied.
void CP_DSP_Copy_Transmit_Data(std::span<const u8> first, std::span<const u8> second = {});
void CP_DSP_Copy_Receive_Data(std::span<u8> first, std::span<u8> second = {});
// No caller here for these two: the data windows are copied whole, by the pair above.
u8 CP_DSP_Get_Receive_byte(u8 index);
void CP_DSP_Set_Transmit_byte(u8 index, u8 byte);

// The length and status registers, without taking the window.
RxWindow CP_DSP_Get_Receive_Status_Length();
void CP_DSP_Set_Receive_Status_Length();  // frees the window
bool transmit_window_is_free();
void CP_DSP_Set_Transmit_Status_Length(TxWindowStatus status, u8 length);

// ---- The line interface that the pump reports.

enum class AfeType : i8 { discrete = -1, unknown = 0, transformer = 1, silicon = 2 };

inline AfeType AFE_type = AfeType::unknown;
inline std::string_view strModemName = " ";
inline std::string_view strInterfaceName = " ";

void get_DaaType(u8 front_end_type);

}  // namespace k41::controller
