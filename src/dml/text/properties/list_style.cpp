#include "dml/text/properties/list_style.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "dml/text/paragraph_pass.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

constexpr std::string_view kLevelNames[10] = {"a:defPPr",  "a:lvl1pPr", "a:lvl2pPr", "a:lvl3pPr", "a:lvl4pPr",
                                              "a:lvl5pPr", "a:lvl6pPr", "a:lvl7pPr", "a:lvl8pPr", "a:lvl9pPr"};

TextResult<void> check_list_style_namespace(const xml::Event& tag) {
  auto own = resolve_start_tag_namespaces(tag, Bindings{});
  KAVLO_TRY(own);
  std::string_view local = xml::local_name_of(tag.name);
  if (local != "lstStyle") {
    auto uri = lookup_binding(*own, xml::prefix_of(tag.name));
    if (uri && *uri == kPresentationMlNamespace) return {};
  }
  return check_text_element_namespace(tag);
}

// None, a level 1..9, or UnexpectedElement for lvl0pPr and multi-digit names.
TextResult<std::size_t> parse_list_level_name(std::string_view local) {
  if (local.size() < 3 || !local.starts_with("lvl") || !local.ends_with("pPr") || local == "lvlpPr") return 0;
  if (local.size() < 6) return 0;
  std::string_view digits = local.substr(3, local.size() - 6);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  if (digits.size() == 1 && digits[0] >= '1') return static_cast<std::size_t>(digits[0] - '0');
  return std::unexpected(unexpected_element(local));
}

TextResult<ListStyle> new_list_style(const xml::Event& tag) {
  ListStyle style;
  auto kept = collect_untyped_attributes(tag, {});
  KAVLO_TRY(kept);
  style.retained_attributes = std::move(*kept);
  KAVLO_TRY(tokenize_start_tag_attributes(tag));
  auto name = element_name_of(tag);
  KAVLO_TRY(name);
  style.element_name = std::move(*name);
  return style;
}

TextResult<ListStyle> read_style(std::string_view text, const ElementScope& parent, bool one_pass,
                                 const std::shared_ptr<const std::string>* input_bytes = nullptr);

}  // namespace

bool is_list_style_name(std::string_view qualified_name) {
  std::string_view local = xml::local_name_of(qualified_name);
  return local == "lstStyle" || local == "defaultTextStyle" || local == "titleStyle" || local == "bodyStyle" ||
         local == "otherStyle" || local == "notesStyle";
}

TextResult<ListStyle> read_list_style(std::string_view text, const ElementScope& parent,
                                      const std::shared_ptr<const std::string>* input_bytes) {
  // Most bodies carry a bare <a:lstStyle/>: no attribute, no level, and no
  // declaration needed when written on its own (an element under a does not
  // declare a for itself), whatever is in force around it.
  if (text == "<a:lstStyle/>") {
    ListStyle style;
    style.element_name = "a:lstStyle";
    style.namespace_declarations = parent.source_bindings;
    return style;
  }
  // A style read from text in no shared buffer is read from one shared copy
  // of it, which its records view their sources in: one copy of the whole
  // instead of one of each source and start tag.
  std::shared_ptr<const std::string> copy;
  std::string_view input = text;
  if (input_bytes == nullptr || *input_bytes == nullptr) {
    copy = std::make_shared<const std::string>(text);
    input_bytes = &copy;
    input = *copy;
  }
  // Refusals come from the general readers, whatever the path (as for bodies).
  auto style = read_style(input, parent, true, input_bytes);
  if (!style || !is_utf8_text(text)) return read_style(text, parent, false);
  return style;
}

TextResult<ListStyle> read_list_style_general(std::string_view text, const ElementScope& parent) {
  return read_style(text, parent, false);
}

namespace {

// Reads the children of a list style after its root: the levels, with the
// pass where it has one, and the children kept as they are.
struct LevelReader {
  xml::Reader& reader;
  ListStyle& style;
  const ElementScope& scope;
  std::optional<ParagraphPass>& pass;
  const bool noted;
  std::uint64_t& used;
  std::size_t slot = 0;
  std::optional<xml::Reader> at_level = {};  // where a level the pass gives up on starts

  TextResult<void> read(const xml::Event& e) {
    // A child named under a in ASCII that declares nothing: with the pass, a
    // is DrawingML main (or strict DrawingML, whose children are kept as
    // they are: classified as no DrawingML child), so classifying it and
    // checking its namespace come down to the check of its attributes.
    const bool plain = pass && e.name.size() > 2 && e.name[0] == 'a' && e.name[1] == ':' && is_ascii_text(e.name) &&
                       e.attribute_area().find("xmlns") == std::string_view::npos;
    TextResult<std::string_view> child = std::string_view{};
    if (plain) {
      KAVLO_TRY(check_tag_attributes(e));
      if (pass->reads_levels()) child = e.name.substr(2);
    } else {
      child = classify_drawingml_child(e, scope);
    }
    KAVLO_TRY(child);
    std::size_t level = 0;
    bool is_level = *child == "defPPr";
    if (!is_level) {
      auto n = parse_list_level_name(*child);
      KAVLO_TRY(n);
      level = *n;
      is_level = level != 0;
    }
    if (is_level && !plain)
      KAVLO_TRY(check_list_style_namespace(e));
    if (is_level && pass && pass->reads_levels() && !style.levels[level]) {
      // One saved cursor serves every level (see read_body_children).
      if (at_level) *at_level = reader;
      else at_level.emplace(reader);
      if (auto pp = read_paragraph_properties_in_pass(reader, e, *pass, used)) {
        style.levels[level] = std::move(pp);
        slot = std::max(slot, level + 1);
        return {};
      }
      reader = *at_level;
    }
    auto bytes = capture_child(reader, e);
    KAVLO_TRY(bytes);
    if (noted && !pass->note_prefixes(*bytes, used)) return std::unexpected(pass_refusal());
    if (!is_level) {
      slot = *child == "extLst" ? 10 : slot;
      style.retained_children.push_back({std::string(*bytes), slot});
      return {};
    }
    if (style.levels[level]) return std::unexpected(duplicate_text_element_error(*child));
    auto pp = read_paragraph_properties(*bytes, scope);
    KAVLO_TRY(pp);
    style.levels[level] = std::move(*pp);
    slot = std::max(slot, level + 1);
    return {};
  }
};

TextResult<ListStyle> read_style(std::string_view text, const ElementScope& parent, bool one_pass,
                                 const std::shared_ptr<const std::string>* input_bytes) {
  xml::Reader reader(text);
  auto root = first_element(reader, "DrawingML list style");
  KAVLO_TRY(root);
  if (!is_list_style_name(root->name)) return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_list_style_namespace(*root));
  auto style = new_list_style(*root);
  if (!style) return style;
  auto scope = read_element_attributes(*root, parent);
  KAVLO_TRY(scope);
  // Levels in the common shape are read in one pass over `reader`; without
  // the pass every level is copied out and read on its own.
  std::optional<ParagraphPass> pass;
  // An empty style has no levels to gain from the pass; the general reading
  // also decides what follows its root, exactly as it does for any style.
  if (one_pass && root->kind != xml::EventKind::EmptyTag) {
    pass = ParagraphPass::for_scope(*scope);
    // A presentation style whose a is strict DrawingML keeps its children
    // under a as they are; the pass only notes their prefixes.
    if (!pass && xml::prefix_of(root->name) != "a") pass = ParagraphPass::for_strict_scope(*scope);
    if (pass) pass->view_input_in(input_bytes);
  }
  std::optional<CaptureExtentScope> extents;
  if (!pass) extents.emplace(text);
  style->namespace_declarations = scope->source_bindings;
  // With the pass, the declarations the root needs come from the prefixes
  // noted on the way through the style (as for bodies); at a name beyond
  // ASCII the pass gives up and the general reading decides.
  const bool noted = pass && !parent.source_bindings.empty();
  std::uint64_t used = 0;
  AttributeTokens root_tokens;
  if (noted) {
    auto tokens = tokenize_start_tag_attributes(*root, input_bytes);
    KAVLO_TRY(tokens);
    root_tokens = std::move(*tokens);
    if (!pass->note_prefixes(root->raw, used)) return std::unexpected(pass_refusal());
  } else {
    auto whole = rest_from_root(reader, *root);
    KAVLO_TRY(whole);
    auto texts = collect_standalone_attribute_texts(*root, parent, *whole);
    KAVLO_TRY(texts);
    style->standalone_attribute_texts = std::move(*texts);
  }
  if (root->kind == xml::EventKind::EmptyTag) {
    if (noted) style->standalone_attribute_texts = pass->root_attribute_texts(*root, root_tokens, used);
    return style;
  }
  scope->fixed_prefix_check = true;
  std::string_view local = xml::local_name_of(root->name);
  LevelReader levels{reader, *style, *scope, pass, noted, used};
  auto on_element = [&](const xml::Event& e) { return levels.read(e); };
  auto on_other = [&](const xml::Event& e) {
    if (is_node_fragment(e)) style->retained_children.push_back({std::string(e.raw), levels.slot});
  };
  KAVLO_TRY(read_text_children(reader, local, on_element, on_other));
  if (noted) {
    style->standalone_attribute_texts = pass->root_attribute_texts(*root, root_tokens, used);
    // The general reading tokenizes everything after the root before reading
    // the levels: markup that does not tokenize after the root is refused on
    // this path too.
    xml::ElementCursor walk = text_cursor(reader);
    for (;;) {
      auto e = next_event(walk);
      KAVLO_TRY(e);
      if (e->kind == xml::EventKind::Eof) break;
    }
  }
  return style;
}

}  // namespace

TextResult<ListStyle> read_list_style_element(std::string_view text, const Bindings& declarations) {
  return read_list_style(text, open_text_body_context(declarations));
}

TextResult<void> write_list_style(std::string& out, const ListStyle& style, std::string_view element_name,
                                  WriteContext context) {
  auto planned = plan_text_root_namespaces(element_name, style.element_name, style.standalone_attribute_texts);
  KAVLO_TRY(planned);
  std::string& content = planned->content;
  std::string end_name = content.substr(0, planned->name_length);
  if (style.standalone_attribute_texts.empty())
    for (const AttributePair& a : style.retained_attributes) add_attribute(content, a.first, a.second);
  bool empty = std::none_of(style.levels.begin(), style.levels.end(), [](const auto& l) { return l.has_value(); }) &&
               style.retained_children.empty();
  if (empty) {
    out.push_back('<');
    out.append(content);
    out.append("/>");
    return {};
  }
  auto own = planned_tag_declarations(*planned);
  KAVLO_TRY(own);
  SlotWriter slots(style.retained_children, end_name, 10);
  if (auto ok = slots.check(); !ok) return ok;
  OutputGuard guard(out);
  out.push_back('<');
  out.append(content);
  out.push_back('>');
  for (std::size_t k = 0; k < 10; ++k) {
    slots.write(out, k);
    if (!style.levels[k]) continue;
    if (auto ok = write_rebound(
            out, *own, [&](std::string& s) { return write_paragraph_properties(s, *style.levels[k], kLevelNames[k], context); });
        !ok)
      return ok;
  }
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, end_name);
  guard.commit();
  return {};
}

TextResult<std::string> write_list_style_xml(const ListStyle& style) {
  std::string out;
  KAVLO_TRY(write_list_style(out, style, "a:lstStyle"));
  return out;
}

}  // namespace kavlo::dml::text
