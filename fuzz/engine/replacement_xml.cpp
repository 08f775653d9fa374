// Fuzz target for the gate on replacement element XML: any text is judged
// without a crash against each root kind, and text it accepts reads as XML
// through to its end and lists its relationship references.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "dml/names.h"
#include "engine/elements/replacement_refs.h"
#include "engine/elements/replacement_xml.h"
#include "xml/reader.h"

namespace sh = kavlo::engine::shapes;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view p = kavlo::dml::kPresentationMlNamespace;
  constexpr std::string_view a = kavlo::dml::kDrawingMlNamespace;
  const std::pair<std::string_view, std::string_view> roots[] = {
      {p, "sld"}, {p, "sp"}, {p, "grpSp"}, {p, "txBody"}, {a, "tbl"}, {a, "tc"}, {a, "p"}, {a, "r"}};
  bool accepted = false;
  for (const auto& [ns, local] : roots) accepted = sh::validate_replacement_xml(input, ns, local).has_value() || accepted;
  if (!accepted) return 0;
  kavlo::xml::Reader reader(input);
  for (;;) {
    auto event = reader.next();
    CHECK(event.has_value());
    if (event->kind == kavlo::xml::EventKind::Eof) break;
  }
  CHECK(sh::collect_relationship_uses(input).has_value());
  return 0;
}
