// The namespace closure scan: which of the bindings in scope around an
// element its subtree uses without declaring them inside (prefixes of
// element and attribute names, the prefix lists of the markup-compatibility
// attributes, and prefixes of QName-like values). Fed tag by tag, so that a
// reader can note uses while it reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/inline_vector.h"
#include "base/string_hash.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "base/utf8.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

inline constexpr std::string_view kCompatibilityAttributes[] = {"Requires",         "Ignorable",       "ProcessContent",
                                                         "MustUnderstand",   "PreserveElements", "PreserveAttributes"};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The prefix uses of one element text, against the prefixes bound outside.
// The scan keeps views of the tags it notes: their text must outlive it.
class ClosureScan {
 public:
  // The uses of one element passed over (see pass_over_recording).
  using RecordedUses = base::InlineVector<std::string_view, 4>;

  explicit ClosureScan(const NamespaceBindings& outside) {
    for (const auto& [prefix, uri] : outside) outside_.emplace(prefix, false);
  }


  // Notes every element of `text`.
  XmlResult<void> run(std::string_view text) {
    xml::Reader reader(text);
    xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
    return note_elements(cursor);
  }

  bool used(const std::string& prefix) const {
    const auto bound = outside_.find(prefix);
    return bound != outside_.end() && bound->second;
  }

  // The bindings of `outside` found used, in their order.
  NamespaceBindings result(const NamespaceBindings& outside) const {
    NamespaceBindings out;
    for (const auto& binding : outside)
      if (used(binding.first)) out.push_back(binding);
    return out;
  }

  // Reads on from the start tag `tag` (already noted) through its end tag,
  // noting every tag and closing `tag` at the end.
  XmlResult<void> through_end(xml::Reader& reader, const xml::Event& tag) {
    xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
    if (auto ok = note_elements(cursor); !ok) return ok;
    if (cursor.at_end()) return std::unexpected(missing("closing " + std::string(tag.name)));
    close_element();
    return {};
  }

  // Passes over an element whose tag was just read, noting all of it.
  XmlResult<void> pass_over(xml::Reader& reader, const xml::Event& tag) {
    if (auto ok = note_tag(tag); !ok) return ok;
    if (tag.kind == xml::EventKind::EmptyTag) {
      close_element();
      return {};
    }
    return through_end(reader, tag);
  }

  // pass_over(), returning what the element uses: the prefixes bound
  // outside that it names undeclared within it (views into the scan's own
  // copies), each once, held inline while they are few. Noting them again with note_used() where a repeat of
  // its bytes stands notes what passing over that repeat would.
  XmlResult<RecordedUses> pass_over_recording(xml::Reader& reader, const xml::Event& tag) {
    recorded_.clear();
    recorded_base_ = declared_.size();
    recording_ = true;
    auto ok = pass_over(reader, tag);
    recording_ = false;
    KAVLO_TRY(ok);
    // The buffer keeps its room for the next element; the few uses are
    // handed over inline.
    return RecordedUses(recorded_.begin(), recorded_.end());
  }

  // Notes the prefix uses of one start or self-closing tag and opens its
  // declarations; the caller closes them at the element's end.
  XmlResult<void> note_tag(const xml::Event& tag) {
    // One pass over the attributes checks them (the cursor refuses a name
    // written twice) and notes the element's own declarations, which count
    // as inside for its own name and attributes; of the others, those that
    // can name a prefix are kept (as views) for the uses noted after the
    // name. Most attributes are unprefixed with a plain value: one look at
    // their bytes settles that they name none.
    // A tag with nothing but blanks after its name has no attributes.
    const bool has_attributes = !xml::is_xml_blank(tag.attribute_area());
    // A tag of the same bytes as one kept names what it named (see
    // kept_tags_).
    if (has_attributes)
      if (const KeptTag* kept = kept_tag(tag.raw)) {
        counts_.push_back(0);
        for (const std::string_view prefix : kept->prefixes) note_prefix(prefix);
        return {};
      }
    std::size_t count = 0;
    pending_.clear();
    named_.clear();
    // Only a tag whose names are all views of its own bytes is kept.
    bool keep = has_attributes;
    if (has_attributes) {
      xml::AttributeCursor cursor = tag.attributes();
      for (;;) {
        auto a = cursor.next();
        if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
        if (!*a) break;
        const std::string_view name = (*a)->name;
        if (name.size() >= 5 && std::memcmp(name.data(), "xmlns", 5) == 0) {
          if (name.size() == 5) {
            declared_.emplace_back();
            ++count;
            continue;
          }
          if (name[5] == ':') {
            const std::string_view prefix = name.substr(6);
            if (auto bad = base::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
            declared_.push_back(prefix);
            ++count;
            continue;
          }
        }
        const std::string_view value = (*a)->value;
        std::uint8_t marks = 0;
        for (const char c : value) marks |= kValueMarks[static_cast<unsigned char>(c)];
        const Prefix prefix = split_prefix(name);
        const Pending p{name, value, prefix, (marks & kReference) != 0, (marks & kColon) != 0,
                        is_compatibility_attribute(name, prefix)};
        if (p.prefix.known || p.reference || p.colon || p.compat) pending_.push_back(p);
      }
    }
    counts_.push_back(count);
    // An unprefixed element name is a use of the default namespace.
    const Prefix element = split_prefix(tag.name);
    if (auto ok = note_name_prefix(tag.name, element.known ? element : Prefix{0, true, true}); !ok) return ok;
    for (const Pending& p : pending_) {
      if (p.prefix.known)
        if (auto ok = note_name_prefix(p.name, p.prefix); !ok) return ok;
      if (!p.reference) {
        if (p.colon || p.compat) note_value(p.value, p.colon, p.compat);
        continue;
      }
      auto value = xml::decode_attribute_value(p.value, xml::ValueMode::Unescape, tag.offset_of(p.value));
      if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
      note_value(*value, has_colon(*value), p.compat);
      keep = false;
    }
    if (keep && count == 0) keep_tag(tag.raw);
    return {};
  }

  // Notes a use of `prefix` by content read elsewhere (an inner element's
  // own scan), against the declarations of the elements open here.
  void note_used(std::string_view prefix) { note_prefix(prefix); }

  void close_element() {
    if (counts_.empty()) return;
    declared_.resize(declared_.size() - counts_.back());
    counts_.pop_back();
  }

 private:
  // Where a qualified name's prefix ends (its first colon), and whether the
  // prefix is plain ASCII; `known` is false for a name with no colon.
  struct Prefix {
    std::size_t size = 0;
    bool known = false;
    bool ascii = true;
  };
  // A tag noted lately and the prefixes it named, in order (see kept_tags_).
  struct KeptTag {
    using Prefixes = base::InlineVector<std::string_view, 4>;
    std::string_view raw;
    Prefixes prefixes;
  };

  static Prefix split_prefix(std::string_view qname) {
    Prefix p;
    while (p.size < qname.size() && qname[p.size] != ':') ++p.size;
    if (p.size == qname.size()) return p;
    p.known = true;
    // Prefixes are a few bytes: their ASCII check is left until one is found.
    for (std::size_t i = 0; i < p.size; ++i) p.ascii = p.ascii && static_cast<unsigned char>(qname[i]) < 0x80;
    return p;
  }

  // Notes the elements the cursor walks, each closed at its end, until the
  // element the cursor started in closes or the input ends.
  XmlResult<void> note_elements(xml::ElementCursor& cursor) {
    auto on_other = [&](const xml::Event& ev) {
      if (ev.kind == xml::EventKind::EndTag) close_element();
    };
    for (;;) {
      auto element = cursor.next_element(on_other);
      KAVLO_TRY(element);
      if (*element == nullptr) return {};
      if (auto ok = note_tag((*element)->tag); !ok) return ok;
      if ((*element)->is_empty()) close_element();
    }
  }

  // Whether `name`, whose prefix is `prefix`, is a compatibility attribute.
  static bool is_compatibility_attribute(std::string_view name, Prefix prefix) {
    // The local name is no longer than the name, and is the name itself when
    // it has no colon.
    if (name.size() < 8) return false;
    const std::string_view local = prefix.known ? xml::local_name_after_last_colon(name) : name;
    // Every such name starts with one of these letters and has at least
    // eight bytes: most attributes are ruled out at once.
    if (local.size() < 8 || (local[0] != 'R' && local[0] != 'I' && local[0] != 'P' && local[0] != 'M')) return false;
    return std::find(std::begin(kCompatibilityAttributes), std::end(kCompatibilityAttributes), local) !=
           std::end(kCompatibilityAttributes);
  }

  // What one look at an attribute value's bytes finds: a reference, a colon.
  static constexpr std::uint8_t kReference = 1, kColon = 2;
  static constexpr std::array<std::uint8_t, 256> kValueMarks = [] {
    std::array<std::uint8_t, 256> marks{};
    marks['&'] = kReference;
    marks[':'] = kColon;
    return marks;
  }();

  static bool has_colon(std::string_view value) { return std::memchr(value.data(), ':', value.size()) != nullptr; }

  // Notes every prefix an attribute value names; `colon`: whether it holds
  // one, `compat`: whether it is the value of a compatibility attribute.
  void note_value(std::string_view value, bool colon, bool compat) {
    // With no colon, only the prefix lists of the compatibility attributes
    // name prefixes.
    if (!colon && !compat) return;
    std::size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && is_space(value[i])) ++i;
      std::size_t start = i;
      while (i < value.size() && !is_space(value[i])) ++i;
      if (start == i) continue;
      std::string_view token = value.substr(start, i - start);
      std::size_t at = token.find(':');
      if (at == std::string_view::npos && !compat) continue;
      note_named(at == std::string_view::npos ? token : token.substr(0, at));
    }
  }

  // Notes the prefix of `qname` that `prefix` marks; a prefix beyond ASCII
  // must be UTF-8.
  XmlResult<void> note_name_prefix(std::string_view qname, Prefix prefix) {
    const std::string_view text = qname.substr(0, prefix.size);
    if (!prefix.ascii)
      if (auto bad = base::validate_utf8(text)) return std::unexpected(XmlModelError::from_utf8(*bad));
    note_named(text);
    return {};
  }

  // Notes a prefix that the tag being noted names.
  void note_named(std::string_view prefix) {
    named_.push_back(prefix);
    note_prefix(prefix);
  }

  // The tag kept of the same bytes as `raw`, or null.
  const KeptTag* kept_tag(std::string_view raw) const {
    for (const KeptTag& kept : kept_tags_)
      if (kept.raw.size() == raw.size() && std::memcmp(kept.raw.data(), raw.data(), raw.size()) == 0) return &kept;
    return nullptr;
  }

  // Keeps the tag `raw`, just noted, with the prefixes it named, in place of
  // the one kept longest ago.
  void keep_tag(std::string_view raw) {
    KeptTag& slot = kept_tags_[next_kept_tag_];
    next_kept_tag_ = (next_kept_tag_ + 1) % kept_tags_.size();
    slot.raw = raw;
    slot.prefixes.assign(named_.begin(), named_.end());
  }

  // Equality of two prefixes, settled inline, byte by byte (they are a few
  // bytes, compared for every name noted).
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Most names share one prefix: a prefix already found used, or bound
  // nowhere outside, stays so, and is remembered to skip the lookups.
  void note_prefix(std::string_view prefix) {
    if (recording_) record(prefix);
    if (settled_known_ && same(prefix, settled_)) return;
    const auto bound = outside_.find(prefix);
    if (bound == outside_.end() || bound->second) {
      settle(prefix);
      return;
    }
    if (std::find(declared_.begin(), declared_.end(), prefix) != declared_.end()) return;
    bound->second = true;
    settle(prefix);
  }

  // Keeps a use inside the element being recorded: of a prefix bound outside
  // and not declared by that element or one inside it around the use.
  void record(std::string_view prefix) {
    if (!recorded_.empty() && same(recorded_.back(), prefix)) return;
    const auto bound = outside_.find(prefix);
    if (bound == outside_.end()) return;
    for (std::size_t i = recorded_base_; i < declared_.size(); ++i)
      if (declared_[i] == prefix) return;
    if (std::find(recorded_.begin(), recorded_.end(), prefix) != recorded_.end()) return;
    recorded_.push_back(bound->first);
  }

  void settle(std::string_view prefix) {
    settled_.assign(prefix);
    settled_known_ = true;
  }

  // The prefixes bound outside, each with whether a use of it was found.
  std::unordered_map<std::string, bool, base::StringHash, std::equal_to<>> outside_;
  std::vector<std::string_view> declared_;  // declarations of the open elements, outermost first
  std::vector<std::size_t> counts_;         // how many each open element made
  std::string settled_;                     // the last prefix found settled
  bool settled_known_ = false;
  // While an element is passed over for pass_over_recording(): its uses so
  // far, and where its declarations start in declared_.
  bool recording_ = false;
  std::vector<std::string_view> recorded_;
  std::size_t recorded_base_ = 0;
  // The attributes of the tag being noted that can name a prefix, with what
  // one look at their bytes found; kept between tags so that its room is
  // reused.
  struct Pending {
    std::string_view name;
    std::string_view value;  // raw, as written
    Prefix prefix;           // of the name
    bool reference = false;  // the value holds a reference
    bool colon = false;      // the value holds a colon
    bool compat = false;     // a compatibility attribute
  };
  std::vector<Pending> pending_;
  // The prefixes the tag being noted names, in order: views of its bytes, or
  // of a decoded value in a tag that is then not kept.
  base::InlineVector<std::string_view, 8> named_;
  // Tags of attributes that declare nothing, noted lately: tags repeat byte
  // for byte (the same run properties from cell to cell), and a tag of the
  // same bytes names the same prefixes, without error, so it is noted from
  // here instead of walking its attributes again. A few dozen are kept, the
  // oldest giving way, and looked up by their length first; the views are
  // of the scanned input, which outlives the scan.
  std::array<KeptTag, 32> kept_tags_{};
  std::size_t next_kept_tag_ = 0;
};

}  // namespace kavlo::pml::shape_detail
