// p:pic: non-visual properties, the blip-fill choice, shape properties and
// the retained rest.
#include <utility>

#include "pml/shape_tree/read/shape_dml_reading.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "pml/shape_tree/shape_nonvisual.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

namespace {

constexpr std::string_view kPicOrder = "p:pic children are outside schema order or duplicated";

// The slice from a start tag through the position the reader stands at.
SharedText slice_to_here(const xml::Reader& reader, const xml::Event& tag, const Source& source) {
  // The tag's raw view must point into this reader's own input, since its start is subtracted from
  // a position in that input. Call this right after the element has been read through its end tag;
  // later the slice would take in following siblings.
  const char* first = tag.raw.data();
  const char* last = reader.input().data() + reader.position();
  return source.slice(std::string_view(first, static_cast<std::size_t>(last - first)));
}

constexpr NonVisualForm<PictureNonVisual> kPictureNonVisual{"nvPicPr", "cNvPicPr",
                                                            &PictureNonVisual::c_nv_pic_pr_source, true,
                                                            "closing p:nvPicPr"};

// Collects the relationship ids of one a:blip into `fill`. With r bound to the relationships
// namespace, r:embed="rId4" sets embed to rId4, while a bare embed="rId4" or a prefix bound
// elsewhere fails the whole picture. Attributes with other local names pass unchecked.
XmlResult<void> check_blip(const xml::Event& blip, const xml::NamespaceFrame& frame, PictureFill& fill) {
  auto all = xml::collect_attributes(blip);
  KAVLO_TRY(all);
  for (auto& [qname, value] : *all) {
    const std::string_view local = xml::local_name_of(qname);
    if (local != "embed" && local != "link") continue;
    auto ns = xml::resolve_prefix(frame, qname);
    // An attribute without a prefix is in no namespace, even where a default one is declared, so
    // the colon is tested as well as the resolved prefix.
    if (qname.find(':') == std::string::npos || !ns || *ns != kRel)
      return std::unexpected(invalid("a:blip " + qname + " must use the Office relationships namespace"));
    auto& slot = local == "embed" ? fill.embed : fill.link;
    if (!slot) slot = value;
  }
  return {};
}

// The fill with its typed model read from the element's text.
XmlResult<PictureFill> typed_blip_fill(PictureFill fill, const SharedText& text) {
  auto typed = read_blip_fill_text(text);
  KAVLO_TRY(typed);
  fill.fill = std::move(*typed);
  return fill;
}

// Works in two passes over the same bytes: the walk checks child names and picks up the blip's
// ids, then the element's whole text goes to the typed reader. The reader ends up past the
// element, which the final slice relies on.
XmlResult<PictureFill> read_blip_fill(xml::Reader& reader, const xml::Event& tag,
                                           const xml::NamespaceFrame& scope, const Source& source) {
  PictureFill fill;
  if (tag.kind == xml::EventKind::EmptyTag) return typed_blip_fill(std::move(fill), source.slice(tag.raw));
  bool blip_seen = false;
  auto ok = for_each_child(reader, "closing " + std::string(tag.name), [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    // These four local names are reserved: in any namespace but DrawingML they are refused.
    // Children with other names are passed over here and remain only in the text given to the
    // typed reader.
    if (name.local == "blip" || name.local == "srcRect" || name.local == "tile" || name.local == "stretch") {
      if (!name.in(kDml))
        return std::unexpected(invalid("p:blipFill " + std::string(name.local) + " must use the DrawingML namespace"));
      if (name.local == "blip" && !blip_seen) {
        blip_seen = true;
        if (auto checked = check_blip(child, *frame, fill); !checked) return checked;
      } else if (name.local == "blip") {
        // A further blip must still pass the namespace check, but its ids land in a throwaway.
        // With rId2 on the first blip and rId5 on the second, embed stays rId2.
        PictureFill ignored;
        if (auto checked = check_blip(child, *frame, ignored); !checked) return checked;
      }
    }
    return skip_element(reader, child);
  });
  KAVLO_TRY(ok);
  return typed_blip_fill(std::move(fill), slice_to_here(reader, tag, source));
}

// Whether one branch of a blip-fill choice offers a p:blipFill.
XmlResult<bool> alternate_content_has_blip_fill(std::string_view text, const xml::NamespaceFrame& outer) {
  xml::Reader reader(text);
  auto root = first_element(reader, "mc:AlternateContent");
  KAVLO_TRY(root);
  if (root->kind == xml::EventKind::EmptyTag) return false;
  auto scope = open_scope(outer, *root);
  KAVLO_TRY(scope);
  bool found = false;
  auto ok = for_each_child(reader, "closing mc:AlternateContent", [&](const xml::Event& branch) -> XmlResult<void> {
    auto frame = open_scope(*scope, branch);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, branch);
    // After a match the remaining branches are skipped unopened. An empty branch has no end tag
    // for the inner loop to stop at, so it is skipped too.
    if (found || branch.kind == xml::EventKind::EmptyTag || !name.in(kMc) ||
        (name.local != "Choice" && name.local != "Fallback"))
      return skip_element(reader, branch);
    return for_each_child(reader, "closing mc:" + std::string(name.local), [&](const xml::Event& child) -> XmlResult<void> {
      auto child_frame = open_scope(*frame, child);
      KAVLO_TRY(child_frame);
      if (element_name(*child_frame, child).is(kPml, "blipFill")) found = true;
      return skip_element(reader, child);
    });
  });
  KAVLO_TRY(ok);
  return found;
}

}  // namespace

XmlResult<Picture> read_picture(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                const SharedBindings& bindings, const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(missing(std::string(tag.name) + " requires p:nvPicPr, a blip-fill choice, and p:spPr"));
  if (!element_name(scope, tag).is(kPml, "pic"))
    return std::unexpected(invalid("unexpected PresentationML picture element: " + std::string(tag.name)));
  KAVLO_TRY(check_fixed_prefix(scope, {"p", "a", "r", "mc"}));
  Picture pic;
  // Counts progress through the schema order: 1 after p:nvPicPr, 2 after p:blipFill, 3 after
  // p:spPr, 4 after p:style, 5 after p:extLst. Retained fragments store it as their slot, which
  // records the modelled child they follow.
  std::uint32_t position = 0;
  bool have_nv = false, have_sp_pr = false, choice = false;
  auto ok = for_each_child(reader, "closing p:pic", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    auto keep = [&](std::uint32_t slot) -> XmlResult<void> {
      return keep_fragment(reader, child, source, pic.fragments, slot);
    };
    const bool typed = name.in(kPml) && (name.local == "nvPicPr" || name.local == "blipFill" || name.local == "spPr");
    if (typed)
      if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
    if (name.is(kPml, "nvPicPr")) {
      if (position != 0 || have_nv) return std::unexpected(invalid(std::string(kPicOrder)));
      auto nv = read_nonvisual(reader, child, *frame, source, kPictureNonVisual);
      KAVLO_TRY(nv);
      pic.non_visual = std::move(*nv);
      // Media references can only be among the retained p:nvPr children.
      if (!pic.non_visual.app_properties.fragments.empty()) {
        // The slice must be taken before the reader moves to the next child. It includes the
        // p:nvPicPr tag with its own declarations, so the scope passed is that of p:pic.
        auto media = read_picture_media(slice_to_here(reader, child, source).view(), scope);
        KAVLO_TRY(media);
        pic.non_visual.media = std::move(*media);
      }
      have_nv = true;
      position = 1;
      return {};
    }
    if (name.is(kPml, "blipFill")) {
      if (position != 1 || pic.blip_fill || choice) return std::unexpected(invalid(std::string(kPicOrder)));
      auto fill = read_blip_fill(reader, child, *frame, source);
      KAVLO_TRY(fill);
      pic.blip_fill = std::move(*fill);
      position = 2;
      return {};
    }
    if (name.is(kMc, "AlternateContent")) {
      if (position != 1 || pic.blip_fill || choice)
        return std::unexpected(invalid("p:pic blip-fill choice is duplicated or outside schema order"));
      if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
      auto text = capture(reader, child, source);
      KAVLO_TRY(text);
      auto has = alternate_content_has_blip_fill(text->view(), scope);
      KAVLO_TRY(has);
      if (!*has) return std::unexpected(invalid("p:pic alternate content does not contain a p:blipFill choice"));
      // The choice is kept whole as text in slot 1 and `blip_fill` stays empty. `position` stays 1
      // as well, so `choice` alone is what blocks a second fill.
      pic.fragments.push_back(ShapeFragment{std::move(*text), 1});
      choice = true;
      return {};
    }
    if (name.is(kPml, "spPr")) {
      if ((position != 1 && position != 2) || have_sp_pr) return std::unexpected(invalid(std::string(kPicOrder)));
      // Position 1 is let through above for the alternate-content case; this catches p:spPr
      // directly after p:nvPicPr with no fill between them.
      if (!pic.blip_fill && !choice) return std::unexpected(invalid("p:spPr must follow the p:pic blip-fill choice"));
      auto properties = read_shape_properties_child(reader, child, bindings, source);
      KAVLO_TRY(properties);
      pic.shape_properties = std::move(*properties);
      have_sp_pr = true;
      position = 3;
      return {};
    }
    if (name.is(kPml, "style")) {
      if (position != 3) return std::unexpected(invalid(std::string(kPicOrder)));
      position = 4;
      // The slot is the position before this child, not the new one: style goes in 3, and an
      // unknown element after it gets 4.
      return keep(3);
    }
    if (name.is(kPml, "extLst")) {
      if (position != 3 && position != 4) return std::unexpected(invalid(std::string(kPicOrder)));
      position = 5;
      // Slot 4 is used even when p:style is absent and the position jumps from 3 to 5.
      return keep(4);
    }
    return keep(position);
  });
  KAVLO_TRY(ok);
  if (!pic.blip_fill && !choice) return std::unexpected(missing("p:pic blip-fill choice"));
  if (!have_nv) return std::unexpected(missing("p:nvPicPr"));
  if (pic.non_visual.media) {
    auto& media = *pic.non_visual.media;
    // Has to wait until all children are read, because media is found in p:nvPicPr, ahead of the
    // fill. With embed rId3 and link rId7 the poster is rId3; a fill kept as alternate content
    // sets none here.
    if (pic.blip_fill) media.poster_relationship_id = pic.blip_fill->embed ? pic.blip_fill->embed : pic.blip_fill->link;
  }
  if (!have_sp_pr) return std::unexpected(missing("p:spPr"));
  auto root = collect_root_attributes(tag, {"p", "a", "r", "mc"}, *bindings);
  KAVLO_TRY(root);
  pic.root_attributes = std::move(*root);
  return pic;
}

}  // namespace kavlo::pml::shape_detail
