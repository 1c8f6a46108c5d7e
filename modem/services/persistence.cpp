#include "modem/services/persistence.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "modem/common/bytes.h"
#include "modem/common/identity.h"
#include "modem/services/persist_channel.h"

namespace k41 {

constinit std::array<u8, nv_image_size> NVData{};
constinit ProductString mdm_mfg_id{}, mdm_model_name{};
u8 gpio_lpohd = 0;
u8 v92rptopt = 0;
bool LineInUseEnable = false;
bool LineCurrentDetEnable = false;
bool DlpNotify = false;
bool RingBackDetEnable = false;
u16 HookFlashMethod = 0;

namespace {

constinit PersistPacket packet{};
bool image_is_provisional = false;
// A write of the image went unacknowledged after the process had taken it, so the process may have stored it after
// all. Until an acknowledged write puts it right, the stored image may not be the one here, which is the truth: the
// user was told that the write failed.
bool store_may_differ = false;

PersistOutcome request(PersistCommand command, std::span<const u8> payload = {}) {
    packet.command = command;
    packet.payload.fill(0);
    std::ranges::copy(payload, packet.payload.begin());
    return Exec_Linux_Persist(packet);
}

// Leaves `value` as it is on failure.
bool fetch(PersistCommand command, std::span<u8> value) {
    if (value.size() > packet.payload.size() || request(command) != PersistOutcome::done) return false;
    std::copy_n(packet.payload.begin(), value.size(), value.begin());
    return true;
}

bool fits_image(int position, std::size_t size) {
    return position >= 0 && position <= nv_image_size && size <= static_cast<std::size_t>(nv_image_size - position);
}

void assign(ProductString& string, std::string_view text) {
    string.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), string.size() - 1), string.begin());
}

}  // namespace

// Only the image here is right while the stored one may differ, so it is kept until it has been stored again.
void init_eeprom_data() {
    if (!store_may_differ) NVData.fill(0);
}

void set_provisional_image(std::span<const u8, nv_image_size> image) {
    std::ranges::copy(image, NVData.begin());
    image_is_provisional = true;
}

// On failure the image stays as it is: empty at an open, and at ATZ the last that was known to be good. While the
// stored image may differ from this one, this one is stored instead of read.
void Read_EEPROM() {
    if (store_may_differ) {
        settle_stored_image();
    } else if (fetch(PersistCommand::read_image, NVData)) {
        image_is_provisional = false;
    }
}

void settle_stored_image() {
    if (store_may_differ) Write_EEPROM();
}

NvResult Write_EEPROM() {
    const PersistOutcome outcome = request(PersistCommand::write_image, NVData);
    store_may_differ = outcome != PersistOutcome::done && (store_may_differ || outcome == PersistOutcome::failed);
    return outcome == PersistOutcome::done ? NvResult::ok : NvResult::not_stored;
}

NvResult modem_read_data(int position, std::span<u8> bytes) {
    if (!fits_image(position, bytes.size())) return NvResult::out_of_range;
    std::copy_n(NVData.begin() + position, bytes.size(), bytes.begin());
    return NvResult::ok;
}

NvResult modem_write_data(int position, std::span<const u8> bytes) {
    if (!fits_image(position, bytes.size())) return NvResult::out_of_range;
    const auto before = NVData;
    std::ranges::copy(bytes, NVData.begin() + position);
    if (NVData == before && !image_is_provisional && !store_may_differ) return NvResult::ok;

    // Undo a failed write, or trying it again would seem to change nothing and succeed.
    const NvResult result = Write_EEPROM();
    if (result != NvResult::ok) NVData = before;
    image_is_provisional &= result != NvResult::ok;
    return result;
}

u8 nv_checksum(std::span<const u8, nv_image_size> image) {
    return static_cast<u8>(~std::accumulate(image.begin() + 1, image.end(), 0));
}

u8 modem_eeprom_checksum() { return nv_checksum(NVData); }

void set_default_product_strings() {
    assign(mdm_mfg_id, identity::maker_name);
    assign(mdm_model_name, "Orvex(R) K41");
}

void Read_ProductStrings() {
    struct {
        ProductString maker, model;
    } given;
    if (!fetch(PersistCommand::read_product_strings, bytes_of(given))) return;
    if (given.maker[0] != 0) assign(mdm_mfg_id, {given.maker.data(), given.maker.size()});
    if (given.model[0] != 0) assign(mdm_model_name, {given.model.data(), given.model.size()});

    if (!fetch(PersistCommand::read_gpio_option, bytes_of(gpio_lpohd))) return;
    if (!fetch(PersistCommand::read_v92_report_option, bytes_of(v92rptopt))) return;
    LineInUseEnable = false;
    LineCurrentDetEnable = DlpNotify = RingBackDetEnable = true;
}

bool ReadHookFlashMethod() { return fetch(PersistCommand::read_hook_flash, bytes_of(HookFlashMethod)); }

bool WriteHookFlashMethod() {
    return request(PersistCommand::write_hook_flash, bytes_of(HookFlashMethod)) == PersistOutcome::done;
}

bool ReadQuickConnectData(std::span<u8> data) { return fetch(PersistCommand::read_quick_connect, data); }

bool WriteQuickConnectData(std::span<const u8> data) {
    return data.size() <= packet.payload.size() &&
           request(PersistCommand::write_quick_connect, data) == PersistOutcome::done;
}

bool read_stored_country(u16& id) { return fetch(PersistCommand::read_country, bytes_of(id)); }
bool write_stored_country(u16 id) {
    return request(PersistCommand::write_country, bytes_of(id)) == PersistOutcome::done;
}

}  // namespace k41
