// Whether error-correction mode is offered. It is a build setting; a sender that commands it is obeyed either way.
#include "modem/controller/fax/class2_settings.h"

namespace k41::controller {

#ifndef K41_FAX_ECM
#define K41_FAX_ECM false
#endif

bool fax2_ECM_installed() { return K41_FAX_ECM; }

}  // namespace k41::controller
