// Fuzz target for the semantic HTML and Markdown export: the input is an
// option byte (format, notes, hidden slides, inline images) and the children
// of the one slide's shape tree, placed in the default template with a
// picture, a web link and a jump to the slide beside it (rId9, rId8, rId7).
// A deck that opens must export or fail with an error; its text is valid
// UTF-8 without the characters no HTML document may carry, and an HTML
// export keeps its shell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "engine/document/default_template.h"
#include "engine/document/load.h"
#include "export/semantic_export.h"
#include "opc/package_io.h"

namespace semantic_export_fuzz {

const std::string kNamespaces =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A 1 x 1 greyscale PNG.
const std::string_view kPng{
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00"
    "\x00\x00\x00\x3A\x7E\x9B\x55\x00\x00\x00\x0A\x49\x44\x41\x54\x78\xDA\x63\x60\x00\x00\x00\x02\x00\x01"
    "\xE5\x27\xDE\xFC\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    67};

std::string deck_with(std::string_view children) {
  auto package = kavlo::opc::read_package_from_slice(kavlo::engine::default_template_bytes());
  if (!package) __builtin_trap();
  const std::string slide = "/ppt/slides/slide1.xml";
  package->set_part_bytes(slide, "<p:sld" + kNamespaces +
                                     "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                                     "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
                                     std::string(children) + "</p:spTree></p:cSld></p:sld>");
  package->content_types.set_content_type_override(
      slide, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
  package->set_part_bytes("/ppt/media/image1.png", std::string(kPng));
  kavlo::opc::RelationshipSet rels = kavlo::opc::RelationshipSet::fresh();
  kavlo::opc::put_relationship(rels, "rId1", kRelationships + "slideLayout", "../slideLayouts/slideLayout2.xml");
  kavlo::opc::put_relationship(rels, "rId7", kRelationships + "slide", "slide1.xml");
  kavlo::opc::put_relationship(rels, "rId9", kRelationships + "image", "../media/image1.png");
  kavlo::opc::add_external_relationship(rels, kRelationships + "hyperlink", "https://example.com/a b");
  package->set_relationship_set(slide, std::move(rels));
  kavlo::opc::RelationshipSet& main = package->relationship_set_entry("/ppt/presentation.xml");
  const std::string rid = kavlo::opc::add_relationship(main, kRelationships + "slide", "slides/slide1.xml");
  std::string presentation(package->part_bytes("/ppt/presentation.xml")->view());
  const std::size_t at = presentation.find("<p:sldIdLst/>");
  if (at == std::string::npos) __builtin_trap();
  presentation.replace(at, 13, "<p:sldIdLst><p:sldId id=\"256\" r:id=\"" + rid + "\"/></p:sldIdLst>");
  package->set_part_bytes("/ppt/presentation.xml", presentation);
  auto zip = kavlo::opc::write_package_zip(*package);
  // The writer refuses a slide holding a character XML cannot carry: no deck.
  if (!zip) return {};
  return *zip;
}

bool forbidden(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

}  // namespace semantic_export_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace semantic_export_fuzz;
  if (size == 0 || size > 65536) return 0;
  const std::uint8_t flags = data[0];
  auto document = kavlo::engine::open_package_bytes(
      deck_with(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
  if (!document) return 0;
  kavlo::semantic::SemanticExportOptions options;
  options.format = flags & 1 ? kavlo::semantic::ExportFormat::Markdown : kavlo::semantic::ExportFormat::Html;
  options.include_notes = flags & 2;
  options.skip_hidden = flags & 4;
  options.inline_images = !(flags & 8);
  auto exported = kavlo::semantic::export_semantic_document(*document, options);
  if (!exported) return 0;
  const std::string& text = exported->text;
  if (!kavlo::base::is_valid_utf8(text) || forbidden(text)) __builtin_trap();
  if (options.format == kavlo::semantic::ExportFormat::Html &&
      (!text.starts_with("<!DOCTYPE html>\n") || !text.ends_with("</body></html>\n")))
    __builtin_trap();
  if (options.inline_images && !exported->assets.empty()) __builtin_trap();
  return 0;
}
