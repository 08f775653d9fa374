/*
 * Sets or clears one flag element nested three levels deep by taking the text apart level by level
 * and joining it again from the inside out. Each level splits its text into child pieces, derives
 * the namespace scope from the parent's scope, and looks for the one piece that continues the
 * path. The caller's string is assigned only after the last step that can fail, so an early error
 * return leaves it as it was.
 */
#include "dml/decorative.h"

#include <optional>
#include <utility>
#include <vector>

#include "dml/names.h"
#include "xml/retained.h"
#include "base/propagate.h"

namespace kavlo::dml {

using namespace xml;

namespace {

// Written with the flag already set, so the builders here serve only setting; clearing a missing
// flag returns before one of them is called.
std::string new_decorative_element() {
  std::string out = "<adec:decorative xmlns:adec=\"";
  out += kDecorativeNamespace;
  out += "\" val=\"1\"/>";
  return out;
}

std::string new_decorative_extension() {
  std::string out = "<a:ext xmlns:a=\"";
  out += kDrawingMlNamespace;
  out += "\" uri=\"";
  out += kDecorativeExtensionUri;
  out += "\">";
  out += new_decorative_element();
  out += "</a:ext>";
  return out;
}

std::string new_extension_list() {
  std::string out = "<a:extLst xmlns:a=\"";
  out += kDrawingMlNamespace;
  out += "\">";
  out += new_decorative_extension();
  out += "</a:extLst>";
  return out;
}

// The index of the one piece that `matches` accepts, absent when none does,
// InvalidValue `duplicate` when two do.
template <class Match>
XmlResult<std::optional<std::size_t>> find_single(const std::vector<std::string>& pieces, Match matches,
                                                  const char* duplicate) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    XmlResult<bool> hit = matches(pieces[i]);
    KAVLO_TRY(hit);
    if (!*hit) continue;
    // The scan goes on after the first hit so that a second one is noticed: hits at 0 and 2 fail
    // at 2 rather than editing piece 0.
    if (found) return std::unexpected(PartXmlError::invalid_value(duplicate));
    found = i;
  }
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decorative flag

XmlResult<void> set_decorative_flag(std::string& cnvpr_text, bool flag, const NamespaceFrame& frame) {
  // Split before opening the scope so that text without an element reports
  // the missing element rather than a missing scope.
  auto cnvpr = split_element_text(cnvpr_text);
  KAVLO_TRY(cnvpr);
  auto cnvpr_frame = fragment_scope(frame, cnvpr_text);
  KAVLO_TRY(cnvpr_frame);

  auto list_at = find_single(
      cnvpr->children,
      [&](std::string_view piece) { return fragment_is_element(piece, *cnvpr_frame, kDrawingMlNamespace, "extLst"); },
      "duplicate DrawingML accessibility extension list");
  KAVLO_TRY(list_at);
  if (!*list_at) {
    // Nothing to clear, and the text is not rejoined, so it stays byte for byte the same.
    if (!flag) return {};
    cnvpr->children.push_back(new_extension_list());
    cnvpr_text = join_element_text(*cnvpr);
    return {};
  }

  std::string& list_text = cnvpr->children[**list_at];
  auto list = split_element_text(list_text);
  KAVLO_TRY(list);
  auto list_frame = fragment_scope(*cnvpr_frame, list_text);
  KAVLO_TRY(list_frame);

  auto ext_at = find_single(
      list->children,
      [&](std::string_view piece) -> XmlResult<bool> {
        auto is_ext = fragment_is_element(piece, *list_frame, kDrawingMlNamespace, "ext");
        if (!is_ext || !*is_ext) return is_ext;
        auto uri = scan_start_tag_attributes(piece, "uri");
        KAVLO_TRY(uri);
        // An a:ext without a uri is no match rather than an error, and the comparison is exact,
        // case included.
        return *uri && **uri == kDecorativeExtensionUri;
      },
      "duplicate decorative extension URI");
  KAVLO_TRY(ext_at);

  if (!*ext_at) {
    if (!flag) return {};
    list->children.push_back(new_decorative_extension());
  } else {
    std::string& ext_text = list->children[**ext_at];
    auto ext = split_element_text(ext_text);
    KAVLO_TRY(ext);
    auto ext_frame = fragment_scope(*list_frame, ext_text);
    KAVLO_TRY(ext_frame);

    auto flag_at = find_single(
        ext->children,
        [&](std::string_view piece) {
          return fragment_is_element(piece, *ext_frame, kDecorativeNamespace, "decorative");
        },
        "duplicate qualified decorative flag");
    KAVLO_TRY(flag_at);
    if (!*flag_at) {
      if (!flag) return {};
      ext->children.push_back(new_decorative_element());
    } else {
      auto set = set_start_tag_attribute(ext->children[**flag_at], "val", flag ? "1" : "0");
      if (!set) return set;
    }
    ext_text = join_element_text(*ext);
  }
  // list_text refers to a piece inside cnvpr and ext_text to one inside list, so each join must
  // follow the join of the level below; otherwise the outer text would be built from the old
  // piece.
  list_text = join_element_text(*list);
  cnvpr_text = join_element_text(*cnvpr);
  return {};
}

}  // namespace kavlo::dml
