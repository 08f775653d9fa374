/*
 * Gives the theme readers and writers their common handling of attributes and of elements kept as
 * source text. A ThemeTag scans a start tag once, on construction, and its lookups then work on
 * the stored list; a scan error is held back until a lookup runs past the attributes stored before
 * it. Captured elements are slices of the source, which ThemeItemWriter later puts back by slot
 * number. Its callers run `check` first and then `write` with rising slots.
 */
#include "dml/theme/conventions.h"

#include <algorithm>

#include "xml/helpers.h"
#include "xml/names.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::dml::theme {
namespace {

ThemeError attribute_error(const xml::XmlError& e) { return ThemeError::from_xml(xml::PartXmlError::from_attr(e)); }

ThemeResult<std::string> expand(const xml::Event& tag, const xml::Attribute& attribute) {
  // Most values hold no reference: taken as they are once they are UTF-8.
  if (attribute.value.find('&') == std::string_view::npos && base::is_valid_utf8(attribute.value)) {
    return std::string(attribute.value);
  }
  // Values that are not valid UTF-8 also come this way, so the decoder judges them and is given
  // their offset for its error.
  auto value = xml::decode_attribute_value(attribute.value, xml::ValueMode::Unescape, tag.offset_of(attribute.value));
  if (!value) return std::unexpected(ThemeError::from_xml(xml::wrap_reader_error(value.error())));
  return std::move(*value);
}

// `expand` into `out`.
ThemeResult<void> expand_into(const xml::Event& tag, const xml::Attribute& attribute, std::string& out) {
  if (attribute.value.find('&') == std::string_view::npos && base::is_valid_utf8(attribute.value)) {
    out.assign(attribute.value);
    return {};
  }
  // Decoded into a separate string first, so `out` keeps its old content when decoding fails.
  auto value = expand(tag, attribute);
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

}  // namespace

std::string theme_local_name(const xml::Event& tag) { return base::utf8_lossy(xml::local_name_of(tag.name)); }

ThemeTag::ThemeTag(const xml::Event& tag) : tag_(tag) {
  auto add = [this](const xml::Attribute& attribute) {
    if (count_ < kInline) {
      inline_[count_] = attribute;
    } else {
      // True just once, when inline_ is full and one more attribute arrives. The inline entries
      // are copied over first, so from then on overflow_ alone holds the complete list in source
      // order.
      if (overflow_.empty()) overflow_.assign(inline_.begin(), inline_.end());
      overflow_.push_back(attribute);
    }
    ++count_;
  };
  // The checked cursor reports a malformed or repeated attribute as the
  // tokenizer does; lookups meet that error once they pass what was read.
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) {
      error_ = attribute.error();
      return;
    }
    if (!*attribute) return;
    add(**attribute);
  }
}

std::span<const xml::Attribute> ThemeTag::attributes() const {
  // With exactly kInline attributes overflow_ is still empty, so the comparison must be strict.
  // The span points into this object and must not outlive it.
  if (count_ > kInline) return overflow_;
  return std::span<const xml::Attribute>(inline_.data(), count_);
}

// Names are compared as written, prefix included. An absent attribute is a success holding an
// empty optional, distinct from an error.
ThemeResult<std::optional<std::string>> ThemeTag::find(std::string_view name) const {
  for (const auto& attribute : attributes()) {
    if (attribute.name != name) continue;
    auto value = expand(tag_, attribute);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>{std::move(*value)};
  }
  // Absence is certain only if the whole tag was scanned. For a tag with name, b and a repeated b,
  // looking up `name` succeeds, while looking up `c` returns the error for the repeat.
  if (error_) return std::unexpected(attribute_error(*error_));
  return std::optional<std::string>{};
}

ThemeResult<std::string> ThemeTag::require(std::string_view name) const {
  auto value = find(name);
  if (!value) return std::unexpected(value.error());
  // Only absence counts as missing: name="" yields an empty string and succeeds.
  if (!*value) {
    return std::unexpected(ThemeError::missing_attribute(theme_local_name(tag_), name));
  }
  return std::move(**value);
}

// Gives the same results as `require` without building an optional; on failure `out` is unchanged.
ThemeResult<void> ThemeTag::require_into(std::string_view name, std::string& out) const {
  for (const auto& attribute : attributes()) {
    if (attribute.name == name) return expand_into(tag_, attribute, out);
  }
  if (error_) return std::unexpected(attribute_error(*error_));
  return std::unexpected(ThemeError::missing_attribute(theme_local_name(tag_), name));
}

ThemeResult<std::vector<ThemeAttribute>> ThemeTag::collect(std::initializer_list<std::string_view> typed,
                                                           bool skip_xmlns_a) const {
  std::vector<ThemeAttribute> out;
  for (const auto& attribute : attributes()) {
    std::string_view name = attribute.name;
    if (std::find(typed.begin(), typed.end(), name) != typed.end()) continue;
    // Drops the declaration of the prefix a alone; other namespace declarations are kept like
    // ordinary attributes.
    if (skip_xmlns_a && name == "xmlns:a") continue;
    // `expand` deals with the encoding of values only, so the name is checked here before it is
    // stored.
    if (auto bad = base::validate_utf8(name)) return std::unexpected(ThemeError::from_xml(xml::PartXmlError::from_utf8(*bad)));
    auto value = expand(tag_, attribute);
    if (!value) return std::unexpected(value.error());
    // Values are stored expanded: A&amp;B is held as A&B and escaped again by
    // append_theme_attribute.
    out.push_back({std::string(name), std::move(*value)});
  }
  // A list cut short by a scan error is refused, since writing it back would lose attributes.
  if (error_) return std::unexpected(attribute_error(*error_));
  return out;
}

ThemeResult<std::optional<std::string>> find_theme_attribute(const xml::Event& tag, std::string_view name) {
  // Each call scans the tag anew, so several lookups on one tag are cheaper through a single
  // ThemeTag. The result owns its string and outlives the temporary.
  return ThemeTag(tag).find(name);
}

ThemeResult<std::string> require_theme_attribute(const xml::Event& tag, std::string_view name) {
  return ThemeTag(tag).require(name);
}

ThemeResult<std::vector<ThemeAttribute>> collect_theme_attributes(const xml::Event& tag,
                                                                  std::initializer_list<std::string_view> typed,
                                                                  bool skip_xmlns_a) {
  return ThemeTag(tag).collect(typed, skip_xmlns_a);
}

ThemeResult<ThemeText> capture_theme_item(ThemeReader& reader, const xml::Event& element) {
  // An empty tag is the whole element, so its raw bytes suffice and nothing more is read.
  if (element.kind == xml::EventKind::EmptyTag) return reader.slice(element.raw);
  // The element's own source bytes, a slice of the shared payload.
  auto text = xml::element_subtree_view(reader, element);
  if (!text) return std::unexpected(ThemeError::from_xml(std::move(text.error())));
  return reader.slice(*text);
}

ThemeResult<std::vector<ThemeText>> read_theme_leaf_children(ThemeReader& reader, const xml::Event& tag) {
  std::vector<ThemeText> children;
  // An empty tag has no content or end tag to read up to, so the reader is left alone.
  if (tag.kind == xml::EventKind::EmptyTag) return children;
  std::string_view local = xml::local_name_of(tag.name);
  auto read = for_each_theme_child(reader, local, [&](const xml::Event& child) -> ThemeResult<void> {
    auto text = capture_theme_item(reader, child);
    if (!text) return std::unexpected(text.error());
    children.push_back(std::move(*text));
    return {};
  });
  KAVLO_TRY(read);
  return children;
}

ThemeResult<void> ThemeReader::left_out_or(ThemeResult<void> read, std::string_view entry) {
  // Success, a reader without a notes list and XML errors pass through unchanged. Any other error
  // becomes a note, such as one starting "theme colour dk1 left out: ", and the caller sees
  // success, so it must itself discard what was half read.
  if (read || notes_ == nullptr || read.error().kind == ThemeError::Kind::Xml) return read;
  std::string note = "theme ";
  note += entry;
  note += " left out: ";
  note += format_theme_error(read.error());
  notes_->push_back(std::move(note));
  return {};
}

void append_theme_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  // Only the value is escaped; the name is written as given.
  xml::append_xml_special_escaped(out, value);
  out += '"';
}

void append_theme_attributes(std::string& out, const std::vector<ThemeAttribute>& attributes) {
  for (const auto& a : attributes) append_theme_attribute(out, a.name, a.value);
}

ThemeItemWriter::ThemeItemWriter(const std::vector<ThemeRetainedItem>& items) {
  // Holds pointers into `items`, so that vector must outlive the writer and stay unchanged
  // meanwhile.
  for (const auto& item : items) order_.push_back(&item);
  // The sort is stable so that items sharing a slot keep their stored order.
  std::stable_sort(order_.begin(), order_.end(), [](auto* a, auto* b) { return a->slot < b->slot; });
}

ThemeResult<void> ThemeItemWriter::check(const std::vector<ThemeRetainedItem>& items, std::size_t last,
                                         std::string_view owner) {
  for (const auto& item : items) {
    // `last` itself is a valid slot: with `last` 1, slot 1 passes and slot 2 fails.
    if (item.slot > last) {
      return std::unexpected(
          ThemeError::make(ThemeError::Kind::Internal, std::string(owner) + " item at slot " + std::to_string(item.slot)));
    }
  }
  return {};
}

// Emits the run of items at exactly `slot`, byte for byte. With items at 0, 2 and 2, write(0)
// emits one, write(1) none and write(2) both. Passing over a slot that has items would leave next_
// stuck there and hold back all later ones.
void ThemeItemWriter::write(std::string& out, std::size_t slot) {
  while (next_ < order_.size() && order_[next_]->slot == slot) out += order_[next_++]->text.view();
}

}  // namespace kavlo::dml::theme
