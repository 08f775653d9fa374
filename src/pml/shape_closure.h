// The namespace closure scan: which of the bindings in scope around an
// element its subtree uses without declaring them inside (prefixes of
// element and attribute names, the prefix lists of the markup-compatibility
// attributes, and prefixes of QName-like values). Fed tag by tag, so that a
// reader can note uses while it reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/string_hash.h"
#include "pml/shape_reading.h"
#include "base/utf8.h"
#include "xml/names.h"

namespace kavlo::pml::shape_detail {

inline constexpr std::string_view kCompatibilityAttributes[] = {"Requires",         "Ignorable",       "ProcessContent",
                                                         "MustUnderstand",   "PreserveElements", "PreserveAttributes"};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The prefix uses of one element text, against the prefixes bound outside.
class ClosureScan {
 public:
  explicit ClosureScan(const NamespaceBindings& outside) {
    for (const auto& [prefix, uri] : outside) outside_.insert(prefix);
  }


  XmlResult<void> run(std::string_view text) {
    xml::Reader reader(text);
    for (;;) {
      auto ev = next_event(reader);
      if (!ev) return std::unexpected(std::move(ev.error()));
      switch (ev->kind) {
        case xml::EventKind::StartTag:
          if (auto ok = note_tag(*ev); !ok) return ok;
          break;
        case xml::EventKind::EmptyTag:
          if (auto ok = note_tag(*ev); !ok) return ok;
          close_element();
          break;
        case xml::EventKind::EndTag:
          close_element();
          break;
        case xml::EventKind::Eof: return {};
        default: break;
      }
    }
  }

  bool used(const std::string& prefix) const { return used_.contains(prefix); }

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
    std::size_t depth = 1;
    while (depth > 0) {
      auto ev = next_event(reader);
      if (!ev) return std::unexpected(std::move(ev.error()));
      switch (ev->kind) {
        case xml::EventKind::StartTag:
          if (repeats_known(reader, *ev)) break;
          if (!recording_ && is_repeat_candidate(ev->name)) start_recording(reader, *ev, depth + 1);
          if (auto ok = note_tag(*ev); !ok) return ok;
          ++depth;
          break;
        case xml::EventKind::EmptyTag:
          if (auto ok = note_tag(*ev); !ok) return ok;
          close_element();
          break;
        case xml::EventKind::EndTag:
          close_element();
          if (recording_ && depth == recorded_depth_) finish_recording(reader);
          --depth;
          break;
        case xml::EventKind::Eof: return std::unexpected(missing("closing " + std::string(tag.name)));
        default: break;
      }
    }
    return {};
  }

  // Passes over an element whose tag was just read, noting all of it.
  XmlResult<void> pass_over(xml::Reader& reader, const xml::Event& tag) {
    if (quick_pass_over(reader, tag)) return {};
    if (auto ok = note_tag(tag); !ok) return ok;
    if (tag.kind == xml::EventKind::EmptyTag) {
      close_element();
      return {};
    }
    return through_end(reader, tag);
  }

  // Notes the prefix uses of one start or self-closing tag and opens its
  // declarations; the caller closes them at the element's end.
  XmlResult<void> note_tag(const xml::Event& tag) {
    // One pass over the attributes checks them and notes the element's own
    // declarations, which count as inside for its own name and attributes;
    // the others are kept (as views) for the uses noted after the name.
    std::size_t count = 0;
    attributes_.clear();
    names_.clear();
    if (!names_set_.empty()) names_set_.clear();
    // Duplicates are found here, over room kept between tags, with the
    // cursor's own error.
    // A tag with nothing but blanks after its name has no attributes.
    const std::string_view area = tag.attribute_area();
    xml::AttributeCursor cursor = tag.attributes(false);
    for (bool any = !xml::is_xml_blank(area); any;) {
      auto a = cursor.next();
      if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
      if (!*a) break;
      std::string_view name = (*a)->name;
      if (!first_of_name(name))
        return std::unexpected(XmlModelError::from_attr(
            xml::make_error(xml::XmlErrorCode::AttributeDuplicate, tag.offset_of(name), name)));
      if (name == "xmlns") {
        declared_.emplace_back();
        ++count;
      } else if (name.starts_with("xmlns:")) {
        std::string_view prefix = name.substr(6);
        if (auto bad = base::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
        declared_.push_back(prefix);
        ++count;
      } else {
        attributes_.emplace_back(name, (*a)->value);
      }
    }
    counts_.push_back(count);
    if (auto ok = note_name(tag.name, true); !ok) return ok;
    for (const auto& [name, raw] : attributes_) {
      if (auto ok = note_name(name, false); !ok) return ok;
      if (raw.find('&') == std::string_view::npos) {
        note_value(name, raw);
        continue;
      }
      auto value = xml::decode_attribute_value(raw, xml::ValueMode::Unescape, tag.offset_of(raw));
      if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
      note_value(name, *value);
    }
    return {};
  }

  // Passes over the element whose start tag `tag` the reader has just
  // returned by a walk of its bytes instead of the tokenizer, for the plain
  // form most elements take: names of ASCII letters, digits and "_:.-",
  // attributes written name="value" after one or more blanks, values
  // without references, text whose references are well formed, end tags
  // written </name>, no comment, CDATA section, processing instruction or
  // declaration, nesting that stays under the reader's depth limit and the
  // whole element within one token's limit. Every such element is one the
  // tokenizer and note_tag read through without error, and the walk notes
  // the same uses. On success the uses are noted and the reader is past the
  // element; otherwise (false) nothing is noted and the reader has not
  // moved, and the caller takes the tag by tag reading, which gives the
  // errors of whatever made the walk give up. A start tag, or a whole
  // element of one prefix that declares nothing, whose bytes repeat one
  // walked before in the same walk (the element at the same level) walks as
  // that one did: the walk compares bytes instead and notes the same uses
  // against the declarations open where the repeat stands.
  bool quick_pass_over(xml::Reader& reader, const xml::Event& tag);

  // Notes a use of `prefix` by content read elsewhere (an inner element's
  // own scan), against the declarations of the elements open here.
  void note_used(std::string_view prefix) { note_prefix(prefix); }

  void close_element() {
    if (counts_.empty()) return;
    declared_.resize(declared_.size() - counts_.back());
    counts_.pop_back();
  }

 private:
  // Whether no attribute of the current tag had `name` before: a short list
  // is scanned, a long one goes to a hash set so that a hostile tag stays
  // linear.
  bool first_of_name(std::string_view name) {
    if (names_set_.empty() && names_.size() < 32) {
      if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
      names_.push_back(name);
      return true;
    }
    if (names_set_.empty()) names_set_.insert(names_.begin(), names_.end());
    return names_set_.insert(name).second;
  }

  static bool is_compatibility_attribute(std::string_view name) {
    // The local name is no longer than the name.
    if (name.size() < 8) return false;
    const std::string_view local = xml::local_name_after_last_colon(name);
    // Every such name starts with one of these letters and has at least
    // eight bytes: most attributes are ruled out at once.
    if (local.size() < 8 || (local[0] != 'R' && local[0] != 'I' && local[0] != 'P' && local[0] != 'M')) return false;
    return std::find(std::begin(kCompatibilityAttributes), std::end(kCompatibilityAttributes), local) !=
           std::end(kCompatibilityAttributes);
  }

  void note_value(std::string_view name, std::string_view value) {
    for_each_value_prefix(name, value, [&](std::string_view prefix) { note_prefix(prefix); });
  }

  // Calls `use` with every prefix the value of attribute `name` names.
  template <class Use>
  static void for_each_value_prefix(std::string_view name, std::string_view value, Use&& use) {
    // Most values are numbers or words: with no colon, only the prefix
    // lists of the compatibility attributes name prefixes.
    bool has_colon = false;
    for (char c : value)
      if (c == ':') {
        has_colon = true;
        break;
      }
    const bool compat = is_compatibility_attribute(name);
    if (!has_colon && !compat) return;
    std::size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && is_space(value[i])) ++i;
      std::size_t start = i;
      while (i < value.size() && !is_space(value[i])) ++i;
      if (start == i) continue;
      std::string_view token = value.substr(start, i - start);
      std::size_t colon = token.find(':');
      if (colon == std::string_view::npos && !compat) continue;
      use(colon == std::string_view::npos ? token : token.substr(0, colon));
    }
  }

  XmlResult<void> note_name(std::string_view qname, bool element) {
    std::size_t colon = qname.find(':');
    if (colon == std::string_view::npos && !element) return {};
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    if (auto bad = base::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
    note_prefix(prefix);
    return {};
  }

  // Table cells repeat their a:tcPr (and often their a:txBody) byte for
  // byte. What such an element uses from outside its own declarations, and
  // whether its tags pass, depends only on its bytes (and, for the reader's
  // depth limit, on its depth): an element that repeats one passed over
  // before at the same depth is not tokenized again; the prefixes that one
  // used are noted again against the declarations open now.
  struct Repeat {
    std::string_view text;           // the whole element, in the reader's input
    std::size_t depth = 0;           // the reader's depth at its start tag
    std::vector<std::string> uses;   // prefixes bound outside it used, undeclared within it
  };

  static bool is_repeat_candidate(std::string_view name) {
    const std::string_view local = xml::local_name_after_last_colon(name);
    return local == "tcPr" || local == "txBody";
  }

  // When the element whose start tag `tag` the reader has just returned
  // repeats one kept, notes its uses and moves the reader past it.
  bool repeats_known(xml::Reader& reader, const xml::Event& tag) {
    if (repeats_.empty() || !is_repeat_candidate(tag.name)) return false;
    const std::string_view rest = reader.input().substr(tag.start);
    for (const Repeat& r : repeats_) {
      if (r.depth != reader.depth() || !rest.starts_with(r.text)) continue;
      for (const auto& prefix : r.uses) note_prefix(prefix);
      reader.skip_read_element(tag.start + r.text.size());
      return true;
    }
    return false;
  }

  // Begins recording the element whose start tag `tag` the reader has just
  // returned (before the tag is noted, so that its own uses count).
  void start_recording(const xml::Reader& reader, const xml::Event& tag, std::size_t depth) {
    recording_ = true;
    recorded_depth_ = depth;
    recorded_start_ = tag.start;
    recorded_reader_depth_ = reader.depth();
    recorded_base_ = declared_.size();
    recorded_uses_.clear();
  }

  void record_use(std::string_view prefix) {
    if (!outside_.contains(prefix)) return;
    for (std::size_t i = recorded_base_; i < declared_.size(); ++i)
      if (declared_[i] == prefix) return;
    for (const auto& known : recorded_uses_)
      if (known == prefix) return;
    recorded_uses_.emplace_back(prefix);
  }

  void finish_recording(const xml::Reader& reader) {
    recording_ = false;
    Repeat r{reader.input().substr(recorded_start_, reader.position() - recorded_start_), recorded_reader_depth_,
             std::move(recorded_uses_)};
    recorded_uses_ = {};
    if (repeats_.size() == kRepeatsKept) repeats_.pop_back();
    repeats_.insert(repeats_.begin(), std::move(r));
  }

  // Most names share one prefix: a prefix already found used, or bound
  // nowhere outside, stays so, and is remembered to skip the lookups.
  void note_prefix(std::string_view prefix) {
    if (recording_) record_use(prefix);
    if (settled_known_ && prefix == settled_) return;
    if (!outside_.contains(prefix) || used_.contains(prefix)) {
      settle(prefix);
      return;
    }
    if (std::find(declared_.begin(), declared_.end(), prefix) != declared_.end()) return;
    used_.insert(std::string(prefix));
    settle(prefix);
  }

  void settle(std::string_view prefix) {
    settled_.assign(prefix);
    settled_known_ = true;
  }

  std::unordered_set<std::string, base::StringHash, std::equal_to<>> outside_;
  std::unordered_set<std::string, base::StringHash, std::equal_to<>> used_;
  std::vector<std::string_view> declared_;  // declarations of the open elements, outermost first
  std::vector<std::size_t> counts_;         // how many each open element made
  std::string settled_;                     // the last prefix found settled
  bool settled_known_ = false;
  // The attributes of the tag being noted other than declarations (name,
  // raw value); kept between tags so that its room is reused.
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
  std::vector<std::string_view> names_;              // every attribute name of the tag so far
  std::unordered_set<std::string_view> names_set_;  // the same, once the tag has many
  // Repeated elements (see Repeat), the most recent first, and the one being
  // recorded.
  static constexpr std::size_t kRepeatsKept = 8;
  std::vector<Repeat> repeats_;
  bool recording_ = false;
  std::size_t recorded_depth_ = 0;
  std::size_t recorded_start_ = 0;
  std::size_t recorded_reader_depth_ = 0;
  std::size_t recorded_base_ = 0;
  std::vector<std::string> recorded_uses_;
  // Room for quick_pass_over, kept between calls.
  struct QuickAttribute {
    std::string_view name, value;
    bool declaration;  // xmlns or xmlns:prefix
    bool prefixed;     // the name has a colon
    bool value_colon;  // the value has a colon
  };
  std::vector<std::string_view> quick_open_;      // names of the elements open in the walk
  std::vector<std::size_t> quick_counts_;         // declarations each made
  std::vector<std::string_view> quick_declared_;  // declarations made inside the element
  std::vector<std::string_view> quick_uses_;      // prefixes used and not declared inside
  std::vector<QuickAttribute> quick_attributes_;  // the tag being walked
  // An element open in the walk: where it starts, the walk's count of tags
  // of other prefixes when it opened, its place among the kept elements,
  // its prefix and whether its own tag uses that prefix alone.
  struct QuickMark {
    std::size_t start = 0;
    std::uint64_t events = 0;
    std::size_t slot = 0;
    std::string_view prefix;
    bool single_prefix = false;
    bool hashed = false;  // whether it has a place among the kept elements
  };
  std::vector<QuickMark> quick_marks_;
};

}  // namespace kavlo::pml::shape_detail
