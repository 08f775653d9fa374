// Throwaway keys and certificates made at run time for the signature tests;
// nothing here is ever written to disk.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

namespace kavlo::sig::testing {

struct Material {
  std::string key_der;   // PKCS #8
  std::string key_pem;   // PKCS #8, "PRIVATE KEY"
  std::string cert_der;
  std::string cert_pem;
};

inline std::string der_of_key(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  unsigned char* out = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(info);
  return der;
}

inline std::string pem(std::string_view label, const std::string& der) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < der.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(der[i]) << 16;
    if (i + 1 < der.size()) v |= static_cast<unsigned char>(der[i + 1]) << 8;
    if (i + 2 < der.size()) v |= static_cast<unsigned char>(der[i + 2]);
    b64 += kAlphabet[v >> 18];
    b64 += kAlphabet[(v >> 12) & 63];
    b64 += i + 1 < der.size() ? kAlphabet[(v >> 6) & 63] : '=';
    b64 += i + 2 < der.size() ? kAlphabet[v & 63] : '=';
  }
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + std::string(label) + "-----\n";
}

// A self-signed certificate for `key` with the subject O=Example, CN=Signer
// (in that DER order) and the serial 0xA35F.
inline std::string certificate_for(EVP_PKEY* key, EVP_PKEY* signer = nullptr) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 0xA35F);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Example"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Signer"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, signer != nullptr ? signer : key, EVP_sha256());
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  X509_free(cert);
  return der;
}

inline Material make_rsa(unsigned bits) {
  EVP_PKEY* key = EVP_RSA_gen(bits);
  Material m;
  m.key_der = der_of_key(key);
  m.key_pem = pem("PRIVATE KEY", m.key_der);
  m.cert_der = certificate_for(key);
  m.cert_pem = pem("CERTIFICATE", m.cert_der);
  EVP_PKEY_free(key);
  return m;
}

inline Material make_ec() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Material m;
  m.key_der = der_of_key(key);
  m.key_pem = pem("PRIVATE KEY", m.key_der);
  m.cert_der = certificate_for(key);
  m.cert_pem = pem("CERTIFICATE", m.cert_der);
  EVP_PKEY_free(key);
  return m;
}

// One 2048-bit RSA key pair for every test of a program.
inline const Material& rsa2048() {
  static const Material m = make_rsa(2048);
  return m;
}

}  // namespace kavlo::sig::testing
