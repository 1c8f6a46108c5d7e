// Transmit levels, from the level registers and the country's offsets.
#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/line/line_services.h"
#include "modem/cram/packets.h"

namespace k41::controller {
namespace {

// The pump's gain for 0 to 16 dB of attenuation: the signal's rms at the codec.
constexpr auto& TransmitLevelConverter = tx_level_amplitudes;

u8 gain_byte(unsigned attenuation_db, bool low) {
    const u16 gain = TransmitLevelConverter[std::min<size_t>(attenuation_db, TransmitLevelConverter.size() - 1)];
    return low ? low_byte(gain) : high_byte(gain);
}

}  // namespace

u8 HomologationGetTxLevel(TxLevelKind kind, bool low) {
    constexpr int lowest_voice_dtmf_db = 25;
    const TxLevelOffsets offsets = sys_get_daa_tx_level_offset();
    switch (kind) {
    case TxLevelKind::dtmf: return offsets.dtmf + s[low ? sreg::dtmf_low_level : sreg::dtmf_high_level];
    case TxLevelKind::voice_dtmf:
        return 10 * std::min(offsets.voice + wwh.voice_dtmf_levels[low ? 0 : 1], lowest_voice_dtmf_db);
    case TxLevelKind::dialling: return gain_byte(offsets.dtmf + s[sreg::dial_level], low);
    case TxLevelKind::fax: return gain_byte(offsets.data + s[sreg::fax_level], low);
    case TxLevelKind::voice: return gain_byte(offsets.voice + s[sreg::voice_level], low);
    default: return gain_byte(offsets.data + s[sreg::data_level], low);
    }
}

}  // namespace k41::controller
