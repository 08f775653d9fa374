// The non-visual block shared by p:sp and p:pic (p:nvSpPr, p:nvPicPr):
// p:cNvPr, the kind's own element and p:nvPr, in that order and each once.
// Unmodelled children are kept as fragments placed by how many of the three
// came before them. The tag has just been read; the reader is left after
// its end tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pml/shape_tree/read/shape_reading.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

// What tells one kind's block from another's: the outer and middle local
// names, the middle element's source field, whether r is among the fixed
// prefixes (p, a and mc always are), and the message of a missing end tag.
template <class NonVisual>
struct NonVisualForm {
  std::string_view outer;
  std::string_view middle;
  SharedText NonVisual::*middle_source;
  bool r_fixed;
  std::string_view closing;  // "closing p:{outer}"
};

template <class NonVisual>
XmlResult<NonVisual> read_nonvisual(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                    const Source& source, const NonVisualForm<NonVisual>& form) {
  // The texts of the refusals, built only for one.
  auto outer = [&] { return "p:" + std::string(form.outer); };
  auto three = [&] { return "p:cNvPr, p:" + std::string(form.middle) + ", and p:nvPr"; };
  if (tag.kind == xml::EventKind::EmptyTag) return std::unexpected(missing(outer() + " requires " + three()));
  NonVisual nv;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  nv.attributes = std::move(*attributes);
  std::uint32_t position = 0;
  auto ok = for_each_child(reader, form.closing, [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    const bool modelled =
        name.in(kPml) && (name.local == "cNvPr" || name.local == form.middle || name.local == "nvPr");
    if (!modelled) {
      return keep_fragment(reader, child, source, nv.fragments, position);
    }
    auto fixed = form.r_fixed ? check_fixed_prefix(*frame, {"p", "a", "r", "mc"})
                              : check_fixed_prefix(*frame, {"p", "a", "mc"});
    if (!fixed) return fixed;
    const std::uint32_t wanted = name.local == "cNvPr" ? 0 : name.local == form.middle ? 1 : 2;
    if (position != wanted) return std::unexpected(invalid(outer() + " children must be " + three() + " in order"));
    if (wanted == 0) {
      auto shape_name = name_attribute_value(child);
      KAVLO_TRY(shape_name);
      nv.name = std::move(*shape_name);
    }
    if (wanted == 2) {
      auto app = read_app_properties(reader, child, *frame, source);
      KAVLO_TRY(app);
      nv.app_properties = std::move(*app);
    } else {
      auto text = capture(reader, child, source);
      KAVLO_TRY(text);
      (wanted == 0 ? nv.c_nv_pr_source : nv.*form.middle_source) = std::move(*text);
    }
    position = wanted + 1;
    return {};
  });
  KAVLO_TRY(ok);
  if (position < 3) return std::unexpected(missing("p:nvPr"));
  return nv;
}

}  // namespace kavlo::pml::shape_detail
