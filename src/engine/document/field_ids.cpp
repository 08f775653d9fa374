/*
 * Reads and hands out the numeric counters inside generated field ids. A scan over each eligible
 * part's bytes turns matching ids into integers, which fill an allocator's `used` set. Drawing an
 * id then searches upward from `next` past that set, so collecting has to come before drawing.
 */
#include "engine/document/field_ids.h"

#include <string_view>

namespace kavlo::engine {

namespace {

constexpr std::string_view kPrefix = "{8C1E7A2B-5F3D-4B6E-9A40-";
constexpr std::size_t kDigits = 12;
// One past the largest counter: twelve digits of four bits each hold values below 2^48.
constexpr std::uint64_t kLimit = std::uint64_t{1} << (4 * kDigits);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool holds_field_ids(std::string_view part_name, const base::SharedBytes& payload) {
  if (part_name.size() < 4 || payload.is_deferred()) return false;
  const std::string_view tail = part_name.substr(part_name.size() - 4);
  // Setting bit 0x20 folds ASCII capitals, so ".XML" passes like ".xml".
  return tail[0] == '.' && (tail[1] | 0x20) == 'x' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'l';
}

std::vector<std::uint64_t> scan_field_ids(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
    const std::size_t digits_at = at + kPrefix.size();
    // The size test comes first because it keeps the read of the closing brace inside the text.
    if (digits_at + kDigits >= text.size() || text[digits_at + kDigits] != '}') continue;
    std::uint64_t value = 0;
    bool ok = true;
    for (std::size_t i = 0; i < kDigits && ok; ++i) {
      const int v = hex_value(text[digits_at + i]);
      ok = v >= 0;
      value = value * 16 + static_cast<std::uint64_t>(v < 0 ? 0 : v);
    }
    if (ok) out.push_back(value);
  }
  return out;
}

FieldIdAllocator collect_field_ids(const opc::Package& package) {
  FieldIdAllocator out;
  package.parts.for_each([&](const opc::PartMap::Entry& e) {
    if (!holds_field_ids(e.key, e.value)) return;
    const std::vector<std::uint64_t> counters = scan_field_ids(e.value.view());
    out.used.insert(counters.begin(), counters.end());
  });
  return out;
}

std::string new_field_id(FieldIdAllocator& allocator) {
  while (allocator.used.contains(allocator.next)) allocator.next = allocator.next + 1 < kLimit ? allocator.next + 1 : 1;
  const std::uint64_t value = allocator.next;
  allocator.used.insert(value);
  std::string out(kPrefix);
  constexpr char kHex[] = "0123456789ABCDEF";
  // Highest digit first, zero padded: 31 ends in "00000000001F".
  for (std::size_t i = kDigits; i-- > 0;) out.push_back(kHex[(value >> (4 * i)) & 0xF]);
  out.push_back('}');
  return out;
}

}  // namespace kavlo::engine
