/*
 * Turns DER certificates, keys and signatures into plain strings and booleans, holding each
 * OpenSSL object in an owning pointer while it is in use. Base64 and hexadecimal are worked out by
 * hand, without the library. A signature from SigningKey::sign is checked by verify_rsa_sha256
 * with the octets that public_key returns, and both sides test the key with rsa_size_accepted.
 * OpenSSL collects errors in a queue per thread, so parsing, reading, signing and verifying empty
 * it first; otherwise an old error could be reported as the reason of a new failure.
 */
#include "sig/crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>

#include "base/limits.h"

namespace kavlo::sig {

namespace detail {

// Named, not file-local: the signing key's state holds a key with it.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

}  // namespace detail

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The reason of the newest OpenSSL error, the queue emptied.
std::string openssl_reason(std::string_view fallback) {
  // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so the value
  // left in `last` is the newest one.
  unsigned long last = 0;
  while (unsigned long e = ERR_get_error()) last = e;
  if (last == 0) return std::string(fallback);
  // Null for a code without a registered reason text; the fallback then stands in.
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, detail::PkeyFree>;

// Modulus of 2048 to 8192 bits (the lower bound on whole bytes) and a
// public exponent of at least 3.
bool rsa_size_accepted(EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits <= 0) return false;
  const unsigned u = static_cast<unsigned>(bits);
  // Rounding up to bytes lets a modulus slightly short of the minimum pass: with 2048 as the
  // minimum, 2041 bits make 256 bytes and are accepted, 2040 bits make 255 and are refused. The
  // upper bound compares exact bits.
  if ((u + 7) / 8 < base::kMinRsaModulusBits / 8 || u > base::kMaxRsaModulusBits) return false;
  // With a null pointer passed in, OpenSSL allocates the number and the caller must free it, hence
  // `owned` straight after the call.
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) return false;
  std::unique_ptr<BIGNUM, BnFree> owned(e);
  // More than two bits means at least 4, so the second test matters only for 0 to 3 and lets 3
  // alone through.
  return BN_num_bits(e) > 2 || BN_get_word(e) >= 3;
}

// Prints the name into a memory BIO and copies it out. A failure gives an empty string, which
// parse_signing_certificate takes as the name without refusing the certificate.
std::string name_text(const X509_NAME* name) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  // The RFC 2253 preset escapes bytes with the high bit set; without that flag, non-ASCII letters
  // stay readable UTF-8.
  const unsigned long flags = XN_FLAG_RFC2253 & ~static_cast<unsigned long>(ASN1_STRFLGS_ESC_MSB);
  if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) return {};
  char* data = nullptr;
  // The buffer belongs to the BIO and is not null-terminated, so it is copied by size before the
  // BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char stop bytes from 0x80 up from being sign-extended into the other
    // bits. "Man" makes 0x4D616E, cut into 19, 22, 5 and 46: "TWFu".
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The one or two bytes left fill the top of the 24 bits and the rest stays zero. "M" makes
    // 0x4D0000, so 19 and 16, then padding: "TQ==".
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Maps a byte to its 6-bit value, or -1 outside the alphabet. "=" is also -1, so padding
  // anywhere but at the end fails as an invalid symbol.
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  if (text.size() % 4 != 0) return std::unexpected("length " + std::to_string(text.size()) + " is not a multiple of four");
  std::size_t padding = 0;
  // At most two are counted, so "====" is refused at offset 0.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding slots shift in six zero bits, so `v` has 24 bits in every group and the shifts
      // below stay the same.
      const bool pad_slot = last && k >= 4 - padding;
      if (pad_slot) {
        v <<= 6;
        continue;
      }
      const int d = value[static_cast<unsigned char>(c)];
      if (d < 0) return std::unexpected("invalid symbol at offset " + std::to_string(i + k));
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // Bits that no output byte takes must be zero, so each byte string has one accepted spelling:
    // "TQ==" gives 0x4D0000 and passes, "TR==" gives 0x4D1000 and is refused.
    if (last && padding == 2 && (v & 0xFFFF) != 0) return std::unexpected("invalid last symbol");
    if (last && padding == 1 && (v & 0xFF) != 0) return std::unexpected("invalid last symbol");
    out += static_cast<char>(v >> 16);
    if (!(last && padding == 2)) out += static_cast<char>((v >> 8) & 0xFF);
    if (!(last && padding >= 1)) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::string hex_octets(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ':';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::expected<SigningCertificate, opc::OpcError> parse_signing_certificate(std::string_view der) {
  auto refuse = [](std::string m) { return std::unexpected(opc::OpcError::invalid_signing_certificate(std::move(m))); };
  ERR_clear_error();
  const unsigned char* p = bytes_of(der);
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return refuse(openssl_reason("not a DER X.509 certificate"));
  // d2i_X509 moves `p` past what it consumed, so any other position than the end means extra
  // bytes.
  if (p != bytes_of(der) + der.size())
    return refuse("trailing data after the certificate at DER byte " + std::to_string(p - bytes_of(der)));

  SigningCertificate out;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
  unsigned char* encoded = nullptr;
  // Encoding the number again yields its exact DER content octets, including a leading zero, which
  // the decoded integer does not keep. OpenSSL allocates the buffer, so it is copied and then
  // freed.
  const int length = i2d_ASN1_INTEGER(serial, &encoded);
  if (length < 2) return refuse(openssl_reason("unreadable serial number"));
  std::string tlv(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  OPENSSL_free(encoded);
  // One tag byte and one length byte. In the long form the low seven bits of the second byte count
  // further length bytes. 02 02 00 A3 has a header of 2 and gives "00:A3"; a start of 02 81 has a
  // header of 3.
  std::size_t header = 2;
  if (static_cast<unsigned char>(tlv[1]) & 0x80) header += static_cast<unsigned char>(tlv[1]) & 0x7F;
  if (header > tlv.size()) return refuse("unreadable serial number");
  const std::string content = tlv.substr(header);
  // A leading zero octet counts too, so twenty octets with the top bit set still fit.
  if (content.size() > 21) return refuse("serial number has more than 21 octets");
  out.serial_number = hex_octets(content);

  // The key, the algorithm and the bit string below are borrowed from `cert` and must not be
  // freed.
  X509_PUBKEY* key = X509_get_X509_PUBKEY(cert.get());
  ASN1_OBJECT* algorithm = nullptr;
  if (key == nullptr || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, key) != 1 || algorithm == nullptr)
    return refuse(openssl_reason("unreadable subject public key"));
  std::array<char, 256> oid{};
  const int oid_length = OBJ_obj2txt(oid.data(), static_cast<int>(oid.size()), algorithm, 1);
  // OBJ_obj2txt returns the length the whole text needs, even if it was cut, so a value that
  // reaches the buffer size means truncation.
  if (oid_length <= 0 || static_cast<std::size_t>(oid_length) >= oid.size())
    return refuse("unreadable public key algorithm");
  out.key_algorithm = std::string(oid.data(), static_cast<std::size_t>(oid_length));
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert.get());
  if (bits == nullptr) return refuse("unreadable subject public key");
  // The low three flag bits hold the count only when the marker flag is set; otherwise the field
  // keeps its 0.
  if (bits->flags & ASN1_STRING_FLAG_BITS_LEFT) out.unused_key_bits = static_cast<unsigned>(bits->flags & 0x07);
  out.public_key.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)),
                        static_cast<std::size_t>(ASN1_STRING_length(bits)));
  out.subject = name_text(X509_get_subject_name(cert.get()));
  out.issuer = name_text(X509_get_issuer_name(cert.get()));
  ERR_clear_error();
  return out;
}

// Every failure, from an undecodable key to a wrong signature, gives the same false without a
// reason.
bool verify_rsa_sha256(std::string_view public_key, std::string_view data, std::string_view signature) {
  ERR_clear_error();
  const unsigned char* p = bytes_of(public_key);
  // Expects the bare RSAPublicKey, not the SubjectPublicKeyInfo around it.
  Pkey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(public_key.size())));
  bool ok = false;
  // The order matters: the later tests use the key and need it non-null. The signature must be as
  // long as the modulus, 256 bytes for 2048 bits.
  if (key && p == bytes_of(public_key) + public_key.size() && rsa_size_accepted(key.get()) &&
      signature.size() == static_cast<std::size_t>(EVP_PKEY_get_size(key.get()))) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Only 1 means a match; 0 and negative values are failures. No padding mode is set, so the RSA
    // default, PKCS #1 v1.5, applies.
    ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(data), data.size()) == 1;
  }
  ERR_clear_error();
  return ok;
}

struct SigningKey::State {
  Pkey key;
};

SigningKey::SigningKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying or replacing `state_` needs the complete State. A moved-from key
// holds no state: it may be assigned to or destroyed, but public_key and sign would dereference
// null.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

std::expected<SigningKey, std::string> SigningKey::read(std::string_view der) {
  ERR_clear_error();
  const unsigned char* p = bytes_of(der);
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!info) return std::unexpected(openssl_reason("not a DER PKCS #8 private key"));
  if (p != bytes_of(der) + der.size()) return std::unexpected("trailing data after the private key");
  Pkey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return std::unexpected(openssl_reason("unreadable PKCS #8 private key"));
  ERR_clear_error();
  // Comes before the size test, since bit counts of other key types are not comparable.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::unexpected("the private key is not an RSA key");
  const int bits = EVP_PKEY_get_bits(key.get());
  // Exact bits here, stricter than the byte rounding in rsa_size_accepted: a 2041-bit key can pass
  // verification but is not taken for signing.
  if (bits < static_cast<int>(base::kMinRsaModulusBits) || bits > static_cast<int>(base::kMaxRsaModulusBits))
    return std::unexpected("RSA key of " + std::to_string(bits) + " bits is outside the accepted " +
                           std::to_string(base::kMinRsaModulusBits) + " to " +
                           std::to_string(base::kMaxRsaModulusBits) + " bits");
  if (!rsa_size_accepted(key.get())) return std::unexpected("RSA public exponent is below 3");
  auto state = std::make_unique<State>();
  state->key = std::move(key);
  return SigningKey(std::move(state));
}

// Gives the form verify_rsa_sha256 takes, or an empty string when encoding fails, so callers have
// to check for that.
std::string SigningKey::public_key() const {
  unsigned char* out = nullptr;
  const int length = i2d_PublicKey(state_->key.get(), &out);
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

std::expected<std::string, std::string> SigningKey::sign(std::string_view data) const {
  ERR_clear_error();
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The key size is the largest a signature can be. `length` goes in as the capacity and comes
  // back as the bytes written, to which the string is then cut.
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(state_->key.get())), '\0');
  std::size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, state_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes_of(data),
                     data.size()) != 1) {
    ERR_clear_error();
    return std::unexpected("RSA-SHA256 signing failed");
  }
  signature.resize(length);
  return signature;
}

}  // namespace kavlo::sig
