/*
 * Builds the errors of the OpenDocument code, words them for display and collects diagnostics
 * under a limit.
 */
#include "odf/error.h"

#include "base/debug_text.h"
#include "base/limits.h"

namespace kavlo::odf {

OdpError odp_error(std::optional<std::string> part, std::uint64_t offset, std::string message) {
  return OdpError{std::move(part), offset, std::move(message)};
}

std::string odp_error_message(const OdpError& error) {
  std::string text = "ODP conversion error";
  if (error.part && !error.part->empty()) text += " in " + *error.part;
  text += " at byte " + std::to_string(error.offset) + ": " + error.message;
  // Escaping the finished line covers control characters in the part name as well as in the
  // message.
  return base::debug_escaped(text);
}

std::string OdpFailure::message() const {
  if (const OdpError* error = own()) return odp_error_message(*error);
  return std::get<engine::KavloError>(value).message();
}

OdpResult<void> push_odp_diagnostic(std::vector<Diagnostic>& list, std::string path, std::string message) {
  // Judged before the append, so a full list is left as it was.
  if (list.size() >= base::kMaxOdpDiagnostics) return odp_fail(std::nullopt, "ODP exceeds the diagnostic limit");
  list.push_back(Diagnostic{std::move(path), std::move(message)});
  return {};
}

}  // namespace kavlo::odf
