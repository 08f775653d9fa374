// Fuzz target for the shape-tree edits of a slide: the input stands where
// p:spTree stands in the one slide of a deck made from the default
// template. On a deck that loads, for each of the first top-level children:
// a move to the end and back gives the children as they were; a removal,
// grouping the child with the next one (and dissolving the new group again)
// and dissolving the child as a group each either fail leaving the slide's
// text as it was, or leave a slide that writes, reads again with the
// expected number of children, and a deck that writes and opens again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/shapes/group.h"
#include "engine/shapes/remove.h"
#include "pml/parts/slide_part.h"

namespace en = kavlo::engine;
namespace shapes = kavlo::engine::shapes;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

const en::PartOwner kSlide = en::PartOwner::slide(0);
const std::vector<std::size_t> kTop;

struct Base {
  kavlo::opc::Package package;
  std::string slide_name;
  std::string before, after;  // the slide's text around p:spTree
};

std::optional<Base> make_base() {
  auto doc = en::open_default_template();
  if (!doc || !en::add_slide(*doc, 0)) return std::nullopt;
  auto bytes = en::serialize_document(*doc);
  if (!bytes) return std::nullopt;
  auto reopened = en::open_package_bytes(*bytes);
  if (!reopened || reopened->slides.empty()) return std::nullopt;
  Base base;
  base.package = reopened->package;
  base.slide_name = reopened->slides[0].part_name;
  const auto* text = base.package.part_bytes(base.slide_name);
  if (text == nullptr) return std::nullopt;
  const std::string slide(text->view());
  const std::size_t start = slide.find("<p:spTree");
  const std::string_view end_tag = "</p:spTree>";
  const std::size_t end = slide.find(end_tag);
  if (start == std::string::npos || end == std::string::npos) return std::nullopt;
  base.before = slide.substr(0, start);
  base.after = slide.substr(end + end_tag.size());
  return base;
}

const std::vector<kavlo::pml::ShapeTreeChild>& children(const en::Presentation& doc) {
  return doc.slides[0].slide->common_data.shape_tree.children;
}

std::size_t child_count(const en::Presentation& doc) { return children(doc).size(); }

std::optional<std::string> slide_text(const en::Presentation& doc) {
  auto text = en::write_owner_part(doc, kSlide);
  if (!text) return std::nullopt;
  return *text;
}

// After an edit that succeeded: the slide writes and reads again with
// `children` top-level children, and the whole deck writes and opens.
void check_edited(const en::Presentation& doc, std::size_t children) {
  CHECK(child_count(doc) == children);
  auto text = slide_text(doc);
  CHECK(text.has_value());
  auto again = kavlo::pml::read_slide_part(*text);
  CHECK(again.has_value());
  CHECK(again->common_data.shape_tree.children.size() == children);
  auto bytes = en::serialize_document(doc);
  CHECK(bytes.has_value());
  CHECK(en::open_package_bytes(*bytes).has_value());
}

// After an edit that failed: the slide is as it was.
void check_unchanged(const en::Presentation& doc, const std::string& before) {
  auto text = slide_text(doc);
  CHECK(text.has_value() && *text == before);
}

void exercise(const en::Presentation& loaded, std::size_t i, const std::string& before) {
  const std::size_t n = child_count(loaded);
  {
    en::Presentation doc = loaded;
    if (shapes::move_shape(doc, kSlide, i, n - 1)) {
      check_edited(doc, n);
      CHECK(shapes::move_shape(doc, kSlide, n - 1, i).has_value());
      // The children are back in their order with their markup; retained
      // content between them keeps its place relative to the children that
      // did not move, so it may now stand on the other side of this one.
      CHECK(children(doc) == children(loaded));
      check_edited(doc, n);
    } else {
      check_unchanged(doc, before);
    }
  }
  {
    en::Presentation doc = loaded;
    if (shapes::remove_shape(doc, kSlide, i)) check_edited(doc, n - 1);
    else check_unchanged(doc, before);
  }
  if (i + 1 < n) {
    en::Presentation doc = loaded;
    const std::size_t selection[] = {i + 1, i};
    auto group = shapes::group_shapes(doc, kSlide, kTop, selection);
    if (!group) {
      check_unchanged(doc, before);
    } else {
      CHECK(*group == i);
      check_edited(doc, n - 1);
      const std::string grouped = *slide_text(doc);
      auto members = shapes::ungroup_shape(doc, kSlide, kTop, *group);
      if (members) check_edited(doc, n - 2 + *members);
      else check_unchanged(doc, grouped);
    }
  }
  {
    en::Presentation doc = loaded;
    auto members = shapes::ungroup_shape(doc, kSlide, kTop, i);
    if (members) check_edited(doc, n - 1 + *members);
    else check_unchanged(doc, before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::optional<Base> base = make_base();
  CHECK(base.has_value());
  std::string text = base->before;
  text.append(reinterpret_cast<const char*>(data), size);
  text += base->after;
  kavlo::opc::Package package = base->package;
  package.set_part_bytes(base->slide_name, std::move(text));
  auto doc = en::load_presentation_model(std::move(package));
  if (!doc || doc->slides.empty()) return 0;
  auto before = slide_text(*doc);
  if (!before || !en::serialize_document(*doc)) return 0;
  const std::size_t n = child_count(*doc);
  for (std::size_t i = 0; i < n && i < 4; ++i) exercise(*doc, i, *before);
  return 0;
}
