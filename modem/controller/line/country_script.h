// Country scripts. After ATH99 the modem reads tables as text from the AT port and puts each into the working country
// record; ATI201 to ATI210 print one in hexadecimal. A script looks like this:
//
//     <voice levels            ; a header
//     {
//     table: 3                 ; which table
//     levels: 11: 15, 0x0F     ; label, kind (1 byte, 2 or 3 word, 11 bytes, 22 or 33 words), values
//     }#                       ; without the #, another table follows
#pragma once

#include "modem/controller/line/kernel.h"

namespace k41::controller {

void setp_reset();
void SETP_shell(const SysEvent& event);

}  // namespace k41::controller
