/*
 * Builds the inline text of a paragraph as a returned string; state.out is not touched, and the
 * state changes only by gaining diagnostics. export_runs walks the items in order, and append_item
 * merges a run's emphasis, resolves its link, escapes the text through append_text and wraps it
 * from the inside out: text, emphasis, link. In Markdown, breaks stay plain newlines until the
 * end, when one pass makes them hard breaks.
 */
#include "export/runs.h"

#include <optional>
#include <string>
#include <variant>

#include "base/ascii.h"
#include "base/debug_text.h"
#include "engine/document/resolve.h"
#include "engine/slides/header_footer.h"
#include "export/escape.h"
#include "export/names.h"
#include "export/text_levels.h"
#include "opc/names.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::semantic {

namespace {

// Works on UTF-8 bytes. Other bytes from 0x80 up pass, so accented letters are accepted.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      // The second byte decides: C2 85 (U+0085) is a control character, C2 A0 (the no-break space)
      // is not.
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

bool is_safe_destination(std::string_view target) {
  if (has_control_character(target)) return false;
  for (std::string_view scheme : kSafeLinkSchemes)
    if (target.size() >= scheme.size() && base::ascii_iequals(target.substr(0, scheme.size()), scheme)) return true;
  return false;
}

// The destination of a click hyperlink, or none with the diagnostic that
// says why.
std::optional<std::string> hyperlink_destination(ExportState& state, std::size_t slide_index,
                                                 std::string_view relationship_id, std::string_view location) {
  // Ids are resolved among the relationships of this slide's part, so slide_index must name an
  // existing slide whenever a run carries a link.
  const std::string& part = state.document.slides[slide_index].part_name;
  const opc::RelationshipSet* set = state.document.package.relationship_set(part);
  const opc::Relationship* relationship = set ? opc::find_relationship_by_id(set->relationships, relationship_id) : nullptr;
  if (!relationship) {
    state.diagnose(location, "missing hyperlink relationship");
    return std::nullopt;
  }
  // Type and mode must agree: a hyperlink has to be external and a slide link internal. Any other
  // pairing ends at the last diagnostic.
  const bool external = opc::is_external_target_mode(*relationship);
  const std::string_view type = relationship->type;
  if (type == opc::kHyperlinkRelationshipType && external) {
    if (!is_safe_destination(relationship->target)) {
      state.diagnose(location, "unsafe hyperlink destination omitted: " + base::debug_quoted(relationship->target));
      return std::nullopt;
    }
    return relationship->target;
  }
  if (type == pml::rel::kSlide && !external) {
    const std::optional<std::size_t> target = engine::slide_reached_by(state.document, part, *relationship);
    if (!target) {
      state.diagnose(location, "internal hyperlink has no source slide target");
      return std::nullopt;
    }
    // Hidden slides stay valid link targets unless the options skip them.
    if (state.options.skip_hidden && state.document.slides[*target].slide->show_slide == false) {
      state.diagnose(location, "internal hyperlink target omitted by hidden-slide filtering");
      return std::nullopt;
    }
    // The anchor uses the 1-based position, so index 2 gives "#slide-3", whatever number the slide
    // itself displays.
    return "#slide-" + std::to_string(*target + 1);
  }
  state.diagnose(location, "foreign hyperlink relationship omitted");
  return std::nullopt;
}

// Three cases: plain HTML; HTML structure inside a Markdown export, where text is escaped for
// Markdown but breaks are "<br />", since a newline would split the table row; and plain Markdown,
// whose newlines export_runs converts later.
void append_text(ExportState& state, std::string& out, std::string_view text) {
  if (!state.markdown_text) {
    out += replace_line_breaks(escape_html_text(text), "<br />");
  } else if (state.html()) {
    out += replace_line_breaks(escape_markdown_text(text, /*keep_bars=*/true), "<br />");
  } else {
    out += replace_line_breaks(escape_markdown_text(text), "\n");
  }
}

// One run or field: its text with its emphasis and its link.
void append_item(ExportState& state, std::string& fragment, std::size_t slide_index, std::string_view text,
                 const dml::text::RunPropertiesBox& properties, RunFlags flags, std::string_view location) {
  std::optional<std::string> destination;
  if (properties) {
    // flags is a copy, so what one run overrides does not leak into the next.
    merge_run_flags(flags, *properties);
    const auto& link = properties->rare->click_hyperlink;
    if (link && link->relationship_id)
      destination = hyperlink_destination(state, slide_index, *link->relationship_id, location);
  }
  std::string inner;
  append_text(state, inner, text);
  // The order fixes the nesting. Bold italic superscript text becomes
  // <strong><em><sup>text</sup></em></strong>, each end tag being put in front of the earlier
  // ones. Markdown gets the same elements, as it allows inline HTML.
  const std::string_view elements[] = {flags.bold ? "strong" : "", flags.italic ? "em" : "",
                                       flags.underline ? "u" : "", flags.strike ? "s" : "",
                                       flags.baseline > 0 ? "sup" : flags.baseline < 0 ? "sub" : ""};
  std::string open;
  std::string close;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    open += "<" + std::string(element) + ">";
    close.insert(0, "</" + std::string(element) + ">");
  }
  std::string item = open + inner + close;
  if (destination) {
    const std::string encoded = encode_link_destination(*destination);
    if (state.html()) {
      fragment += "<a href=\"" + escape_html_text(encoded) + "\">" + item + "</a>";
    } else {
      // Markdown decodes character references inside destinations, so a literal "&copy;" in an
      // address would turn into another character if its "&" were left as it is.
      fragment += "[" + item + "](<" + replace_char(encoded, '&', "&amp;") + ">)";
    }
    return;
  }
  fragment += item;
}

}  // namespace

std::string export_runs(ExportState& state, std::size_t slide_index, const dml::text::TextRunItems& items,
                        RunFlags flags, std::string_view location) {
  std::string fragment;
  for (const dml::text::TextRunItem& item : items) {
    if (std::holds_alternative<dml::text::TextLineBreak>(item)) {
      fragment += state.html() ? "<br />" : "\n";
    } else if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
      append_item(state, fragment, slide_index, run->text.text, run->run_properties, flags, location);
    } else if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
      const dml::text::TextField& f = **field;
      // The number is computed and the stored text ignored: with a first slide number of 5, the
      // slide at index 2 shows 7.
      if (f.field_type == "slidenum" && slide_index < state.document.slides.size()) {
        // The slide's own number, as the slide shows it.
        const std::string number = std::to_string(engine::first_slide_number_of(state.document) + slide_index);
        append_item(state, fragment, slide_index, number, f.run_properties, flags, location);
        continue;
      }
      // Other fields keep the text saved with them, which may be out of date, hence the
      // diagnostic. A field with no stored text gives an empty string.
      state.diagnose(location, "field exported as stored text without recalculation");
      append_item(state, fragment, slide_index, f.text ? std::string_view(f.text->text) : std::string_view(),
                  f.run_properties, flags, location);
    }
  }
  // HTML breaks are already elements by now. In Markdown the two spaces of a hard break go in
  // after the line edges are protected, so they are not taken for spaces of the text: "a",
  // newline, "b" gains two spaces after "a".
  if (state.html()) return fragment;
  // Markdown: the line edges kept, every break a hard line break.
  return replace_char(protect_markdown_line_edges(fragment), '\n', "  \n");
}

}  // namespace kavlo::semantic
