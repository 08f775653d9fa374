#include "dml/geometry/presets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "dml/geometry/preset_data.h"
#include "dml/geometry/read_support.h"
#include "xml/namespace.h"
#include "xml/retained.h"

namespace kavlo::dml::geometry {

GeometryResult<std::vector<std::pair<GuideOperand, GuideOperand>>> read_connection_sites(std::string_view text);

namespace {

using Err = DrawingGeometryError;

template <class Word>
Word load(const char* p) {
  Word word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (std::size_t k = 0; k < sizeof word; ++k) word |= static_cast<Word>(static_cast<unsigned char>(p[k])) << (8 * k);
  }
  return word;
}

// The 1 to 7 bytes at `p` as a zero-padded little-endian word, read with at
// most two loads: overlapping loads OR the same bytes into the same places.
[[gnu::always_inline]] inline std::uint64_t short_word(const char* p, std::size_t n) {
  if (n >= 4) {
    const std::uint64_t low = load<std::uint32_t>(p);
    const std::uint64_t high = load<std::uint32_t>(p + n - 4);
    return low | (high << (8 * (n - 4)));
  }
  const std::uint64_t first = static_cast<unsigned char>(p[0]);
  const std::uint64_t middle = static_cast<unsigned char>(p[n >> 1]);
  const std::uint64_t last = static_cast<unsigned char>(p[n - 1]);
  return first | (middle << (8 * (n >> 1))) | (last << (8 * (n - 1)));
}

// Word `w` (0 to 3) of the name zero-padded to 32 bytes. A partial word of a
// name of eight bytes or more is its last eight bytes shifted down.
[[gnu::always_inline]] inline std::uint64_t name_word(std::string_view name, std::size_t w) {
  const std::size_t size = name.size();
  const std::size_t begin = 8 * w;
  if (begin + 8 <= size) return load<std::uint64_t>(name.data() + begin);
  if (begin >= size) return 0;
  if (size < 8) return short_word(name.data(), size);
  return load<std::uint64_t>(name.data() + size - 8) >> (8 * (8 - (size - begin)));
}

// The generator's hash: four fixed rounds over the padded words.
std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  h = (h ^ word) * kMul;
  return h ^ (h >> 32);
}

constexpr std::size_t kNotFound = SIZE_MAX;

// Index of the entry named exactly `name`, or kNotFound. Every name, known or
// not, takes the same steps: its first 32 bytes are loaded as four words held
// in registers, hashed in four rounds, and one entry is compared, with no
// branch on the bytes themselves.
std::size_t find_entry(std::string_view name) {
  const auto& t = preset_data::table();
  const std::size_t length = name.size();
  const std::string_view head = name.substr(0, 32);
  const std::uint64_t w0 = name_word(head, 0), w1 = name_word(head, 1), w2 = name_word(head, 2),
                      w3 = name_word(head, 3);
  std::uint64_t h = t.seed ^ (static_cast<std::uint64_t>(length) * 0x9E3779B97F4A7C15ull);
  h = mix(mix(mix(mix(h, w0), w1), w2), w3);
  const std::size_t slot = static_cast<std::size_t>((h ^ (h >> 29)) & (t.slot_count - 1));
  const unsigned char index = t.slots[slot];
  // An empty slot is compared against an entry no name matches, so known
  // and unknown names do the same work.
  static constexpr preset_data::PresetEntry kNoEntry{"", SIZE_MAX, {~0ull, ~0ull, ~0ull, ~0ull}, 0, 0};
  const auto& entry = index == 0 ? kNoEntry : t.entries[index - 1];
  const std::uint64_t differ =
      (entry.words[0] ^ w0) | (entry.words[1] ^ w1) | (entry.words[2] ^ w2) | (entry.words[3] ^ w3);
  return entry.name_length == length && differ == 0 ? std::size_t{index} - 1 : kNotFound;
}

std::string_view entry_text(std::size_t index) {
  const auto& t = preset_data::table();
  return {t.texts + t.entries[index].offset, t.entries[index].length};
}

struct CacheSlot {
  std::once_flag once;
  std::unique_ptr<GeometryResult<PresetDefinition>> value;
};

CacheSlot* cache_slots() {
  static CacheSlot* slots = new CacheSlot[preset_data::table().entry_count];
  return slots;
}

GeometryResult<PresetDefinition> parse_definition(std::string_view text) {
  auto geometry = read_custom_geometry(text);
  if (!geometry) return std::unexpected(geometry.error());
  auto sites = read_connection_sites(text);
  if (!sites) return std::unexpected(sites.error());
  return PresetDefinition{std::move(*geometry), std::move(*sites)};
}

}  // namespace

std::optional<std::string_view> preset_geometry_xml(std::string_view name) {
  const std::size_t index = find_entry(name);
  if (index == kNotFound) return std::nullopt;
  return entry_text(index);
}

GeometryResult<PresetGeometry> new_preset_geometry(std::string_view name) {
  if (find_entry(name) == kNotFound) return std::unexpected(Err::make(Err::Kind::UnknownPresetGeometry, std::string(name)));
  PresetGeometry geometry;
  geometry.prst = std::string(name);
  geometry.avLst = GuideList{};
  return geometry;
}

GeometryResult<const PresetDefinition*> preset_definition(std::string_view name) {
  const std::size_t index = find_entry(name);
  if (index == kNotFound) return std::unexpected(Err::make(Err::Kind::UnknownPresetGeometry, std::string(name)));
  CacheSlot& slot = cache_slots()[index];
  std::call_once(slot.once, [&] {
    slot.value = std::make_unique<GeometryResult<PresetDefinition>>(parse_definition(entry_text(index)));
  });
  if (!*slot.value) return std::unexpected(slot.value->error());
  return &**slot.value;
}

std::size_t preset_count() { return preset_data::table().entry_count; }

std::string_view preset_name(std::size_t index) { return preset_data::table().entries[index].name; }

}  // namespace kavlo::dml::geometry
