// Signing material given as DER or as one PEM block.
#include <gtest/gtest.h>

#include <string>

#include "sig/material.h"

namespace kavlo::sig {
namespace {

std::string outcome(const std::string& input, std::string_view label = "CERTIFICATE") {
  auto der = decode_signing_material(input, label);
  return der ? "der:" + *der : "error:" + der.error();
}

TEST(SigningMaterial, DecodesDerAndOnePemBlock) {
  const std::string block = "-----BEGIN CERTIFICATE-----\r\naGVs\r\nbG8=\r\n-----END CERTIFICATE-----\r\n\r\n";
  const struct {
    std::string input;
    std::string label;
    std::string expected;
  } rows[] = {
      {"", "CERTIFICATE", "error:signing material must contain between 1 byte and 1 MiB"},
      {std::string(1'048'577, '0'), "CERTIFICATE", "error:signing material must contain between 1 byte and 1 MiB"},
      {" \t\n", "CERTIFICATE", "der: \t\n"},
      {"\x30\x82\x80\xff", "CERTIFICATE", "der:\x30\x82\x80\xff"},
      {" \x30\x03", "CERTIFICATE", "der: \x30\x03"},
      {"\xef\xbb\xbf-----BEGIN CERTIFICATE-----", "CERTIFICATE", "der:\xef\xbb\xbf-----BEGIN CERTIFICATE-----"},
      {block, "CERTIFICATE", "der:hello"},
      {" \f" + block, "CERTIFICATE", "der:hello"},
      {"-----BEGIN CERTIFICATE-----\xc3\xa9", "CERTIFICATE", "error:PEM framing must be ASCII"},
      {"-----BEGIN RSA PRIVATE KEY-----\naGVsbG8=\n-----END RSA PRIVATE KEY-----\n", "PRIVATE KEY",
       "error:expected exactly one matching unencrypted PEM block"},
      {"junk\n" + block, "CERTIFICATE", "der:junk\n" + block},
      {block + "junk", "CERTIFICATE", "error:expected exactly one matching unencrypted PEM block"},
      {"-----BEGIN CERTIFICATE-----\n \n-----END CERTIFICATE-----", "CERTIFICATE", "error:empty PEM body"},
      {"-----BEGIN CERTIFICATE-----\naGVsbG8\n-----END CERTIFICATE-----", "CERTIFICATE",
       "error:invalid padded PEM base64"},
      {block + block, "CERTIFICATE", "error:invalid padded PEM base64"},
      {"-----BEGIN PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\naGVsbG8=\n-----END PRIVATE KEY-----", "PRIVATE KEY",
       "error:invalid padded PEM base64"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input.substr(0, 40));
    EXPECT_EQ(outcome(row.input, row.label), row.expected);
  }
}

TEST(SigningMaterial, TheLargestInputPassesTheSizeCheck) {
  EXPECT_EQ(outcome(std::string(1'048'576, '0')).substr(0, 8), "der:0000");
}

}  // namespace
}  // namespace kavlo::sig
