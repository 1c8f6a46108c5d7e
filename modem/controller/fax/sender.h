// What the sending station's procedures share with their error-correcting form.
#pragma once

#include "modem/controller/fax/session.h"

namespace k41::controller {

// When a page has left: class 2 waits for the host's +FET, while in class 2.0 the data ended with the message.
FaxResult learn_post_page(FaxStep send_message);
bool awaiting_FET();

// The receiver has taken the page, well or not; `next_page` is where a further page of this document starts.
FaxResult after_page_accepted(FaxStep next_page);

HangupStatus unanswered(PostPage message);
HangupStatus invalid_response_to(PostPage message);

}  // namespace k41::controller
