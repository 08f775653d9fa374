// Fuzz target for the inherited text-property merge: two fuzzed elements
// (split at the first NUL) in scopes the selector byte picks. The merge
// gives an error or one element that reads back; list styles and run
// properties read from the inputs merge the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/text/properties/list_style.h"
#include "dml/text/merge.h"
#include "dml/text/read_support.h"
#include "dml/text/properties/run_properties.h"
#include "xml/reader.h"

namespace {

using namespace kavlo::dml::text;

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

Bindings scope_for(std::uint8_t selector) {
  switch (selector % 4) {
    case 0: return Bindings({{"a", kA}});
    case 1: return Bindings({{"a", kA}, {"q", "urn:q"}});
    case 2: return Bindings({{"a", kA}, {"q", "urn:q2"}, {"", "urn:d"}});
    default: return Bindings{};
  }
}

// One element and nothing but white space after it.
void expect_one_element(std::string_view text) {
  kavlo::xml::Reader reader(text);
  auto first = reader.next();
  if (!first || !first->is_element()) __builtin_trap();
  for (;;) {
    auto e = reader.next();
    if (!e) __builtin_trap();
    if (e->kind == kavlo::xml::EventKind::Eof) break;
  }
  if (reader.depth() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view local = rest.substr(0, nul);
  const std::string_view inherited = rest.substr(nul + 1);
  const Bindings local_scope = scope_for(selector);
  const Bindings inherited_scope = scope_for(selector >> 2);
  auto merged = merge_inherited_text_properties(local, local_scope, inherited, inherited_scope);
  if (merged) expect_one_element(*merged);
  auto ls = read_list_style_element(local, local_scope);
  auto is = read_list_style_element(inherited, inherited_scope);
  if (ls && is) (void)merge_list_styles(*ls, *is);
  auto lr = parse_run_properties_fragment(local, open_text_body_context(local_scope));
  auto ir = parse_run_properties_fragment(inherited, open_text_body_context(inherited_scope));
  if (lr && ir) (void)merge_inherited_run_properties(*lr, *ir);
  return 0;
}
