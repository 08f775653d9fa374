// Fuzz target for the master text-style levels: the input stands where
// p:txStyles stands in the slide master of the default template (an empty
// input leaves the master without one). Byte 0 picks the style (title, body,
// other, or a name that is none of them) and the level (0 to 10, so both
// refused levels come up); the rest is the text. On a deck that loads, the
// selector either fails or reads; a level edit either fails leaving the deck
// as it was, or gives a deck that writes, opens again and reads the level
// back equal, and repeating the edit changes nothing; setting a level to
// what it already holds changes nothing either.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/equal.h"
#include "engine/document/load.h"
#include "engine/slides/master_text_styles.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"

namespace en = kavlo::engine;
namespace dt = kavlo::dml::text;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

struct Base {
  kavlo::opc::Package package;
  std::string master_name;
  std::string before, after;  // the master's text around p:txStyles
};

std::optional<Base> make_base() {
  auto doc = en::open_default_template();
  if (!doc || doc->masters.empty()) return std::nullopt;
  auto bytes = en::serialize_document(*doc);
  if (!bytes) return std::nullopt;
  auto reopened = en::open_package_bytes(*bytes);
  if (!reopened) return std::nullopt;
  Base base;
  base.package = reopened->package;
  base.master_name = reopened->masters[0].part_name;
  const auto* text = base.package.part_bytes(base.master_name);
  if (text == nullptr) return std::nullopt;
  const std::string master(text->view());
  const std::size_t start = master.find("<p:txStyles");
  const std::string_view end_tag = "</p:txStyles>";
  const std::size_t end = master.find(end_tag);
  if (start == std::string::npos || end == std::string::npos) return std::nullopt;
  base.before = master.substr(0, start);
  base.after = master.substr(end + end_tag.size());
  return base;
}

std::string serialized(const en::Presentation& doc) {
  auto bytes = en::serialize_document(doc);
  CHECK(bytes.has_value());
  return *bytes;
}

dt::ParagraphProperties new_level(std::uint8_t selector) {
  dt::ParagraphProperties p;
  p.alignment = selector & 1 ? dt::TextAlignment::Ctr : dt::TextAlignment::R;
  p.margin_left = 1000 * (selector >> 4);
  p.indent = -500;
  return p;
}

void exercise(const en::Presentation& loaded, std::string_view style, std::size_t level, std::uint8_t selector) {
  auto current = en::check_master_text_style_selector(loaded, 0, style, level);
  en::Presentation doc = loaded;
  // A deck whose parts do not write as they stand says nothing about edits.
  if (!en::serialize_document(doc)) return;
  const std::string before = serialized(doc);
  if (current && *current) {
    // The level set to what it holds: nothing to write.
    CHECK(en::edit_master_text_style(doc, 0, style, level, **current).has_value());
    CHECK(serialized(doc) == before);
  }
  const dt::ParagraphProperties wanted = new_level(selector);
  auto edited = en::edit_master_text_style(doc, 0, style, level, wanted);
  CHECK(edited.has_value() == current.has_value());
  if (!edited) {
    CHECK(serialized(doc) == before);
    return;
  }
  const std::string written = serialized(doc);
  auto reopened = en::open_package_bytes(written);
  CHECK(reopened.has_value());
  auto read_back = en::check_master_text_style_selector(*reopened, 0, style, level);
  CHECK(read_back.has_value() && read_back->has_value());
  CHECK(dt::paragraph_properties_equal(**read_back, wanted));
  CHECK(en::edit_master_text_style(doc, 0, style, level, wanted).has_value());
  CHECK(serialized(doc) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::optional<Base> base = make_base();
  CHECK(base.has_value());
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string text = base->before;
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  text += base->after;
  kavlo::opc::Package package = base->package;
  package.set_part_bytes(base->master_name, std::move(text));
  auto doc = en::load_presentation_model(std::move(package));
  if (!doc || doc->masters.empty() || doc->masters[0].model() == nullptr) return 0;
  static constexpr std::string_view kStyles[] = {"title", "body", "other", "notes"};
  const std::string_view style = kStyles[selector & 3];
  const std::size_t level = (selector >> 2) % 11;
  exercise(*doc, style, level, selector);
  // The neighbouring level of the same style too, so that a new level is
  // placed among the ones the input already holds.
  exercise(*doc, style, level % 9 + 1, selector);
  return 0;
}
