// The cryptography of package signatures, all of it through OpenSSL 3:
// SHA-256, X.509 certificates, PKCS #8 RSA keys and RSA PKCS #1 v1.5
// signatures with SHA-256. Base64 is the strict standard form.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "opc/error.h"

namespace kavlo::sig {

// Standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);
// Standard alphabet with canonical padding (a multiple of four symbols, the
// unused bits of the last symbol zero); the error is a short reason.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// Bytes as upper-case hexadecimal pairs separated by ":" (00:A3:5F).
std::string hex_octets(std::string_view bytes);

// What a signature needs of its signer's certificate.
struct SigningCertificate {
  std::string key_algorithm;  // dotted object identifier
  unsigned unused_key_bits = 0;
  std::string public_key;     // the subjectPublicKey octets (an RSAPublicKey for RSA)
  std::string subject;        // RFC 4514 string forms
  std::string issuer;
  std::string serial_number;  // content octets as hex_octets
};

// Decodes a whole DER certificate; the error is
// `InvalidSigningCertificate` with the decoder's reason.
std::expected<SigningCertificate, opc::OpcError> parse_signing_certificate(std::string_view der);

// Whether `signature` is an RSASSA-PKCS1-v1_5 SHA-256 signature of `data`
// under `public_key` (a DER RSAPublicKey) whose modulus has 2048 to 8192
// bits and whose public exponent is at least 3.
bool verify_rsa_sha256(std::string_view public_key, std::string_view data, std::string_view signature);

// A PKCS #8 RSA private key.
class SigningKey {
 public:
  // Reads DER PKCS #8; the error is a short reason (`InvalidSigningKey`
  // wraps it). Keys outside 2048 to 8192 bits are refused here, before
  // anything is signed.
  static std::expected<SigningKey, std::string> read(std::string_view der);
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;
  ~SigningKey();

  // The DER RSAPublicKey of the key's public half.
  std::string public_key() const;
  // RSA PKCS #1 v1.5 with SHA-256; none on failure.
  std::expected<std::string, std::string> sign(std::string_view data) const;

 private:
  struct State;
  explicit SigningKey(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kavlo::sig
