// What the receiving station's procedures share with their error-correcting form.
#pragma once

#include "modem/controller/fax/session.h"

namespace k41::controller {

FaxResult after_confirmation(PostPage message);  // waits for what the message has announced
HangupStatus status_after_DCN(HangupStatus otherwise);

}  // namespace k41::controller
