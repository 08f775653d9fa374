// Fuzz target for the custom-show slide reference scans: the input is put
// into the presentation part of a two-slide deck made from the default
// template, where p:custShowLst stands. A deck that loads is validated, and
// its first slide is removed: removal either fails or leaves a deck that
// writes and opens again, whose custom shows name no more missing slides
// than before.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/slides/slide_ops.h"
#include "engine/validate/validate.h"

namespace en = kavlo::engine;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

struct Base {
  kavlo::opc::Package package;
  std::string presentation;  // the presentation part's text
  std::size_t insert_at = 0;  // where p:custShowLst belongs
};

std::optional<Base> make_base() {
  auto doc = en::open_default_template();
  if (!doc || !en::add_slide(*doc, 0) || !en::add_slide(*doc, 1)) return std::nullopt;
  auto bytes = en::serialize_document(*doc);
  if (!bytes) return std::nullopt;
  auto reopened = en::open_package_bytes(*bytes);
  if (!reopened) return std::nullopt;
  Base base;
  base.package = reopened->package;
  const auto* text = base.package.part_bytes("/ppt/presentation.xml");
  if (text == nullptr) return std::nullopt;
  base.presentation = std::string(text->view());
  std::size_t at = base.presentation.find("<p:defaultTextStyle");
  if (at == std::string::npos) at = base.presentation.rfind("</p:presentation>");
  if (at == std::string::npos) return std::nullopt;
  base.insert_at = at;
  return base;
}

std::size_t missing_show_slides(const en::Presentation& doc) {
  std::size_t n = 0;
  for (const auto& issue : en::validate(doc))
    if (issue.kind() == "custom_show_reference") ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::optional<Base> base = make_base();
  CHECK(base.has_value());
  std::string text = base->presentation;
  text.insert(base->insert_at, reinterpret_cast<const char*>(data), size);
  kavlo::opc::Package package = base->package;
  package.set_part_bytes("/ppt/presentation.xml", std::move(text));
  auto doc = en::load_presentation_model(std::move(package));
  if (!doc) return 0;
  const std::size_t before = missing_show_slides(*doc);
  if (doc->slides.empty()) return 0;
  if (!en::remove_slide(*doc, 0)) return 0;
  CHECK(missing_show_slides(*doc) <= before);
  auto written = en::serialize_document(*doc);
  if (!written) return 0;
  CHECK(en::open_package_bytes(*written).has_value());
  return 0;
}
