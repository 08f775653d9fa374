// Fuzz target for the DrawingML text body reader and writer. The first byte
// picks the root name the reader expects and the bindings in scope around
// the body; the rest is the body. The one-pass and the general reading agree;
// what reads must write, the written body must read again, and writing that
// gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/paragraph_pass.h"
#include "dml/text/text_body.h"

namespace {

using namespace kavlo::dml::text;

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

Bindings scope_for(std::uint8_t selector) {
  switch (selector % 4) {
    case 0: return Bindings{};
    case 1: return Bindings(std::vector<NamespaceBinding>{{"a", kA}, {"r", kR}, {"p", kP}});
    case 2: return Bindings(std::vector<NamespaceBinding>{{"a", "urn:other"}, {"x", kA}, {"", kA}});
    default: {
      std::vector<NamespaceBinding> many{{"a", kA}, {"r", kR}};
      for (int i = 0; i < 40; ++i) many.push_back({"n" + std::to_string(i), "urn:" + std::to_string(i)});
      return Bindings(std::move(many));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kRoots[] = {"txBody", "txPr", "t"};
  static constexpr std::string_view kWriteNames[] = {"p:txBody", "a:txBody", "c:txPr", "dgm:t"};
  std::uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Bindings scope = scope_for(selector);
  std::string_view root = kRoots[(selector >> 2) % 3];
  auto body = read_text_body(text, root, scope);
  // Paragraphs read in one pass give what the general readers give.
  auto general = read_text_body_general(text, root, open_text_body_context(scope));
  if (body.has_value() != general.has_value()) __builtin_trap();
  if (body ? !(*body == *general) : format_text_error(body.error()) != format_text_error(general.error()))
    __builtin_trap();
  if (!body) return 0;
  std::string_view name = kWriteNames[(selector >> 4) % 4];
  std::string first = "unchanged";
  auto written = write_text_body_fragment(first, *body, name);
  if (!written) {
    if (first != "unchanged") __builtin_trap();  // a failed write leaves the output alone
    return 0;
  }
  first.erase(0, 9);
  std::string_view local = name.substr(name.find(':') + 1);
  // A root written under another name than it was read with may rely on a
  // binding from outside that the next read declares on it: after that one
  // round the bytes are a fixed point.
  auto again = read_text_body(first, local, scope);
  if (!again) __builtin_trap();
  std::string second;
  if (!write_text_body_fragment(second, *again, name)) __builtin_trap();
  auto third_model = read_text_body(second, local, scope);
  if (!third_model) __builtin_trap();
  std::string third;
  if (!write_text_body_fragment(third, *third_model, name) || third != second) __builtin_trap();
  return 0;
}
