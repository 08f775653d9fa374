#include "engine/signing/signing.h"

#include "base/propagate.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/publish.h"
#include "opc/package_io.h"
#include "sig/sign.h"
#include "sig/verify.h"

namespace kavlo::engine {

std::expected<SignedDocument, KavloError> sign_document(const Presentation& document, std::string_view private_key,
                                                        std::string_view certificate) {
  // What is signed is the package a save writes now: unchanged parts keep
  // their stored bytes.
  auto package = materialize_document_parts(document, true);
  KAVLO_TRY(package);
  auto time = sig::format_signature_time();
  if (!time) return std::unexpected(KavloError(std::move(time.error())));
  auto report = sig::sign_package(*package, private_key, certificate, *time);
  if (!report) return std::unexpected(KavloError(std::move(report.error())));

  // The signed package becomes the document as a publication would read it
  // back; its signature was verified just now, so the document starts with
  // its signatures intact.
  auto reread = opc::reread_written_package(*package, opc::PackageLimits::presentation());
  if (!reread) return std::unexpected(KavloError(std::move(reread.error())));
  if (!*reread) return std::unexpected(KavloError(std::move(reread->error())));
  auto reloaded = load_presentation_model(std::move(**reread), LoadReuse{&document, nullptr});
  KAVLO_TRY(reloaded);
  return SignedDocument{std::move(*reloaded), std::move(*report)};
}

std::expected<std::vector<sig::SignatureReport>, KavloError> verify_document_signatures(const Presentation& document) {
  auto package = package_as_saved(document);
  KAVLO_TRY(package);
  auto reports = sig::verify_package_signatures(*package);
  if (!reports) return std::unexpected(KavloError(std::move(reports.error())));
  return std::move(*reports);
}

}  // namespace kavlo::engine
