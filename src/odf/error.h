// The conversion's errors and diagnostics: every failure the OpenDocument
// code itself finds is one `OdpError` (the entry it concerns, a byte offset
// into that entry, a message); losses it accepts are diagnostics. The
// engine's error does not carry this layer's: a call that fails passes its
// own error, or the engine's as it came, up to the binding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// "ODP conversion error in {part} at byte {offset}: {message}", without the
// "in {part}" for no part or an empty one; control characters escaped.
std::string odp_error_message(const OdpError& error);

// What an import fails with: the conversion's own error, or the error of an
// engine operation it called, passed on unchanged.
struct OdpFailure {
  using Value = std::variant<OdpError, engine::KavloError>;
  Value value;

  OdpFailure(OdpError own) : value(std::move(own)) {}                // NOLINT: implicit on purpose
  OdpFailure(engine::KavloError core) : value(std::move(core)) {}    // NOLINT: implicit on purpose

  const OdpError* own() const { return std::get_if<OdpError>(&value); }
  const engine::KavloError* core() const { return std::get_if<engine::KavloError>(&value); }
  // The display text of the one it holds.
  std::string message() const;
};

// One loss the conversion accepted: where, and what.
struct Diagnostic {
  std::string path;
  std::string message;
  bool operator==(const Diagnostic&) const = default;
};

// Appends one diagnostic; the 10,001st fails the conversion.
OdpResult<void> push_odp_diagnostic(std::vector<Diagnostic>& list, std::string path, std::string message);

}  // namespace kavlo::odf
