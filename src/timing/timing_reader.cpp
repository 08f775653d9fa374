// p:timing: its time-node list and its build list, with the retained source.
#include "base/propagate.h"
#include "timing/read_support.h"
#include "timing/readers.h"

namespace kavlo::timing {

// Works from the start tag alone, so nothing inside the element is read here. The name is kept
// without its prefix: p:bldP is stored as bldP, which tells callers the kind of entry. A value
// that one of the parsers rejects fails the whole entry.
TimingResult<BuildParagraph> read_build_paragraph(const xml::Event& tag) {
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(tag));
  BuildParagraph entry;
  entry.element = std::string(xml::local_name_after_last_colon(tag.name));
  auto get = [&](std::string_view name) { return lookup_attribute(attributes, name); };
  KAVLO_TRY_ASSIGN(entry.shape_id, parse_optional_u32_attribute(get("spid"), "spid"));
  KAVLO_TRY_ASSIGN(entry.group_id, parse_optional_u32_attribute(get("grpId"), "grpId"));
  if (auto build = get("build")) entry.build = std::string(*build);
  KAVLO_TRY_ASSIGN(entry.build_level, parse_optional_u32_attribute(get("bldLvl"), "bldLvl"));
  KAVLO_TRY_ASSIGN(entry.reverse, parse_optional_bool_attribute(get("rev"), "rev"));
  if (auto advance = get("advAuto")) {
    KAVLO_TRY_ASSIGN(entry.advance_after, parse_timing_duration(advance));
  }
  KAVLO_TRY_ASSIGN(entry.animate_background, parse_optional_bool_attribute(get("animBg"), "animBg"));
  KAVLO_TRY_ASSIGN(entry.auto_update_background,
                   parse_optional_bool_attribute(get("autoUpdateAnimBg"), "autoUpdateAnimBg"));
  KAVLO_TRY_ASSIGN(entry.ui_expand, parse_optional_bool_attribute(get("uiExpand"), "uiExpand"));
  return entry;
}

namespace {

// Every child in the presentation namespace becomes an entry, in document order and whatever its
// local name. Children in other namespaces are skipped.
TimingResult<std::vector<BuildParagraph>> read_build_list(std::string_view text, const xml::NamespaceFrame& scope) {
  ElementText element(text, scope);
  KAVLO_TRY(element.root("p:bldLst"));
  std::vector<BuildParagraph> out;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    KAVLO_TRY_ASSIGN(BuildParagraph entry, read_build_paragraph(child->tag));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Accepts at most one tnLst and one bldLst, in that order. An empty one still counts as seen,
// though its list keeps its default. The duplicate test runs first, so tnLst, bldLst, tnLst is
// reported as a duplicate, not as out of order.
TimingResult<SlideTiming> read_timing(std::string_view source, const xml::NamespaceFrame& parent_scope) {
  SlideTiming timing;
  ElementText element(source, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("p:timing"));
  KAVLO_TRY(expect_presentation_element(*root, "timing"));
  const bool root_empty = root->is_empty();
  bool have_list = false;
  bool have_builds = false;
  if (!root_empty) {
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
      if (child == nullptr) break;
      if (!in_presentation_ml(*child)) continue;
      if (child->local == "tnLst") {
        if (have_list) return std::unexpected(duplicate_error("tnLst"));
        if (have_builds) return std::unexpected(out_of_order_error("tnLst"));
        have_list = true;
        if (!child->is_empty()) {
          KAVLO_TRY_ASSIGN(const std::string_view list, element.child_text());
          KAVLO_TRY_ASSIGN(timing.time_nodes, read_time_node(list, element.root_scope(), "tnLst"));
        }
      } else if (child->local == "bldLst") {
        if (have_builds) return std::unexpected(duplicate_error("bldLst"));
        have_builds = true;
        if (!child->is_empty()) {
          KAVLO_TRY_ASSIGN(const std::string_view builds, element.child_text());
          KAVLO_TRY_ASSIGN(timing.build_list, read_build_list(builds, element.root_scope()));
        }
      }
    }
    // A null child ends the loop both at the closing tag and when the text runs out; ended() tells
    // the two apart.
    if (element.ended()) return std::unexpected(TimingError::missing_element("closing p:timing"));
  }
  // The text is kept verbatim together with the outer bindings, because prefixes used in it may be
  // declared outside it.
  timing.source = std::string(source);
  timing.namespaces = pml::capture_namespace_scope(parent_scope);
  return timing;
}

// Parses in a frame built from the bindings, then stores the caller's bindings in place of the
// captured ones.
TimingResult<SlideTiming> read_timing(std::string_view source, const pml::NamespaceBindings& parent_bindings) {
  auto timing = read_timing(source, xml::build_namespace_map(parent_bindings));
  if (timing) timing->namespaces = parent_bindings;
  return timing;
}

}  // namespace kavlo::timing
