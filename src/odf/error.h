// The conversion's errors and diagnostics: every failure the OpenDocument
// code itself finds is one `OdpError` (the entry it concerns, a byte offset
// into that entry, a message); losses it accepts are diagnostics.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"

namespace kavlo::odf {

struct OdpError {
  std::optional<std::string> part;
  std::uint64_t offset = 0;
  std::string message;
};

template <class T>
using OdpResult = std::expected<T, OdpError>;

// An error without a part, or about `part`.
OdpError odp_error(std::optional<std::string> part, std::uint64_t offset, std::string message);
inline std::unexpected<OdpError> odp_fail(std::optional<std::string> part, std::string message,
                                          std::uint64_t offset = 0) {
  return std::unexpected(odp_error(std::move(part), offset, std::move(message)));
}

// The core error the conversion reports to its callers.
engine::KavloError to_kavlo_error(OdpError error);

// One loss the conversion accepted: where, and what.
struct Diagnostic {
  std::string path;
  std::string message;
  bool operator==(const Diagnostic&) const = default;
};

// Appends one diagnostic; the 10,001st fails the conversion.
OdpResult<void> push_odp_diagnostic(std::vector<Diagnostic>& list, std::string path, std::string message);

}  // namespace kavlo::odf
