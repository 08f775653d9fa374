// Fuzz target for the list style reader and writer: the first byte picks
// the bindings in scope; the rest is the list-style element. The one-pass and
// the general reading agree; what reads must write and read again; from the
// second write on the bytes stay the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/paragraph_pass.h"
#include "xml/helpers.h"

namespace {

using namespace kavlo::dml::text;

Bindings scope_for(std::uint8_t selector) {
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
  switch (selector % 3) {
    case 0: return Bindings{};
    case 1: return Bindings(std::vector<NamespaceBinding>{{"a", a}, {"p", p}});
    default: return Bindings(std::vector<NamespaceBinding>{{"a", "urn:other"}, {"x", a}, {"p", p}});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Bindings scope = scope_for(data[0]);
  auto style = read_list_style_element(text, scope);
  // Levels read in one pass give what the general readers give.
  auto general = read_list_style_general(text, open_text_body_context(scope));
  if (style.has_value() != general.has_value()) __builtin_trap();
  if (style ? !(*style == *general) : format_text_error(style.error()) != format_text_error(general.error()))
    __builtin_trap();
  if (!style) return 0;
  std::string name = "p:" + std::string(kavlo::xml::local_name_of(style->element_name));
  if (name == "p:lstStyle") name = "a:lstStyle";
  std::string first;
  if (!write_list_style(first, *style, name)) return 0;
  // A root written under another name than it was read with may rely on a
  // binding from outside that the next read declares on it: after that one
  // round the bytes are a fixed point.
  auto again = read_list_style_element(first, scope);
  if (!again) __builtin_trap();
  std::string second;
  if (!write_list_style(second, *again, name)) __builtin_trap();
  auto third_model = read_list_style_element(second, scope);
  if (!third_model) __builtin_trap();
  std::string third;
  if (!write_list_style(third, *third_model, name) || third != second) __builtin_trap();
  return 0;
}
