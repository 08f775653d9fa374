// The layout of the generated preset geometry table (tools/gen/gen_preset_table.py
// writes its one definition into the build tree).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavlo::dml::geometry::preset_data {

struct PresetEntry {
  const char* name;
  std::size_t name_length;
  std::uint64_t words[4];  // the name zero-padded to 32 bytes, little-endian words
  std::size_t offset;  // of the definition text in `texts`
  std::size_t length;
};

struct PresetTableData {
  const char* texts;
  std::size_t texts_size;
  const PresetEntry* entries;
  std::size_t entry_count;
  // Open-addressed slots: 0 empty, else entry index + 1; no two names share one.
  const unsigned char* slots;
  std::size_t slot_count;  // a power of two
  std::uint64_t seed;
};

const PresetTableData& table();

}  // namespace kavlo::dml::geometry::preset_data
