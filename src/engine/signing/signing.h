// Signing a document: the package it would be saved as gets one more
// signature, and the signed package becomes a new document.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "sig/report.h"

namespace kavlo::engine {

// The signature layer's reports of every signature of the package
// `document` would be saved as now (with the invalidation marker when an
// edit has invalidated the signatures).
std::expected<std::vector<sig::SignatureReport>, KavloError> verify_document_signatures(const Presentation& document);

struct SignedDocument {
  Presentation document;
  sig::SignatureReport report;
};

// A new document whose package is `document`'s as saving writes it, with
// one more signature made with the caller's key and certificate (DER or
// one PEM block each), and the verifier's report of that signature.
// `document` is not changed; nothing is published on failure.
std::expected<SignedDocument, KavloError> sign_document(const Presentation& document, std::string_view private_key,
                                                        std::string_view certificate);

}  // namespace kavlo::engine
