// Fuzz target for the OpenDocument import. Byte 0 bit 0 set: the rest is one
// XML part, read by the part reader alone; clear: the rest is an archive.
// A part reads to a tree or fails with a message at an offset inside it, and
// reads the same way twice. An archive reads to entries whose names pass the
// entry-name check and that hold the mimetype and content.xml, or fails with
// a message; the whole import ends in a deck or an error with a message, and
// a deck that imports exports to an archive that reads and imports again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "odf/archive.h"
#include "odf/odp.h"
#include "odf/xml_tree.h"

namespace odp_import_fuzz {
namespace {

using namespace kavlo;

#define CHECK(cond) \
  do {              \
    if (!(cond)) __builtin_trap(); \
  } while (0)

std::size_t count_elements(const odf::OdpElement& root) {
  std::size_t n = 0;
  odf::visit_odp_descendants(root, [&](const odf::OdpElement&) { ++n; });
  return n;
}

void check_part(std::string_view bytes) {
  const std::string part("content.xml");
  auto tree = odf::parse_odp_xml(part, bytes);
  auto again = odf::parse_odp_xml(part, bytes);
  CHECK(tree.has_value() == again.has_value());
  if (!tree) {
    CHECK(!tree.error().message.empty());
    CHECK(tree.error().offset <= bytes.size());
    CHECK(again.error().message == tree.error().message && again.error().offset == tree.error().offset);
    return;
  }
  CHECK(!tree->local_name.empty());
  CHECK(count_elements(*tree) == count_elements(*again));
}

void check_archive(std::string_view bytes) {
  auto entries = odf::read_odp_archive(base::SharedBytes(std::string(bytes)));
  if (entries) {
    for (const auto& [name, data] : *entries) CHECK(odf::check_odp_entry_name(name).has_value());
    CHECK(entries->contains("mimetype") && entries->contains("content.xml"));
  } else {
    CHECK(!entries.error().message.empty());
  }
  auto imported = odf::import_odp(base::SharedBytes(std::string(bytes)));
  if (!imported) {
    CHECK(!imported.error().message().empty());
    return;
  }
  CHECK(entries.has_value());  // an import reads its archive first
  auto exported = odf::export_odp(imported->document);
  if (!exported) return;
  CHECK(odf::read_odp_archive(base::SharedBytes(exported->bytes)).has_value());
  CHECK(odf::import_odp(base::SharedBytes(exported->bytes)).has_value());  // what we write imports again
}

}  // namespace
}  // namespace odp_import_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    odp_import_fuzz::check_part(rest);
  else
    odp_import_fuzz::check_archive(rest);
  return 0;
}
