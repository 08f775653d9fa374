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

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, 8);
  } else {
    for (std::size_t k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  }
  return word;
}

// The name zero-padded to 32 bytes, as four little-endian words, read
// straight from the name: a partial last word is the name's last eight bytes
// shifted down, so no byte is read twice through memory.
std::array<std::uint64_t, 4> name_words(std::string_view name) {
  std::array<std::uint64_t, 4> words{};
  const std::size_t size = name.size();
  if (size < 8) {
    for (std::size_t k = 0; k < size; ++k) words[0] |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[k])) << (8 * k);
    return words;
  }
  for (std::size_t w = 0; w < 4; ++w) {
    const std::size_t begin = 8 * w;
    if (begin + 8 <= size) {
      words[w] = load_word(name.data() + begin);
    } else if (begin < size) {
      const std::size_t n = size - begin;
      words[w] = load_word(name.data() + size - 8) >> (8 * (8 - n));
    }
  }
  return words;
}

// The generator's hash: four fixed rounds over the padded words, so every
// lookup costs the same whatever the name.
std::uint64_t name_hash(const std::array<std::uint64_t, 4>& words, std::size_t length, std::uint64_t seed) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = seed ^ (static_cast<std::uint64_t>(length) * kMul);
  for (std::uint64_t word : words) {
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  }
  return h;
}

// Index of the entry named exactly `name`, if any.
// Every name, known or not, long or short, takes the same steps: its first
// 32 bytes are hashed and one entry is compared.
std::optional<std::size_t> find_entry(std::string_view name) {
  const auto& t = preset_data::table();
  const auto words = name_words(name.substr(0, 32));
  std::uint64_t h = name_hash(words, name.size(), t.seed);
  std::size_t slot = static_cast<std::size_t>((h ^ (h >> 29)) & (t.slot_count - 1));
  const unsigned char index = t.slots[slot];
  // An empty slot is compared against an entry no name matches, so known
  // and unknown names do the same work.
  static constexpr preset_data::PresetEntry kNoEntry{"", SIZE_MAX, {~0ull, ~0ull, ~0ull, ~0ull}, 0, 0};
  const auto& entry = index == 0 ? kNoEntry : t.entries[index - 1];
  const bool same = entry.name_length == name.size() && ((entry.words[0] ^ words[0]) | (entry.words[1] ^ words[1]) |
                                                         (entry.words[2] ^ words[2]) | (entry.words[3] ^ words[3])) == 0;
  if (!same) return std::nullopt;
  return index - 1;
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
  auto index = find_entry(name);
  if (!index) return std::nullopt;
  return entry_text(*index);
}

GeometryResult<PresetGeometry> new_preset_geometry(std::string_view name) {
  if (!find_entry(name)) return std::unexpected(Err::named(Err::Kind::UnknownPresetGeometry, std::string(name)));
  PresetGeometry geometry;
  geometry.prst = std::string(name);
  geometry.avLst = GuideList{};
  return geometry;
}

GeometryResult<const PresetDefinition*> preset_definition(std::string_view name) {
  auto index = find_entry(name);
  if (!index) return std::unexpected(Err::named(Err::Kind::UnknownPresetGeometry, std::string(name)));
  CacheSlot& slot = cache_slots()[*index];
  std::call_once(slot.once, [&] {
    slot.value = std::make_unique<GeometryResult<PresetDefinition>>(parse_definition(entry_text(*index)));
  });
  if (!*slot.value) return std::unexpected(slot.value->error());
  return &**slot.value;
}

std::size_t preset_count() { return preset_data::table().entry_count; }

std::string_view preset_name(std::size_t index) { return preset_data::table().entries[index].name; }

}  // namespace kavlo::dml::geometry
