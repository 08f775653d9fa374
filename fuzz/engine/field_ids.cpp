// Fuzz target for the text-field id scan: the input is one XML part of a
// package. New ids have the generated form, never repeat an id the part
// holds or one handed out before, and once written into the part they are
// found by the next scan. A part whose name does not end in ".xml" is not
// scanned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/field_ids.h"
#include "opc/package.h"

namespace en = kavlo::engine;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

bool generated_form(std::string_view id) {
  constexpr std::string_view prefix = "{8C1E7A2B-5F3D-4B6E-9A40-";
  if (id.size() != prefix.size() + 13 || !id.starts_with(prefix) || !id.ends_with('}')) return false;
  for (char c : id.substr(prefix.size(), 12))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  kavlo::opc::Package package;
  package.set_part_bytes("/ppt/slides/slide1.xml", input);
  package.set_part_bytes("/ppt/media/image1.bin", input);
  en::FieldIdAllocator allocator = en::collect_field_ids(package);

  std::vector<std::string> ids;
  std::string with_ids = input;
  for (int i = 0; i < 4; ++i) {
    std::string id = en::new_field_id(allocator);
    CHECK(generated_form(id));
    CHECK(input.find(id) == std::string::npos);
    for (const std::string& earlier : ids) CHECK(earlier != id);
    with_ids += "<a:fld id=\"" + id + "\"/>";
    ids.push_back(std::move(id));
  }

  kavlo::opc::Package again;
  again.set_part_bytes("/ppt/slides/slide1.XML", with_ids);
  en::FieldIdAllocator rescanned = en::collect_field_ids(again);
  for (int i = 0; i < 4; ++i) {
    const std::string id = en::new_field_id(rescanned);
    CHECK(with_ids.find(id) == std::string::npos);
  }

  kavlo::opc::Package unscanned;
  unscanned.set_part_bytes("/ppt/media/image1.bin", with_ids);
  CHECK(en::collect_field_ids(unscanned).used.empty());
  return 0;
}
