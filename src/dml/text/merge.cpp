// The XML merge of inherited text properties and its model-level callers.
#include "dml/text/merge.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/read_support.h"
#include "dml/text/properties/run_properties.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

using xml::kXmlNamespace;

TextError merge_failure(std::string_view attribute, std::string_view value) {
  return invalid_text_attribute("inherit text properties", attribute, value);
}

// One item of an owner's content, kept as bytes. The rank is its schema place, shared by
// alternatives; foreign elements, unknown names and text have rank 0 and ranked false.
// position_rank is the highest rank seen so far in the owner, so it never falls along the list and
// gives unranked items a place too: ln, a comment and latin carry 1, 1 and 7.
struct Child {
  bool ranked = false;
  std::size_t rank = 0;
  std::size_t position_rank = 0;
  std::string bytes;
  // Element children: the start tag between "<" and ">" or "/>", and where
  // it ends in `bytes`.
  bool element = false;
  bool self_closing = false;
  std::string tag_content;
  std::size_t tag_length = 0;
};

struct Owner {
  std::string tag_content;  // between "<" and ">" (or "/>")
  std::string name;
  std::string local;
  Bindings scope;
  AttributeTokens tokens;
  std::vector<Child> children;
};

bool is_run_properties_owner(std::string_view local) {
  return local == "rPr" || local == "defRPr" || local == "endParaRPr";
}

bool is_paragraph_properties_owner(std::string_view local) {
  if (local == "pPr" || local == "defPPr") return true;
  return local.size() == 7 && local.starts_with("lvl") && local[3] >= '1' && local[3] <= '9' &&
         local.substr(4) == "pPr";
}

// Alternatives of one choice share a rank, so a local noFill blocks an inherited solidFill: both
// are 2. The numbers also give the order of the children, which the insertion in merge_children
// relies on.
std::size_t run_child_rank(std::string_view c) {
  static constexpr std::pair<std::string_view, std::size_t> kRanks[] = {
      {"ln", 1},        {"noFill", 2},   {"solidFill", 2},      {"gradFill", 2},        {"blipFill", 2},
      {"pattFill", 2},  {"effectLst", 3}, {"effectDag", 3},     {"highlight", 4},       {"uLnTx", 5},
      {"uLn", 5},       {"uFillTx", 6},  {"uFill", 6},          {"latin", 7},           {"ea", 8},
      {"cs", 9},        {"sym", 10},     {"hlinkClick", 11},    {"hlinkMouseOver", 12}, {"rtl", 13},
      {"extLst", 14},
  };
  for (const auto& [name, rank] : kRanks)
    if (name == c) return rank;
  return 0;
}

std::size_t paragraph_child_rank(std::string_view c) {
  static constexpr std::pair<std::string_view, std::size_t> kRanks[] = {
      {"lnSpc", 1},    {"spcBef", 2}, {"spcAft", 3},    {"buClrTx", 4},  {"buClr", 4},     {"buSzTx", 5},
      {"buSzPct", 5},  {"buSzPts", 5}, {"buFontTx", 6}, {"buFont", 6},   {"buNone", 7},    {"buAutoNum", 7},
      {"buChar", 7},   {"buBlip", 7}, {"tabLst", 8},    {"defRPr", 9},   {"extLst", 10},
  };
  for (const auto& [name, rank] : kRanks)
    if (name == c) return rank;
  return 0;
}

// The rank of a DrawingML child under the owner, 0 when unranked.
std::size_t child_rank(std::string_view owner, std::string_view child) {
  // Children of an extension list stay unranked, so merge_children adds the inherited ones beside
  // the local ones instead of treating any as a replacement.
  if (child.empty() || owner == "extLst") return 0;
  if (is_run_properties_owner(owner)) return run_child_rank(child);
  if (is_paragraph_properties_owner(owner)) return paragraph_child_rank(child);
  if (child == "defPPr") return 1;
  // The digit is shifted by one because defPPr holds rank 1: lvl1pPr is 2, lvl9pPr is 10 and
  // extLst follows at 11.
  if (child.size() == 7 && child.starts_with("lvl") && child[3] >= '1' && child[3] <= '9' && child.substr(4) == "pPr")
    return static_cast<std::size_t>(child[3] - '0') + 1;
  if (child == "extLst") return 11;
  return 0;
}

// Names are compared as written, so a prefixed attribute never counts as a schema attribute. What
// falls outside the lists is opaque to the merge and held to the stricter rules in
// merge_attributes. List styles and extension lists have no schema attributes here.
bool is_schema_attribute(std::string_view owner, std::string_view name) {
  static constexpr std::string_view kRun[] = {"kumimoji", "lang",   "altLang", "sz",    "b",        "i",
                                              "u",        "strike", "kern",    "cap",   "spc",      "normalizeH",
                                              "baseline", "noProof", "dirty",  "err",   "smtClean", "smtId",
                                              "bmk"};
  static constexpr std::string_view kParagraph[] = {"marL",     "marR",      "lvl",        "indent",
                                                    "algn",     "defTabSz",  "rtl",        "eaLnBrk",
                                                    "fontAlgn", "latinLnBrk", "hangingPunct"};
  if (is_run_properties_owner(owner)) return std::find(std::begin(kRun), std::end(kRun), name) != std::end(kRun);
  if (is_paragraph_properties_owner(owner))
    return std::find(std::begin(kParagraph), std::end(kParagraph), name) != std::end(kParagraph);
  return false;
}

bool is_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

std::map<std::string, std::string> binding_map(const Bindings& bindings) {
  std::map<std::string, std::string> map;
  for (const NamespaceBinding& b : bindings.list()) map[b.prefix] = b.uri;
  return map;
}

std::string declaration_text(const NamespaceBinding& b) {
  std::string out = b.prefix.empty() ? std::string(" xmlns") : " xmlns:" + b.prefix;
  out += "=\"" + xml::escape_xml_special(b.uri) + "\"";
  return out;
}

std::string declaration_name(const NamespaceBinding& b) { return b.prefix.empty() ? "xmlns" : "xmlns:" + b.prefix; }

// The local name of a child's tag: up to white space, "/" or ">", after the first ":".
std::string_view tag_local_name(std::string_view bytes) {
  if (!bytes.empty() && bytes.front() == '<') bytes.remove_prefix(1);
  std::string_view name = bytes.substr(0, bytes.find_first_of(" \t\r\n/>"));
  if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

// For a start tag, copying the subtree moves the shared reader past the child's end, so the
// owner's loop continues with the next sibling. position_rank is carried across calls and only
// ever rises.
TextResult<Child> read_child(xml::Reader& reader, const xml::Event& tag, const Owner& owner,
                             std::size_t& position_rank) {
  Child child;
  auto local = classify_drawingml_child(tag, open_text_body_context(owner.scope));
  KAVLO_TRY(local);
  child.rank = child_rank(owner.local, *local);
  child.ranked = child.rank != 0;
  if (child.ranked) position_rank = std::max(position_rank, child.rank);
  child.position_rank = position_rank;
  child.element = true;
  child.self_closing = tag.kind == xml::EventKind::EmptyTag;
  child.tag_content = std::string(tag.content);
  child.tag_length = tag.raw.size();
  if (child.self_closing) {
    child.bytes = xml::write_empty_element(tag);
  } else {
    auto bytes = xml::copy_element_subtree(reader, tag);
    if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
    child.bytes = std::move(*bytes);
  }
  return child;
}

bool is_node_child(const xml::Event& e) {
  switch (e.kind) {
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Comment:
    case xml::EventKind::ProcessingInstruction:
    case xml::EventKind::EntityRef:
    case xml::EventKind::CharRef:
      return true;
    default:
      return false;
  }
}

// Splits the property element into start tag, attribute tokens and children. Text, comments and
// the like become unranked children, so they take part in the merge; nothing after the owner's end
// tag is looked at.
TextResult<Owner> read_owner(std::string_view text, const Bindings& context) {
  xml::Reader reader(text);
  xml::ElementCursor walk = text_cursor(reader);
  auto first = next_event(walk);
  KAVLO_TRY(first);
  if (!first->is_element()) return std::unexpected(merge_failure("root", "missing owner"));
  Owner owner;
  owner.tag_content = std::string(first->content);
  owner.name = std::string(first->name);
  owner.local = std::string(xml::local_name_of(first->name));
  auto scope = read_element_attributes(*first, open_text_body_context(context));
  KAVLO_TRY(scope);
  owner.scope = scope->source_bindings;
  auto tokens = tokenize_start_tag_attributes(*first);
  KAVLO_TRY(tokens);
  owner.tokens = std::move(*tokens);
  if (first->kind == xml::EventKind::EmptyTag) return owner;
  std::size_t position_rank = 0;
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof)
      return std::unexpected(missing_element("closing DrawingML inherited property owner"));
    if (e->kind == xml::EventKind::EndTag) return owner;
    if (e->is_element()) {
      auto child = read_child(reader, *e, owner, position_rank);
      KAVLO_TRY(child);
      owner.children.push_back(std::move(*child));
    } else if (is_node_child(*e)) {
      Child node;
      node.position_rank = position_rank;
      node.bytes = std::string(e->raw);
      owner.children.push_back(std::move(node));
    }
  }
}

struct ExpandedName {
  std::string uri;
  std::string local;
  bool operator==(const ExpandedName&) const = default;
};

// Resolves an attribute name to namespace and local part, so that r:id and rel:id match when both
// prefixes are bound alike. An unprefixed attribute belongs to no namespace even under a default
// declaration, and xml is bound without being declared.
TextResult<ExpandedName> expand_attribute(std::string_view name, const Bindings& scope) {
  const std::string_view prefix = xml::prefix_of(name);
  const std::string local(xml::local_name_of(name));
  if (prefix.empty()) return ExpandedName{{}, local};
  if (prefix == "xml") return ExpandedName{std::string(kXmlNamespace), local};
  const NamespaceBinding* bound = scope.find(prefix);
  if (bound == nullptr) return std::unexpected(merge_failure("namespace", "unbound attribute prefix"));
  return ExpandedName{bound->uri, local};
}

// Cuts the value out of a token and decodes it. For sz = "1800" the text after the equals sign is
// trimmed to the opening quote, and dropping one character at each end leaves 1800; the token
// therefore has to end with its closing quote.
TextResult<std::string> token_value(const AttributeToken& token) {
  const std::size_t eq = token.text.find('=');
  std::string_view rest = std::string_view(token.text).substr(eq + 1);
  while (!rest.empty() && rest.front() != '"' && rest.front() != '\'') rest.remove_prefix(1);
  if (rest.size() < 2) return std::unexpected(merge_failure("attribute", "missing source token"));
  auto value = xml::decode_attribute_value(rest.substr(1, rest.size() - 2), xml::ValueMode::Unescape);
  if (!value) return std::unexpected(reader_error(std::move(value.error())));
  return std::move(*value);
}

// Adds the declarations of the inherited owner's bindings that the local
// side lacks, once per prefix.
TextResult<void> add_inherited_bindings(const Owner& local, const Owner& inherited, std::string& added,
                                        std::vector<std::string>& declared) {
  for (const NamespaceBinding& b : inherited.scope.list()) {
    if (const NamespaceBinding* mine = local.scope.find(b.prefix)) {
      // One element cannot bind a prefix twice, so a prefix that means different things on the two
      // sides makes the merge fail instead of changing what local names mean.
      if (mine->uri != b.uri) return std::unexpected(merge_failure("namespace", "conflicting inherited root binding"));
      continue;
    }
    if (std::find(declared.begin(), declared.end(), b.prefix) != declared.end()) continue;
    // The list outlives this call: several opaque attributes of one owner may each ask for the
    // same bindings, and a repeated declaration would be ill-formed.
    declared.push_back(b.prefix);
    added += declaration_text(b);
  }
  return {};
}

// Returns only the text to append to the local start tag; the local attributes stay as written. A
// schema attribute present on both sides keeps the local value. An opaque attribute present on
// both sides is accepted only if the decoded values and the whole namespace maps are equal.
TextResult<std::string> merge_attributes(const Owner& local, const Owner& inherited) {
  std::string added;
  std::vector<std::string> declared;
  bool local_has_opaque = false;
  for (const AttributeToken& t : local.tokens)
    if (!is_declaration(t.name) && !is_schema_attribute(local.local, t.name)) local_has_opaque = true;
  const bool maps_equal = binding_map(local.scope) == binding_map(inherited.scope);
  for (const AttributeToken& it : inherited.tokens) {
    if (is_declaration(it.name)) continue;
    auto name = expand_attribute(it.name, inherited.scope);
    KAVLO_TRY(name);
    std::optional<AttributeToken> found;
    for (const AttributeToken& lt : local.tokens) {
      if (is_declaration(lt.name)) continue;
      auto other = expand_attribute(lt.name, local.scope);
      KAVLO_TRY(other);
      if (*other == *name) {
        found = lt;
        break;
      }
    }
    const bool schema = is_schema_attribute(local.local, it.name);
    if (found) {
      if (schema) continue;
      auto mine = token_value(*found);
      KAVLO_TRY(mine);
      auto theirs = token_value(it);
      KAVLO_TRY(theirs);
      if (*mine != *theirs || !maps_equal)
        return std::unexpected(merge_failure("metadata", "conflicting opaque attribute authority"));
      continue;
    }
    if (!schema) {
      // Added declarations would also apply to what the local element already holds, so with
      // differing maps this is accepted only for an element with neither children nor opaque
      // attributes.
      if ((!local.children.empty() || local_has_opaque) && !maps_equal)
        return std::unexpected(merge_failure("metadata", "unrepresentable opaque namespace contexts"));
      if (auto ok = add_inherited_bindings(local, inherited, added, declared); !ok) return std::unexpected(ok.error());
    }
    // The token of that very name, as written.
    added += it.text;
  }
  return added;
}

// The inherited child made to stand on its own under the local owner.
std::string self_contained(const Child& child, const Owner& inherited) {
  if (!child.element) return child.bytes;
  xml::Reader reader(child.bytes);
  xml::ElementCursor walk = text_cursor(reader);
  std::vector<std::string> names;
  if (auto tag = walk.next_event(); tag && tag->is_element()) {
    xml::AttributeCursor cursor = tag->attributes(false);
    for (;;) {
      auto a = cursor.next();
      if (!a || !*a) break;
      names.emplace_back((*a)->name);
    }
  }
  std::string declarations;
  bool default_bound = false;
  // The bindings of the inherited owner are written onto the child unless its tag declares the
  // prefix itself, since the child is about to move under an owner whose prefixes may mean
  // something else.
  for (const NamespaceBinding& b : inherited.scope.list()) {
    if (b.prefix.empty()) default_bound = true;
    if (std::find(names.begin(), names.end(), declaration_name(b)) == names.end()) declarations += declaration_text(b);
  }
  // Without a default namespace on the inherited side, unprefixed names in the child are in none;
  // the empty declaration keeps a default of the local owner from claiming them.
  if (!default_bound && std::find(names.begin(), names.end(), "xmlns") == names.end()) declarations += " xmlns=\"\"";
  std::string out = "<" + child.tag_content + declarations + (child.self_closing ? "/>" : ">");
  out.append(child.bytes, child.tag_length, std::string::npos);
  return out;
}

// Containers are merged inside; a child such as latin or solidFill is taken whole from the local
// side, so its attributes never mix with inherited ones.
bool merges_recursively(std::string_view local) {
  return local == "extLst" || local == "defPPr" || local == "defRPr" || (local.size() >= 3 && local.starts_with("lvl"));
}

// Local children win by rank, and inherited ones fill the gaps. Containers present on both sides
// go back into merge_inherited_text_properties, each side with its own scope; the recursion ends
// because every step goes one element deeper.
TextResult<void> merge_children(Owner& local, const Owner& inherited) {
  for (const Child& child : inherited.children) {
    if (child.ranked) {
      auto same = std::find_if(local.children.begin(), local.children.end(),
                               [&](const Child& c) { return c.ranked && c.rank == child.rank; });
      if (same != local.children.end()) {
        if (merges_recursively(tag_local_name(child.bytes))) {
          auto merged = merge_inherited_text_properties(same->bytes, local.scope, child.bytes, inherited.scope);
          KAVLO_TRY(merged);
          same->bytes = std::move(*merged);
        }
        continue;
      }
    }
    Child inserted = child;
    inserted.bytes = self_contained(child, inherited);
    // The comparison uses the self-contained form, the one that would be inserted, so an extension
    // entry already present in exactly that form is not added again.
    const bool duplicate = std::any_of(local.children.begin(), local.children.end(),
                                       [&](const Child& c) { return c.bytes == inserted.bytes; });
    if (duplicate) continue;
    // Inserting before the first item of higher position rank keeps these ranks from falling along
    // the list. With ln (1) and latin (7) locally, an inherited solidFill (2) lands between them;
    // with nothing higher it goes to the end.
    auto at = std::find_if(local.children.begin(), local.children.end(),
                           [&](const Child& c) { return c.position_rank > inserted.position_rank; });
    local.children.insert(at, std::move(inserted));
  }
  return {};
}

// Attributes have to be merged first: merge_attributes checks whether the local owner has children
// of its own, and after merge_children the inherited ones would count as local. The local element
// name is kept in both tags.
TextResult<std::string> merge_owners(Owner local, const Owner& inherited) {
  auto added = merge_attributes(local, inherited);
  KAVLO_TRY(added);
  KAVLO_TRY(merge_children(local, inherited));
  std::string out = "<" + local.tag_content + *added;
  if (local.children.empty()) return out + "/>";
  out.push_back('>');
  for (const Child& c : local.children) out += c.bytes;
  out += "</" + local.name + ">";
  return out;
}

TextResult<ParagraphProperties> read_paragraph_in(std::string_view text, const Bindings& scope) {
  return read_paragraph_properties(text, open_text_body_context(scope));
}

}  // namespace

TextResult<std::string> merge_inherited_text_properties(std::string_view local, const Bindings& local_scope,
                                                        std::string_view inherited, const Bindings& inherited_scope) {
  auto mine = read_owner(local, local_scope);
  KAVLO_TRY(mine);
  auto theirs = read_owner(inherited, inherited_scope);
  KAVLO_TRY(theirs);
  return merge_owners(std::move(*mine), *theirs);
}

// Going through XML lets one set of merge rules cover the typed and retained content that the
// writer puts out. Overlay values win and base fills in what is missing; both sides are written
// under the same name, so they use the same rank table.
TextResult<ParagraphProperties> merge_paragraph_properties(const ParagraphProperties& overlay,
                                                           const ParagraphProperties& base) {
  std::string top;
  KAVLO_TRY(write_paragraph_properties(top, overlay, "a:pPr"));
  std::string bottom;
  KAVLO_TRY(write_paragraph_properties(bottom, base, "a:pPr"));
  auto merged = merge_inherited_text_properties(top, overlay.namespace_declarations, bottom, base.namespace_declarations);
  KAVLO_TRY(merged);
  return read_paragraph_in(*merged, overlay.namespace_declarations);
}

// The XML merge settles the defaults and the content outside the levels. The loop then recomputes
// levels 1 to 9, because the XML merge pairs each level only with its counterpart and does not
// stack defaults under it.
TextResult<ListStyle> merge_list_styles(const ListStyle& local, const ListStyle& inherited) {
  std::string mine;
  KAVLO_TRY(write_list_style(mine, local, "a:lstStyle"));
  std::string theirs;
  KAVLO_TRY(write_list_style(theirs, inherited, "a:lstStyle"));
  auto merged_text =
      merge_inherited_text_properties(mine, local.namespace_declarations, theirs, inherited.namespace_declarations);
  KAVLO_TRY(merged_text);
  auto merged = read_list_style_element(*merged_text, local.namespace_declarations);
  KAVLO_TRY(merged);
  const auto& inherited_defaults = inherited.levels[0];
  const auto& local_defaults = local.levels[0];
  for (std::size_t level = 1; level < 10; ++level) {
    // Later layers win: inherited defaults, inherited level, local defaults, local level. If an
    // inherited level 2 sets marL to 100 and the local defaults set 200, level 2 ends with 200,
    // whereas the merged XML alone would leave 100.
    const Box<ParagraphProperties>* layers[] = {&inherited.levels[level], &local_defaults,
                                                          &local.levels[level]};
    // Defaults on either side are enough to fill all nine levels; a level is left alone only when
    // none of the four sources exists.
    if (!inherited_defaults && !inherited.levels[level] && !local_defaults && !local.levels[level]) continue;
    ParagraphProperties result = inherited_defaults ? *inherited_defaults : ParagraphProperties{};
    for (const auto* layer : layers) {
      if (!*layer) continue;
      auto next = merge_paragraph_properties(**layer, result);
      KAVLO_TRY(next);
      result = std::move(*next);
    }
    merged->levels[level] = std::move(result);
  }
  return std::move(*merged);
}

TextResult<RunProperties> merge_inherited_run_properties(const RunProperties& local, const RunProperties& inherited) {
  std::string mine;
  KAVLO_TRY(write_text_run_properties(mine, local, "a:rPr"));
  std::string theirs;
  KAVLO_TRY(write_text_run_properties(theirs, inherited, "a:rPr"));
  auto merged =
      merge_inherited_text_properties(mine, local.namespace_declarations, theirs, inherited.namespace_declarations);
  KAVLO_TRY(merged);
  // The local scope is the right one for parsing, as the merged element keeps the local start tag
  // and the inherited children bring their own declarations.
  return parse_run_properties_fragment(*merged, open_text_body_context(local.namespace_declarations));
}

}  // namespace kavlo::dml::text
