// TEMPORARY during development: moved into base/limits.h before the end.
#pragma once
#include <cstddef>
namespace kavlo::base {
// --- Package signatures

// Signature XML is read at every load of a signed package: its size in
// nodes, its nesting, the attributes of one element and the references of
// one signature are bounded. A signature of a deck of the largest allowed
// entry count needs about ten nodes and one reference per entry.
inline constexpr std::size_t kMaxSignatureXmlNodes = 2'000'000;
inline constexpr std::size_t kMaxSignatureXmlDepth = 64;
inline constexpr std::size_t kMaxSignatureXmlAttributes = 256;
inline constexpr std::size_t kMaxSignatureReferences = 200'000;
// Signing material (a key or a certificate) given by the caller, in bytes.
inline constexpr std::size_t kMaxSigningMaterialBytes = 1'048'576;
// RSA moduli a signature is made or checked with, in bits.
inline constexpr unsigned kMinRsaModulusBits = 2048;
inline constexpr unsigned kMaxRsaModulusBits = 8192;

}  // namespace kavlo::base
