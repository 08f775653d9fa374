// Code page 437, the character set of ZIP entry names written without the
// UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace kavlo::opc {

// Decodes every byte as a code page 437 character, giving UTF-8. Bytes below
// 0x80 are ASCII.
std::string decode_cp437(std::string_view bytes);

}  // namespace kavlo::opc
