// Fuzz target for the typed shape tree: any bytes given as a part's
// p:spTree either read or fail with an error; a tree that reads writes back
// to text that reads again and writes the same bytes, and reads once more
// to an equal tree. The
// same bytes read as one standalone shape-tree child must not crash either.
// The input with its attribute values quoted the other way, which means the
// same, reads to a tree that writes the same text (quotes folded), or fails
// with the same error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "general_twin.h"

namespace {

const kavlo::pml::NamespaceBindings kScope = {
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};

// The error's message with the reader's offset, when it has one.
std::string error_text(const kavlo::xml::PartXmlError& e) {
  std::string text = kavlo_fuzz::quotes_folded(e.message());
  if (const auto* reader = e.reader_error()) text += " @" + std::to_string(reader->offset);
  return text;
}

void same_as_twin(std::string_view text) {
  using namespace kavlo::pml;
  const std::string twin = kavlo_fuzz::general_twin(text);
  if (twin == text) return;
  auto plain = read_group_record(text, kScope, ShapeTreeRootKind::SpTree);
  auto general = read_group_record(twin, kScope, ShapeTreeRootKind::SpTree);
  if (plain.has_value() != general.has_value()) __builtin_trap();
  if (!plain) {
    if (error_text(plain.error()) != error_text(general.error())) __builtin_trap();
    return;
  }
  auto a = shape_tree_to_xml(*plain);
  auto b = shape_tree_to_xml(*general);
  if (a.has_value() != b.has_value()) __builtin_trap();
  if (a && kavlo_fuzz::quotes_folded(*a) != kavlo_fuzz::quotes_folded(*b)) __builtin_trap();
}

// The same for the input with a space before the ">" of its end tags: the
// outcome agrees but for that spacing and offsets.
void same_as_spaced_twin(std::string_view text) {
  using namespace kavlo::pml;
  const std::string twin = kavlo_fuzz::spaced_end_tags(text);
  if (twin.size() == text.size()) return;
  auto plain = read_group_record(text, kScope, ShapeTreeRootKind::SpTree);
  auto general = read_group_record(twin, kScope, ShapeTreeRootKind::SpTree);
  if (plain.has_value() != general.has_value()) __builtin_trap();
  if (!plain) {
    if (kavlo_fuzz::without_offsets(plain.error().message()) != kavlo_fuzz::without_offsets(general.error().message()))
      __builtin_trap();
    return;
  }
  auto a = shape_tree_to_xml(*plain);
  auto b = shape_tree_to_xml(*general);
  if (a.has_value() != b.has_value()) __builtin_trap();
  if (a && kavlo_fuzz::without_offsets(*a) != kavlo_fuzz::without_offsets(*b)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::pml;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_shape_fragment_root(text, kScope);
  same_as_twin(text);
  same_as_spaced_twin(text);
  auto tree = read_group_record(text, kScope, ShapeTreeRootKind::SpTree);
  if (!tree) return 0;
  auto written = shape_tree_to_xml(*tree);
  if (!written) return 0;  // only a tree nested too deep, which cannot be read
  auto again = read_group_record(*written, {}, ShapeTreeRootKind::SpTree);
  if (!again) __builtin_trap();
  // Text bodies come out in the text writers' form (a run text with edge
  // white space gains xml:space, for one), so the first writing may differ
  // from the input; from then on tree and bytes stay the same.
  auto rewritten = shape_tree_to_xml(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  auto third = read_group_record(*rewritten, {}, ShapeTreeRootKind::SpTree);
  if (!third || !(*third == *again)) __builtin_trap();
  return 0;
}
