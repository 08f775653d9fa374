// Small shared helpers of the DrawingML text readers over the XML pull
// reader: namespace scopes, child classification, attribute lookups, start
// tag tokens, captures and the trailing-content check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/names.h"
#include "dml/text/error.h"
#include "dml/text/model.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

using dml::kDrawingMlNamespace;
using dml::kPresentationMlNamespace;
inline constexpr std::string_view kRelationshipsNs = xml::kRelationshipsNamespace;

class KeptProperties;
class KeptListStyles;

// What one part read keeps of the text it has read, to share with text read
// again from equal bytes in an equal scope: run and paragraph properties and
// list styles, which the bodies of a part repeat byte for byte. The reader of
// a part holds one for the whole read and hands it to the text readers with
// the context of what they read (ElementScope::kept); nothing kept outlives
// the read. Each store is made when first asked for.
class KeptReads {
 public:
  KeptReads();
  ~KeptReads();
  KeptReads(const KeptReads&) = delete;
  KeptReads& operator=(const KeptReads&) = delete;

  KeptProperties& properties();
  KeptListStyles& list_styles();

  // The binding lists the readers built lately for the scopes text stood in:
  // every binding in force, and the DrawingML ones picked out of them. The
  // parts of a deck declare the same namespaces, so a reader that finds an
  // equal list here takes it instead of building its own.
  struct ScopeBindings {
    Bindings all;
    Bindings drawing;
    // The same list as pairs of prefix and URI, as the shape readers hold
    // it; null until one asks for it.
    std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> pairs;
  };
  // The kept list for which `equal(all)` holds, or null.
  template <class Equal>
  ScopeBindings* find_scope_bindings(Equal equal) {
    for (ScopeBindings& s : scope_bindings_)
      if (!s.all.empty() && equal(s.all)) return &s;
    return nullptr;
  }
  // Keeps `bindings` in place of the list kept longest ago.
  ScopeBindings& keep_scope_bindings(ScopeBindings bindings) {
    ScopeBindings& slot = scope_bindings_[next_scope_bindings_];
    next_scope_bindings_ = (next_scope_bindings_ + 1) % scope_bindings_.size();
    slot = std::move(bindings);
    return slot;
  }

 private:
  struct Drop {
    void operator()(KeptProperties* kept) const;
    void operator()(KeptListStyles* kept) const;
  };
  std::unique_ptr<KeptProperties, Drop> properties_;
  std::unique_ptr<KeptListStyles, Drop> list_styles_;
  std::array<ScopeBindings, 4> scope_bindings_;
  std::size_t next_scope_bindings_ = 0;
};

// The namespace context of one element.
struct ElementScope {
  Bindings source_bindings;  // really in scope in the source
  Bindings writer_bindings;  // under which children are classified
  bool fixed_prefix_check = false;
  // What the read this element is part of keeps for reuse; null when its
  // reader keeps nothing (each element is then read afresh). Scopes of
  // nested elements carry it on.
  KeptReads* kept = nullptr;
};

ElementScope open_text_body_context(const Bindings& declarations);

// The URI bound to `prefix` in `bindings`, if any.
std::optional<std::string_view> lookup_binding(const Bindings& bindings, std::string_view prefix);

// `inherited` with the tag's own xmlns declarations applied (shared as is
// when the tag declares nothing).
TextResult<Bindings> resolve_start_tag_namespaces(const xml::Event& tag, const Bindings& inherited);

TextResult<ElementScope> read_element_attributes(const xml::Event& tag, const ElementScope& parent);

// The child's local name when it is in the DrawingML main namespace, else "".
TextResult<std::string_view> classify_drawingml_child(const xml::Event& tag, const ElementScope& parent);

// Walks the tag's attributes once with the duplicate check (skipped when a
// reader of the active scope has just done so for this very tag).
TextResult<void> check_tag_attributes(const xml::Event& tag);

// Refuses a tag that binds its own prefix to a namespace other than DrawingML main.
TextResult<void> check_text_element_namespace(const xml::Event& tag);
// Refuses an xmlns:a bound to anything but DrawingML main.
TextResult<void> check_drawingml_namespace_binding(const xml::Event& tag);

// Unescaped value of the attribute with exactly this qualified name.
TextResult<std::optional<std::string>> find_attribute_value(const xml::Event& tag, std::string_view name);
// Present and non-empty, else MissingAttribute with the tag's local name.
TextResult<std::string> required_attribute_value(const xml::Event& tag, std::string_view name);
// Every attribute whose qualified name is not in `typed`, in source order.
TextResult<AttributePairs> collect_untyped_attributes(const xml::Event& tag,
                                                      std::initializer_list<std::string_view> typed);
// "1"/"true", "0"/"false"; absent gives nothing; other values are refused.
TextResult<std::optional<bool>> read_boolean_attribute(const xml::Event& tag, std::string_view name);

// The attributes of one tag walked once (duplicates refused), for readers
// that look several of them up.
class TagAttributes {
 public:
  static TextResult<TagAttributes> of(const xml::Event& tag);
  // Unescaped value of the attribute with exactly this name.
  TextResult<std::optional<std::string>> value(std::string_view name) const;
  // As read_boolean_attribute, naming `element` in the error.
  TextResult<std::optional<bool>> boolean(std::string_view element, std::string_view name) const;
  // As collect_untyped_attributes.
  TextResult<AttributePairs> untyped(std::initializer_list<std::string_view> typed) const;

 private:
  struct Entry {
    std::string_view name;
    std::string_view value;
    std::size_t offset = 0;
  };
  std::vector<Entry> entries_;
};

// Integer forms shared by the readers and writers.
std::optional<std::int32_t> parse_i32(std::string_view text);
TextResult<std::int32_t> parse_bounded_integer_attribute(std::string_view element, std::string_view attribute,
                                                         std::string_view value, std::int32_t lo, std::int32_t hi);
bool is_decimal_number(std::string_view text);
bool is_universal_measure(std::string_view text);
// A decimal number followed by "%".
bool is_decimal_percentage(std::string_view text);
std::string format_i32_decimal(std::int32_t v);

// The attributes of a start tag as tokens with their leading white space;
// viewed in `*bytes` when the tag lies within it (see AttributeTokens).
TextResult<AttributeTokens> tokenize_start_tag_attributes(
    const xml::Event& tag, const std::shared_ptr<const std::string>* bytes = nullptr);
// The same walk without copies: the attribute names into `names` (views of
// the tag), and the length of the attribute area through the closing quote
// of the last attribute, which is the tokens' texts one after another.
TextResult<std::size_t> start_tag_attribute_names(const xml::Event& tag, std::vector<std::string_view>& names);

// The tag's qualified name, which must be UTF-8.
TextResult<std::string> element_name_of(const xml::Event& tag);

// Skips to the first start or empty tag; end of input gives MissingElement `what`.
TextResult<xml::Event> first_element(xml::Reader& reader, std::string_view what);
// While alive, captures of elements within `input` note the extent of every
// element they pass over, so that a later capture of a nested element, by a
// reader over a slice of the same bytes, moves past it without tokenizing it
// again. Readers of nested items each read their own captured slice, so
// without this the deepest content would be tokenized once per level. A
// scope over bytes that an enclosing scope already covers does nothing.
class CaptureExtentScope {
 public:
  explicit CaptureExtentScope(std::string_view input);
  ~CaptureExtentScope();
  CaptureExtentScope(const CaptureExtentScope&) = delete;
  CaptureExtentScope& operator=(const CaptureExtentScope&) = delete;

  struct Extent {
    const char* start = nullptr;  // the element's "<"
    const char* end = nullptr;    // just after its end tag
  };
  // The prefixes each element of the input uses, built by one scan the
  // first time a reader asks for the prefixes of an element within it.
  struct PrefixIndex;
  // The declarations an element needs, for one set of used prefixes under
  // one binding list: most elements of an input ask for the same few.
  struct PickedBindings {
    std::uint64_t mask = 0;
    Bindings in_scope;
    Bindings picked;
  };
  struct Table {
    std::string_view input;
    std::vector<Extent> extents;  // by start, ascending
    std::shared_ptr<const PrefixIndex> prefixes;
    bool prefixes_built = false;
    std::vector<PickedBindings> picked;  // the most recent few
    // Attribute areas of tags lately walked in full with the duplicate
    // check, which later readers of the same tag need not repeat.
    std::array<const char*, 4> checked{};
    std::size_t next_checked = 0;
  };

 private:
  Table table_;
  Table* previous_ = nullptr;
  bool installed_ = false;
};

// Whether `s` is exactly the literal `lit`: a short name compared without a
// call.
template <std::size_t N>
inline bool is_name(std::string_view s, const char (&lit)[N]) {
  if (s.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (s[i] != lit[i]) return false;
  return true;
}

// Captures a child whose start (or empty) tag `reader` has just returned:
// its text within the reader's input, which the caller copies where it
// keeps it. An input that ends inside it gives MissingElement
// "closing DrawingML {local}".
TextResult<std::string_view> capture_child(xml::Reader& reader, const xml::Event& tag);
// The whole element whose start tag `reader` has just returned, from a copy
// of the reader (the reader does not move).
TextResult<std::string> capture_ahead(const xml::Reader& reader, const xml::Event& tag);
// The same as a view into the reader's input.
TextResult<std::string_view> capture_ahead_view(const xml::Reader& reader, const xml::Event& tag);
// The byte scans over tags the reader has accepted, from just after an
// attribute name: where the quote opening its value stands, or the end of
// the tag (the "/" of "/>", or ">") when no quote comes first. The reader
// ends a tag at its first ">" outside quotes and takes any quote as opening
// a value, so the scans end attribute names at quotes too: a scan that went
// on past the tag would pair quotes across tags.
std::size_t skip_to_attribute_value(std::string_view source, std::size_t i);
// The root element and what follows it in the reader's input: for a root
// whose input holds nothing else but white space, comments and processing
// instructions, the element's own text as far as prefix scans go.
inline TextResult<std::string_view> rest_from_root(const xml::Reader& reader, const xml::Event& root) {
  return reader.input().substr(root.start);
}
// After the root: only white space, comments and processing instructions.
TextResult<void> ensure_no_trailing_xml(xml::Reader& reader);
// The cursor's next event, a reader error as Xml. The text readers walk with
// a cursor that opens no scope (ScopeRule::Unchecked): they resolve the
// namespaces they need themselves, and read nested items from the same
// reader between two events of the walk.
TextResult<xml::Event> next_event(xml::ElementCursor& cursor);
// The reader's next event, pulled from the reader itself rather than through
// a cursor, a reader error wrapped as Xml (XmlAttr for attribute errors).
// The hot text loops walk this way: they resolve every name and scope
// themselves, and the cursor's entry of each element (its name split, the
// event copied out again) would cost them about 1% of opening a deck.
inline TextResult<xml::Event> pull_event(xml::Reader& reader) {
  auto e = reader.next();
  if (!e) return std::unexpected(reader_error(std::move(e.error())));
  return *e;
}
// That cursor over `reader`, from where it stands.
inline xml::ElementCursor text_cursor(xml::Reader& reader) {
  return xml::ElementCursor(reader, {}, xml::ScopeRule::Unchecked);
}
// After the start tag of an element that holds nothing: white space and
// comments pass; an element is refused by its qualified name, anything else
// by `local`; the matching end tag ends it.
TextResult<void> expect_spacing_choice_end(xml::Reader& reader, std::string_view local);
// Whether the event is one a container keeps as a fragment.
bool is_node_fragment(const xml::Event& e);
// Reads the content of the element `local` whose start tag the reader has
// just returned, through its end tag: `on_element` gets every child start or
// empty tag and reads that child through; `on_other` gets every other event
// but end tags. An input that ends first gives MissingElement
// "closing DrawingML {local}".
template <class OnElement, class OnOther>
TextResult<void> read_text_children(xml::Reader& reader, std::string_view local, OnElement&& on_element,
                                    OnOther&& on_other) {
  xml::ElementCursor cursor = text_cursor(reader);
  for (;;) {
    auto e = next_event(cursor);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof)
      return std::unexpected(missing_element("closing DrawingML " + std::string(local)));
    if (e->kind == xml::EventKind::EndTag) {
      if (xml::local_name_of(e->name) == local) return {};
      continue;
    }
    if (!e->is_element()) {
      on_other(*e);
      continue;
    }
    KAVLO_TRY(on_element(*e));
  }
}

// The prefixes an element text uses: element names (the empty prefix for
// unprefixed ones) and prefixed attribute names other than declarations.
// `root_declares_a` tells whether the first tag declares xmlns:a.
struct UsedPrefixes {
  std::vector<std::string> prefixes;
  std::string root_name;
  bool root_declares_a = false;
  bool has_root = false;
};
TextResult<UsedPrefixes> collect_used_prefixes(std::string_view source);
// The bindings of `prefixes`, in the order of `bindings`.
Bindings pick_bindings(const Bindings& bindings, const std::vector<std::string>& prefixes);
// The bindings whose prefixes the element text uses.
TextResult<Bindings> collect_source_namespace_declarations(std::string_view source, const Bindings& bindings);
// The start tag's attribute texts as written, then declarations of the used
// in-scope bindings the tag does not declare itself.
TextResult<std::vector<std::string>> collect_standalone_attribute_texts(const xml::Event& tag,
                                                                        const ElementScope& parent,
                                                                        std::string_view source);
// The root's element name into `item.element_name`, then its standalone
// attribute texts (see above) into `item.attribute_texts`.
template <class Item>
TextResult<void> read_item_head(const xml::Reader& reader, const xml::Event& root, const ElementScope& parent,
                                Item& item) {
  auto name = element_name_of(root);
  KAVLO_TRY(name);
  item.element_name = std::move(*name);
  auto whole = rest_from_root(reader, root);
  KAVLO_TRY(whole);
  auto texts = collect_standalone_attribute_texts(root, parent, *whole);
  KAVLO_TRY(texts);
  item.attribute_texts = std::move(*texts);
  return {};
}

}  // namespace kavlo::dml::text
