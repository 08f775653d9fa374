// Signing a package: one XML digital signature over every part, the
// content-type table and every relationship, made with the caller's RSA
// key and certificate and proved by the verifier before it is accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "opc/error.h"
#include "opc/package.h"
#include "sig/report.h"

namespace kavlo::sig {

// Adds a signature to `package` (changed in place; on failure it may be left
// half changed and must be dropped) and returns the verifier's report of it.
// `signing_time` is the text written as the signature time.
std::expected<SignatureReport, opc::OpcError> sign_package(opc::Package& package, std::string_view private_key,
                                                           std::string_view certificate,
                                                           std::string_view signing_time);

// The same with another canonicalization method for SignedInfo, the
// Object and the relationship references (one of the four canonical XML
// URIs), as other producers sign.
std::expected<SignatureReport, opc::OpcError> sign_package_with(opc::Package& package, std::string_view private_key,
                                                                std::string_view certificate,
                                                                std::string_view signing_time,
                                                                std::string_view canonicalization);

// The UTC wall-clock time in whole seconds as 2026-03-01T09:05:07Z.
std::expected<std::string, opc::OpcError> format_signature_time();
// The same for a count of seconds since 1970-01-01T00:00:00Z.
std::string format_signature_time_of(std::int64_t seconds);

// Preparation, each step on the package being signed.
std::expected<void, opc::OpcError> check_relationship_graph_for_signing(const opc::Package& package);
std::string choose_origin_part_name(const opc::Package& package);
std::expected<std::string, opc::OpcError> fresh_signature_part_name(const opc::Package& package,
                                                                    std::string_view stem,
                                                                    std::string_view extension);
std::expected<void, opc::OpcError> attach_signature_parts(opc::Package& package, std::string_view origin,
                                                          std::string_view signature);
// The content of ds:Manifest: the content-type table, every part, then the
// relationships of the package and of every part.
std::expected<std::string, opc::OpcError> build_manifest_references(const opc::Package& package,
                                                                   std::string_view canonicalization);

}  // namespace kavlo::sig
