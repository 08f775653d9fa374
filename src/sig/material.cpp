/*
 * Turns a caller's key or certificate into DER bytes. Input that does not start with five hyphens
 * after any leading whitespace is passed through as it stands; a PEM block is checked for its
 * label, stripped of whitespace and decoded from Base64.
 */
#include "sig/material.h"

#include "base/limits.h"
#include "sig/crypto.h"

namespace kavlo::sig {

namespace {

constexpr bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::expected<std::string, std::string> decode_signing_material(std::string_view input, std::string_view label) {
  if (input.empty() || input.size() > base::kMaxSigningMaterialBytes)
    return std::unexpected("signing material must contain between 1 byte and 1 MiB");
  std::size_t first = 0;
  while (first < input.size() && ascii_space(input[first])) ++first;
  if (first == input.size()) return std::string(input);
  std::size_t last = input.size();
  while (last > first && ascii_space(input[last - 1])) --last;
  const std::string_view content = input.substr(first, last - first);
  // DER may begin or end with bytes that equal whitespace, so the untrimmed input is returned
  // here, not `content`.
  if (content.size() < 5 || !content.starts_with("-----")) return std::string(input);

  for (char c : input)
    if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected("PEM framing must be ASCII");
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  // The length test keeps the two markers from overlapping, so the subtraction below cannot wrap.
  if (content.size() < begin.size() + end.size() || !content.starts_with(begin) || !content.ends_with(end))
    return std::unexpected("expected exactly one matching unencrypted PEM block");
  const std::string_view inner = content.substr(begin.size(), content.size() - begin.size() - end.size());
  std::string body;
  for (char c : inner)
    if (!ascii_space(c)) body += c;
  if (body.empty()) return std::unexpected("empty PEM body");
  auto der = base64_decode(body);
  if (!der) return std::unexpected("invalid padded PEM base64");
  return std::move(*der);
}

}  // namespace kavlo::sig
