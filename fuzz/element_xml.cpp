// Fuzz target for the namespace completion of element XML: a completed
// fragment reads as XML, declares the a, p and r prefixes on its root, keeps
// every byte after the root tag, and completing it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/element_xml.h"
#include "xml/reader.h"

namespace en = kavlo::engine;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto completed = en::complete_root_namespaces(input);
  if (!completed) return 0;
  kavlo::xml::Reader reader(*completed);
  auto root = reader.next();
  CHECK(root.has_value() && root->is_element());
  for (std::string_view prefix : {"xmlns:a=", "xmlns:p=", "xmlns:r="})
    CHECK(root->raw.find(prefix) != std::string_view::npos);
  CHECK(input.ends_with(std::string_view(*completed).substr(root->end)));
  auto again = en::complete_root_namespaces(*completed);
  CHECK(again.has_value() && *again == *completed);
  return 0;
}
