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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "base/string_hash.h"
#include "pml/shape_tree/shape_reading.h"
#include "base/utf8.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

inline constexpr std::string_view kCompatibilityAttributes[] = {"Requires",         "Ignorable",       "ProcessContent",
                                                         "MustUnderstand",   "PreserveElements", "PreserveAttributes"};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The prefix uses of one element text, against the prefixes bound outside.
class ClosureScan {
 public:
  // The uses of one element passed over (see pass_over_recording).
  using RecordedUses = base::SmallVector<std::string_view, 4>;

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
      // Most values hold neither a reference nor a colon: one look at their
      // bytes settles both.
      bool reference = false, colon = false;
      for (const char c : raw) {
        reference = reference || c == '&';
        colon = colon || c == ':';
      }
      if (!reference) {
        if (colon || is_compatibility_attribute(name)) note_value(name, raw);
        continue;
      }
      auto value = xml::decode_attribute_value(raw, xml::ValueMode::Unescape, tag.offset_of(raw));
      if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
      note_value(name, *value);
    }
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
    // One loop finds the colon and whether the prefix is plain ASCII, which
    // needs no further UTF-8 check.
    std::size_t colon = 0;
    bool ascii = true;
    for (; colon < qname.size() && qname[colon] != ':'; ++colon)
      ascii = ascii && static_cast<unsigned char>(qname[colon]) < 0x80;
    if (colon == qname.size()) {
      if (!element) return {};
      colon = 0;
    }
    const std::string_view prefix = qname.substr(0, colon);
    if (!ascii)
      if (auto bad = base::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
    note_prefix(prefix);
    return {};
  }

  // Most names share one prefix: a prefix already found used, or bound
  // nowhere outside, stays so, and is remembered to skip the lookups.
  void note_prefix(std::string_view prefix) {
    if (recording_) record(prefix);
    if (settled_known_ && prefix == settled_) return;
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
    if (!recorded_.empty() && recorded_.back() == prefix) return;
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
  // The attributes of the tag being noted other than declarations (name,
  // raw value); kept between tags so that its room is reused.
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
  std::vector<std::string_view> names_;              // every attribute name of the tag so far
  std::unordered_set<std::string_view> names_set_;  // the same, once the tag has many
};

}  // namespace kavlo::pml::shape_detail
