// Fuzz target for the namespace completion of element XML: a completed
// fragment reads as XML, declares the a, p and r prefixes on its root, keeps
// every byte after the root tag, and completing it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/elements/element_xml.h"
#include "xml/reader.h"

namespace en = kavlo::engine;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

// Whether the tag declares `name` (white space may stand before the "=").
bool declares(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    std::size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
    if (i < tag.size() && tag[i] == '=') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto completed = en::complete_root_namespaces(input);
  if (!completed) return 0;
  kavlo::xml::Reader reader(*completed);
  auto root = reader.next();
  CHECK(root.has_value() && root->is_element());
  for (std::string_view name : {"xmlns:a", "xmlns:p", "xmlns:r"}) CHECK(declares(root->raw, name));
  CHECK(input.ends_with(std::string_view(*completed).substr(root->end)));
  auto again = en::complete_root_namespaces(*completed);
  CHECK(again.has_value() && *again == *completed);
  return 0;
}
