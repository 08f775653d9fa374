// Signing material as the caller gives it: DER, or one unencrypted PEM block.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavlo::sig {

// The DER bytes of `input`, which is DER or exactly one PEM block with
// `label` ("CERTIFICATE" or "PRIVATE KEY"); the error is a short text that
// the caller wraps into the certificate's or the key's error.
std::expected<std::string, std::string> decode_signing_material(std::string_view input, std::string_view label);

}  // namespace kavlo::sig
