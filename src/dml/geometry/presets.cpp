#include "dml/geometry/presets.h"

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
constexpr std::size_t kMinName = 3, kMaxName = 26;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ seed;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Index of the entry named exactly `name`, if any.
std::optional<std::size_t> find_entry(std::string_view name) {
  if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
  const auto& t = preset_data::table();
  std::uint64_t h = fnv1a(name, t.seed);
  std::size_t slot = static_cast<std::size_t>((h ^ (h >> 29)) & (t.slot_count - 1));
  unsigned char index = t.slots[slot];
  if (index == 0) return std::nullopt;
  const char* candidate = t.entries[index - 1].name;
  if (std::strlen(candidate) != name.size() || std::memcmp(candidate, name.data(), name.size()) != 0) {
    return std::nullopt;
  }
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
