// The quick-connect store and the overlay manager: the pump uploads its line profile in small replies, which are
// captured and handed to the persistence process; later it asks for the profile back.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

inline constexpr std::size_t quick_connect_image_size = 4000;

// The store.

void init_flash();
void save_array_in_flash(std::span<const u8> data);
void clear_flash();
bool valid_data_in_flash();
std::span<const u8, quick_connect_image_size> FRDSPImage();

// The overlay manager.

void DPMemMgrInit();

// Queue the payload of an overlay reply; safe in interrupt context.
void queue_overlay_data(std::span<const u8> payload);
void queue_overlay_control(std::span<const u8> payload);

// Handles one queued record; true when there may be more.
bool DPMemMgrBackground();

}  // namespace k41::controller
