/*
 * Reads a tag's attributes into items once, or twice when a name is repeated, and classifies each
 * value on the way in so that later reads can skip the decoder. Lookups go through find and
 * resolve over all the items, while the retained list stops where the checked walk stopped. Errors
 * met while walking are stored and reported only by the calls that have to fail on them.
 */
#include "dml/attribute_table.h"

#include <cstring>

#include "base/propagate.h"
#include "base/utf8.h"

namespace kavlo::dml {

using xml::PartXmlError;
using xml::XmlResult;

namespace {

// Names of one tag and the names looked up mostly differ in length or first
// byte, which are compared first.
bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

AttributeTable::AttributeTable(const xml::Event& tag) : tag_(&tag) {
  auto error = walk(true);
  if (!error) return;
  if (error->code != xml::XmlErrorCode::AttributeDuplicate) {
    malformed_ = std::move(error);
    return;
  }
  // A repeated name ends the checked walk but not a lookup, which goes on
  // to the attributes after it: they are read again without the check.
  repeated_ = std::move(error);
  // For the names x, y, x, z the checked walk stops with two items, so before_repeated_ is 2; the
  // second walk starts again from slot 0 and leaves count_ at 4. more_ has to be emptied as well,
  // or its old items would come first.
  before_repeated_ = count_;
  count_ = 0;
  more_.clear();
  malformed_ = walk(false);
}

// Attributes added before an error stay in the table, which is why lookups still work on the part
// of a tag that precedes a malformed attribute.
std::optional<xml::XmlError> AttributeTable::walk(bool check_duplicates) {
  auto cursor = tag_->attributes(check_duplicates);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::move(next.error());
    if (!*next) return std::nullopt;
    add(**next);
  }
}

void AttributeTable::add(const xml::Attribute& attr) {
  const std::string_view local = xml::local_name_of(attr.name);
  // Values are short and mostly ASCII without references: one pass tells.
  unsigned char high = 0;
  bool reference = false;
  bool control = false;
  for (char c : attr.value) {
    high |= static_cast<unsigned char>(c);
    reference |= c == '&';
    control |= static_cast<unsigned char>(c) < 0x20;
  }
  // `high` is the OR of all bytes, so its top bit is set once any byte is not ASCII; only then is
  // the full UTF-8 check run.
  const bool utf8 = high < 0x80 || base::is_valid_utf8(attr.value);
  // The three flags are nested: normal implies plain, and plain implies utf8. A value with `&lt;`
  // is neither plain nor normal; one with a literal tab is plain but not normal. The item keeps
  // pointers into the tag's bytes, not copies.
  const Item item{attr.name.data(),
                  attr.value.data(),
                  attr.name.size(),
                  attr.name.size() - local.size(),
                  attr.value.size(),
                  utf8,
                  utf8 && !reference,
                  utf8 && !reference && !control};
  if (count_ < kInline) inline_[count_] = item;
  else more_.push_back(item);
  ++count_;
}

namespace {

// A namespace declaration ("xmlns", "xmlns:r") is never a typed attribute,
// whatever the declared prefix is called.
bool is_declaration_name(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

}  // namespace

// Declarations have to be passed over because the local name of xmlns:id is id, which would
// otherwise answer a lookup of that name.
const AttributeTable::Item* AttributeTable::find(std::string_view local) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& it = item(i);
    if (it.utf8 && same_bytes(it.local(), local) && !is_declaration_name(it.name())) return &it;
  }
  return nullptr;
}

XmlResult<std::string> AttributeTable::resolve(const Item& item) const {
  if (item.plain) return std::string(item.value());
  auto value = xml::decode_attribute_value(item.value(), xml::ValueMode::Unescape, tag_->offset_of(item.value()));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  return std::move(*value);
}

XmlResult<std::string> AttributeTable::normalized_value(std::size_t i) const {
  const Item& it = item(i);
  // Being plain is not enough here: a literal tab holds no reference, yet it still has to go
  // through the decoder.
  if (it.normal) return std::string(it.value());
  auto value = xml::decode_attribute_value(it.value(), xml::ValueMode::Normalize10, tag_->offset_of(it.value()));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  return std::move(*value);
}

// The result may point into `scratch`, so it lasts only until the caller changes or reuses that
// string; `scratch` is left alone when the value is already normal.
XmlResult<std::string_view> AttributeTable::normalized_view(std::size_t i, std::string& scratch) const {
  const Item& it = item(i);
  if (it.normal) return it.value();
  auto value = normalized_value(i);
  KAVLO_TRY(value);
  scratch = std::move(*value);
  return std::string_view(scratch);
}

XmlResult<std::optional<TypedAttribute>> AttributeTable::typed(std::string_view local) const {
  const Item* it = find(local);
  // Absence is a success holding an empty optional; the error side is kept for a found value that
  // fails to decode.
  if (it == nullptr) return std::optional<TypedAttribute>{};
  auto value = resolve(*it);
  KAVLO_TRY(value);
  return std::optional<TypedAttribute>{TypedAttribute{it->value(), std::move(*value)}};
}

XmlResult<std::optional<AttributeTable::TypedView>> AttributeTable::typed_view(std::string_view local,
                                                                              std::string& scratch) const {
  const Item* it = find(local);
  if (it == nullptr) return std::optional<TypedView>{};
  const std::string_view raw = it->value();
  // A plain value serves as both raw and resolved text; otherwise the resolved view depends on
  // `scratch` staying unchanged.
  if (it->plain) return std::optional<TypedView>{TypedView{raw, raw}};
  auto value = resolve(*it);
  KAVLO_TRY(value);
  scratch = std::move(*value);
  return std::optional<TypedView>{TypedView{raw, scratch}};
}

// With typed name w and the attributes p:w, w, q:w, the first is skipped as the one typed() reads,
// the second because it is unprefixed, and q:w is kept.
XmlResult<Attributes> AttributeTable::retained(std::initializer_list<std::string_view> typed) const {
  Attributes out;
  // One bit for each typed name, so the list must not exceed 32 names.
  std::uint32_t taken = 0;  // bit i: the typed name i has been read
  const std::size_t reach = checked_size();
  for (std::size_t i = 0; i < reach; ++i) {
    const Item& it = item(i);
    const std::string_view name = it.name();
    const std::string_view local = it.local();
    // The local name is a suffix of the name: the two are the same size
    // exactly when the attribute is unprefixed.
    const bool unprefixed = name.size() == local.size();
    bool skip = false;
    std::uint32_t bit = 1;
    for (auto t : typed) {
      // Leaves `skip` false, so namespace declarations are retained even when their local name
      // equals a typed one.
      if (is_declaration_name(name)) break;
      if (same_bytes(local, t)) {
        if (!(taken & bit) && it.utf8) {
          // Only a UTF-8 value uses up the name, matching find: after a first match that is not
          // UTF-8, a later one can still be the typed attribute.
          taken |= bit;
          skip = true;
        } else if (unprefixed) {
          skip = true;  // would repeat the typed attribute the writer writes
        }
      } else if (!unprefixed && same_bytes(name, t)) {
        // Covers typed names listed with their prefix, such as r:id, which a local name cannot
        // equal.
        skip = true;
      }
      bit <<= 1;
    }
    if (skip) continue;
    if (auto bad = base::validate_utf8(name)) return std::unexpected(PartXmlError::from_utf8(*bad));
    auto value = resolve(it);
    KAVLO_TRY(value);
    out.push_back({std::string(name), std::move(*value)});
  }
  // Tested after the loop so that a bad name or value earlier in the tag is reported first.
  if (const auto& error = checked_error()) return std::unexpected(PartXmlError::from_attr(*error));
  return out;
}

XmlResult<void> AttributeTable::check_drawingml_namespace_binding() const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& it = item(i);
    if (it.name() != "xmlns:a") continue;
    auto value = resolve(it);
    KAVLO_TRY(value);
    // The comparison uses the resolved value, so a URI written with character references still
    // matches.
    if (*value != kDrawingMlUri)
      return std::unexpected(PartXmlError::invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace"));
  }
  if (malformed_) return std::unexpected(PartXmlError::from_attr(*malformed_));
  return {};
}

XmlResult<void> AttributeTable::end() const {
  if (malformed_) return std::unexpected(PartXmlError::from_attr(*malformed_));
  return {};
}

XmlResult<void> AttributeTable::checked_end() const {
  // When both errors are stored the repeated name is the one reported, since the checked walk met
  // it first.
  if (const auto& error = checked_error()) return std::unexpected(PartXmlError::from_attr(*error));
  return {};
}

}  // namespace kavlo::dml
