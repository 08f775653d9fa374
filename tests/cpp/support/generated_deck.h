// Decks generated from the default template, shared by the C++ tests and the
// benchmarks: slide parts whose shape trees the caller writes, added to the
// template's package with their relationships, content types and entries in
// the presentation's slide list.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/default_template.h"
#include "opc/package_io.h"

namespace kavlo::test_support {

inline const std::string kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The namespace declarations of a slide part's root (a, r and p), with the
// space before them.
inline const std::string kSlideNamespaces =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRelationshipsNamespace +
    "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// A shape tree: the group's non-visual properties, `group_properties`, then
// `children`.
inline std::string shape_tree(const std::string& children, std::string_view group_properties = "<p:grpSpPr/>") {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>" +
         std::string(group_properties) + children + "</p:spTree>";
}

// Whether a slide part opens with the XML declaration an office application
// writes.
enum class Declaration { Written, Omitted };

// A slide part around the shape tree `tree`, mapping the master's colours.
inline std::string slide_part(const std::string& tree, Declaration declaration = Declaration::Written) {
  const std::string head =
      declaration == Declaration::Written ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" : "";
  return head + "<p:sld" + kSlideNamespaces + "><p:cSld>" + tree +
         "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// The template's package with one slide per entry of `slide_parts` (each a
// whole slide part, on the template's second layout), slide ids 256, 257, ...,
// written out as an archive. Aborts when the template cannot be read or the
// package written.
inline std::string deck_bytes(const std::vector<std::string>& slide_parts) {
  auto package = opc::read_package_from_slice(engine::default_template_bytes());
  if (!package) std::abort();
  std::string list = "<p:sldIdLst>";
  opc::RelationshipSet& main_rels = package->relationship_set_entry("/ppt/presentation.xml");
  for (std::size_t n = 1; n <= slide_parts.size(); ++n) {
    const std::string name = "/ppt/slides/slide" + std::to_string(n) + ".xml";
    package->set_part_bytes(name, slide_parts[n - 1]);
    package->content_types.set_content_type_override(
        name, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
    opc::RelationshipSet rels = opc::RelationshipSet::fresh();
    opc::add_relationship(rels, kRelationshipsNamespace + "/slideLayout", "../slideLayouts/slideLayout2.xml");
    package->set_relationship_set(name, std::move(rels));
    const std::string rid = opc::add_relationship(main_rels, kRelationshipsNamespace + "/slide", name.substr(5));
    list += "<p:sldId id=\"" + std::to_string(255 + n) + "\" r:id=\"" + rid + "\"/>";
  }
  list += "</p:sldIdLst>";
  std::string presentation(package->part_bytes("/ppt/presentation.xml")->view());
  if (!slide_parts.empty()) presentation.replace(presentation.find("<p:sldIdLst/>"), 13, list);
  package->set_part_bytes("/ppt/presentation.xml", presentation);
  auto zip = opc::write_package_zip(*package);
  if (!zip) std::abort();
  return *zip;
}

}  // namespace kavlo::test_support
