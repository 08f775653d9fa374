#include "odf/error.h"

#include "base/limits.h"

namespace kavlo::odf {

OdpError odp_error(std::optional<std::string> part, std::uint64_t offset, std::string message) {
  return OdpError{std::move(part), offset, std::move(message)};
}

engine::KavloError to_kavlo_error(OdpError error) {
  return engine::KavloError::Odp{std::move(error.part), error.offset, std::move(error.message)};
}

OdpResult<void> push_odp_diagnostic(std::vector<Diagnostic>& list, std::string path, std::string message) {
  if (list.size() >= base::kMaxOdpDiagnostics) return odp_fail(std::nullopt, "ODP exceeds the diagnostic limit");
  list.push_back(Diagnostic{std::move(path), std::move(message)});
  return {};
}

}  // namespace kavlo::odf
