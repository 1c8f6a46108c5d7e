// What a station can do and what two have agreed, between the host's numbers (T.32 table 21) and the bits of DIS,
// DTC and DCS (T.30 table 2).
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

enum class FaxCoding : u8 { one_dimensional, two_dimensional, uncompressed, t6 };

// In the order of the host's lists.
struct T30Parameters {
    u8 VR = 0;  // fine resolution
    u8 BR = 0;  // bit rate: 2400 (BR + 1)
    u8 WD = 0;  // width: 1728, 2048, 2432, 1216 or 864 pixels
    u8 LN = 0;  // length: A4, B4, unlimited
    FaxCoding DF = FaxCoding::one_dimensional;
    u8 EC = 0;  // error-correction mode
    u8 BF = 0;  // binary file transfer
    u8 ST = 0;  // minimum scan time: 0, 5, 10/5, 10, 20/10, 20, 40/20 or 40 ms

    bool operator==(const T30Parameters&) const = default;
};

// In the order of falling back, except that V.17's lowest is followed by V.27ter's highest.
enum class FaxRate : u8 {
    v27_2400,
    v27_4800,
    v29_7200,
    v29_9600,
    v33_12000,
    v33_14400,
    v17_7200,
    v17_9600,
    v17_12000,
    v17_14400
};

struct FaxRateInfo {
    u8 BR;
    u8 dcs_code;   // bits 11 to 14
    u8 page_code;  // these two as +FTM numbers modulations
    u8 training_code;
    u8 tolerated_errors;  // non-zero bytes in one second of the training check

    constexpr u16 bytes_per_second() const { return 300 * (BR + 1); }
};

const FaxRateInfo& fax_rate(FaxRate rate);
constexpr bool is_v33(FaxRate rate) { return rate == FaxRate::v33_12000 || rate == FaxRate::v33_14400; }

struct T30Agreement : T30Parameters {
    FaxRate rate = FaxRate::v27_2400;
    bool small_frames = false;  // error correction with 64 octets in a frame, not 256

    void set_rate(FaxRate new_rate);
    bool step_down(u8 minimum_BR);  // false at that minimum
    u16 pixels_per_line() const;
    u16 minimum_line_bytes() const;
};

// The information field of a DIS, DTC, DCS or CTC. Bits are numbered from 1.
class CapabilityField {
public:
    CapabilityField() = default;
    explicit CapabilityField(std::span<const u8> received);  // what is missing, or not announced, reads as 0

    u8 get(int first_bit, int count = 1) const;
    void set(int first_bit, u8 value);  // lengthens the field if it must
    std::span<const u8> octets() const { return {octets_.data(), size_}; }

private:
    std::array<u8, 7> octets_{};
    u8 size_ = 3;
};

struct StationRoles {
    bool has_document = false;  // to be polled
    bool can_receive = true;
};

CapabilityField fax2_generate_DIS_DTC(const T30Parameters& offer, StationRoles roles);
CapabilityField fax2_generate_DCS(const T30Agreement& agreed);

T30Parameters fax2_translate_DIS_DTC(const CapabilityField& remote);
bool offers_document(const CapabilityField& remote);
T30Agreement fax2_accept_DIS_DTC(const CapabilityField& remote, const T30Parameters& offer);
T30Agreement fax2_accept_DCS(const CapabilityField& command);
std::optional<FaxRate> rate_in_dcs(std::span<const u8> information);  // or in a CTC

}  // namespace k41::controller
