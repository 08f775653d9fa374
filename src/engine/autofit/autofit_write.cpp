/*
 * Writes a fit result back into the stored part that owns the text. apply_fit_text selects a
 * reader and writer by content type, and write_into_part parses the part, follows the child path
 * and hands the child to apply_fitted_size, which edits the model in memory. The package is
 * touched only in the last step, after the model and then the bytes have proved different, so a
 * refusal at an earlier point leaves it unchanged. Nothing is kept between calls. Refusals made
 * here pass through autofit_owner_error, so they name the part, path and cell.
 */
#include "engine/autofit/autofit_write.h"

#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include "base/number_text.h"
#include "engine/document/load.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"

namespace kavlo::engine {

namespace dt = dml::text;

// Both numbers are thousandths of a percent, so a scale of 62500 means 62.5%. The kind decides
// which fields apply_fitted_size reads; the rest keep their defaults.
AutofitValue autofit_normal_pair(std::uint32_t font_scale, std::uint32_t line_spacing_reduction) {
  AutofitValue v;
  v.kind = AutofitValue::Kind::NormalPair;
  v.font_scale = font_scale;
  v.line_spacing_reduction = line_spacing_reduction;
  return v;
}

AutofitValue autofit_resize(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  AutofitValue v;
  v.kind = AutofitValue::Kind::Resize;
  v.x = x, v.y = y, v.cx = cx, v.cy = cy;
  return v;
}

// An empty family means that only the size changes and the typefaces stay as they are.
AutofitValue autofit_point_size(std::uint16_t point_size, std::optional<std::string> family) {
  AutofitValue v;
  v.kind = AutofitValue::Kind::PointSize;
  v.point_size = point_size;
  v.family = std::move(family);
  return v;
}

// The initialiser is positional and must follow the field order of AutofitOwner. The part name and
// the XML snapshot are both strings, so swapping them would still compile. The snapshot also
// counts in operator==.
AutofitOwner autofit_owner_of(const FitFrame& frame) {
  return AutofitOwner{frame.cell, frame.owner_part, frame.child_path, frame.owner_xml};
}

// fit_owner_message builds the same cell text on its own, so a change of format has to be made in
// both places.
std::string format_autofit_cell(const std::optional<AutofitCell>& cell) {
  if (!cell) return "None";
  return "Some((" + std::to_string(cell->first) + ", " + std::to_string(cell->second) + "))";
}

// With path {2, 0} and no cell, the text after the part name reads "[2, 0] cell None: " followed
// by the message.
KavloError autofit_owner_error(std::string_view owner_part, const std::vector<std::uint64_t>& child_path,
                               const std::optional<AutofitCell>& cell, std::string_view message) {
  return KavloError::Render{"autofit " + std::string(owner_part) + " " + format_child_path(child_path) +
                            " cell " + format_autofit_cell(cell) + ": " + std::string(message)};
}

void set_run_size_and_typeface(std::uint16_t point_size, const std::optional<std::string>& family,
                               dt::RunProperties& properties) {
  // Sizes are stored in hundredths of a point: 18 becomes 1800. Widening to 32 bits first leaves
  // room for the largest input, 65535, which gives 6553500.
  properties.size = static_cast<std::int32_t>(point_size) * 100;
  // Returning before rare.edit() keeps the rarely set properties unopened when only the size
  // changes.
  if (!family) return;
  dt::RarelySetRunProperties& rare = properties.rare.edit();
  for (base::Box<dt::TextFont>* slot : {&rare.latin, &rare.east_asian, &rare.complex_script}) {
    if (*slot)
      (*slot)->typeface = *family;
    else
      *slot = dt::TextFont{*family, {}};
  }
}

namespace {

void set_box_size_and_typeface(std::uint16_t point_size, const std::optional<std::string>& family,
                               dt::RunPropertiesBox& box) {
  // The box has to hold a value before it is dereferenced below; a new one starts with default run
  // properties.
  if (!box) box.emplace();
  set_run_size_and_typeface(point_size, family, *box);
}

void apply_point_size(dt::TextBody& body, std::uint16_t point_size, const std::optional<std::string>& family) {
  body.body_properties.wrap = dt::TextWrap::Square;
  // Replacing the autofit choice also drops an earlier normal autofit, whose font scale would
  // otherwise shrink the new size again.
  body.body_properties.autofit = dt::TextAutofit(dt::NoAutofit{});
  for (dt::TextParagraph& paragraph : body.paragraphs) {
    // The default run properties live inside the paragraph properties, so these have to exist
    // first.
    if (!paragraph.paragraph_properties) paragraph.paragraph_properties.emplace();
    set_box_size_and_typeface(point_size, family, paragraph.paragraph_properties->default_run_properties);
    // A paragraph without items has no run to carry the size; its end-of-paragraph properties set
    // the height of the empty line.
    set_box_size_and_typeface(point_size, family, paragraph.end_paragraph_run_properties);
    for (dt::TextRunItem& item : paragraph.items) {
      std::visit(
          [&](auto& it) {
            using T = std::decay_t<decltype(it)>;
            // A field is held through a box and needs the arrow, while the other item kinds are
            // reached directly. An item kind without run_properties would fail to compile here.
            if constexpr (std::is_same_v<T, dt::FieldBox>)
              set_box_size_and_typeface(point_size, family, it->run_properties);
            else
              set_box_size_and_typeface(point_size, family, it.run_properties);
          },
          item);
    }
  }
}

// The value of a normAutofit percentage as written: thousandths of a
// percent ("62500"), or a percentage ("62.5%"); `absent` when it is not
// written. Nothing for a text that is neither.
std::optional<double> autofit_percentage(const std::optional<std::string>& text, double absent) {
  if (!text) return absent;
  std::string_view value = *text;
  // Both spellings end up on one scale: "62.5%" loses its sign and gives 62.5 * 1000 = 62500, the
  // same as the text "62500".
  const bool percent = value.ends_with('%');
  if (percent) value.remove_suffix(1);
  const std::optional<double> number = base::parse_xsd_double(value);
  // Infinities and NaN are refused along with text that does not parse.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return percent ? *number * 1000.0 : *number;
}

// Whether the body's autofit is already a normal autofit with this scale
// and reduction, however it is written (fontScale absent is 100%,
// lnSpcReduction absent is 0%): such a body is left as written.
bool holds_normal_pair(const dt::TextBody& body, std::int32_t font_scale, std::int32_t line_spacing_reduction) {
  const auto& autofit = body.body_properties.autofit;
  const auto* normal = autofit ? std::get_if<dt::NormAutofit>(&*autofit) : nullptr;
  if (normal == nullptr) return false;
  // An empty optional never equals a number, so an unreadable percentage counts as different and
  // apply_normal_pair overwrites it.
  return autofit_percentage(normal->font_scale, 100000.0) == static_cast<double>(font_scale) &&
         autofit_percentage(normal->line_spacing_reduction, 0.0) == static_cast<double>(line_spacing_reduction);
}

void apply_normal_pair(dt::TextBody& body, std::int32_t font_scale, std::int32_t line_spacing_reduction) {
  // Leaving an equal pair alone preserves its spelling, such as "62.5%", so write_into_part sees
  // an unchanged child and reports false.
  if (holds_normal_pair(body, font_scale, line_spacing_reduction)) return;
  dt::NormAutofit fit;
  // Both attributes are written even at their defaults, 100000 and 0.
  fit.font_scale = std::to_string(font_scale);
  fit.line_spacing_reduction = std::to_string(line_spacing_reduction);
  body.body_properties.autofit = dt::TextAutofit(std::move(fit));
}

// The text body the owner names inside `child`, made editable; null when
// there is none.
dt::TextBody* owner_text_body(pml::ShapeTreeChild& child, const AutofitOwner& owner) {
  if (!owner.cell) {
    pml::ShapeElement* shape = child.get<pml::ShapeElement>();
    if (shape == nullptr || !shape->text_body) return nullptr;
    return &shape->text_body->edit();
  }
  pml::GraphicFrame* frame = child.get<pml::GraphicFrame>();
  if (frame == nullptr) return nullptr;
  auto* payload = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
  if (payload == nullptr) return nullptr;
  const auto [row, column] = *owner.cell;
  // The table is first examined through the read-only get(); edit() is called only once the cell
  // and its body are known to exist.
  const dml::table::TableModel& table = payload->table.get();
  // The order of the tests matters: the row index is checked before the row is used, and the
  // column against that row's own cell count, since rows may differ in length.
  if (row >= table.rows.size() || column >= table.rows[row].cells.size() ||
      !table.rows[row].cells[column].text_body)
    return nullptr;
  dml::table::TableRow& edited = payload->table.edit().rows.edit(row);
  return &edited.cells[column].text_body.edit();
}

// Whether the owner's text body exists, without making anything editable.
bool has_owner_text_body(const pml::ShapeTreeChild& child, const AutofitOwner& owner) {
  if (!owner.cell) {
    const pml::ShapeElement* shape = child.get<pml::ShapeElement>();
    return shape != nullptr && shape->text_body.has_value();
  }
  const pml::GraphicFrame* frame = child.get<pml::GraphicFrame>();
  if (frame == nullptr) return false;
  const auto* payload = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
  if (payload == nullptr) return false;
  const auto [row, column] = *owner.cell;
  const dml::table::TableModel& table = payload->table.get();
  // Indices are zero-based, so row 2 of a two-row table stops at the first test and yields false.
  return row < table.rows.size() && column < table.rows[row].cells.size() &&
         static_cast<bool>(table.rows[row].cells[column].text_body);
}

}  // namespace

std::expected<void, KavloError> apply_fitted_size(pml::ShapeTreeChild& child, const AutofitOwner& owner,
                                                  const AutofitValue& value) {
  // Resizing comes before the text lookup because it needs only a shape: one without a text body
  // can still be resized.
  if (value.kind == AutofitValue::Kind::Resize) {
    pml::ShapeElement* shape = child.get<pml::ShapeElement>();
    if (shape == nullptr) return std::unexpected(autofit_owner_error(owner, "resize owner is not a shape"));
    dml::ShapePropertiesContent& content = shape->shape_properties.edit();
    if (!content.transform) content.transform = dml::Transform2D{};
    content.transform->off = dml::TransformPair{value.x, value.y, {}};
    content.transform->ext = dml::TransformPair{value.cx, value.cy, {}};
    return {};
  }
  // Looked for first, so that a missing body leaves the child untouched.
  if (!has_owner_text_body(child, owner))
    return std::unexpected(autofit_owner_error(owner, "text owner disappeared"));
  // This pointer is used without a null test. That holds because has_owner_text_body checks the
  // same conditions as owner_text_body, so the two must be changed together.
  dt::TextBody* body = owner_text_body(child, owner);
  // Resize has already returned, so every kind other than NormalPair takes the point-size branch;
  // a newly added kind would land there too.
  if (value.kind == AutofitValue::Kind::NormalPair)
    apply_normal_pair(*body, value.font_scale, value.line_spacing_reduction);
  else
    apply_point_size(*body, value.point_size, value.family);
  return {};
}

namespace {

using Result = std::expected<bool, KavloError>;

// The child at `path` of `tree`, descending through groups only.
pml::ShapeTreeChild* child_at_path(pml::GroupShape& tree, std::span<const std::uint64_t> path) {
  // An empty path names no child, not the tree itself. For {2, 0}, child 2 must be a group, and
  // its child 0 is the result.
  if (path.empty()) return nullptr;
  pml::GroupShape* level = &tree;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] >= level->children.size()) return nullptr;
    pml::ShapeTreeChild& child = level->children[path[i]];
    // The last index may name any kind of child; only the steps before it have to be groups.
    if (i + 1 == path.size()) return &child;
    level = child.get<pml::GroupShape>();
    if (level == nullptr) return nullptr;
  }
  return nullptr;
}

template <class Part, class Write>
Result write_into_part(opc::Package& package, const AutofitOwner& owner, const AutofitValue& value,
                       const base::SharedBytes& stored, xml::XmlResult<Part> read, Write&& write) {
  // `read` is taken by value and owns the parsed model. `child` points into it, so the edit below
  // is what the writer later serialises.
  if (!read) return std::unexpected(autofit_owner_error(owner, read.error().message()));
  pml::ShapeTreeChild* child = child_at_path(read->common_data.shape_tree, owner.child_path);
  if (child == nullptr) return std::unexpected(autofit_owner_error(owner, "owner path disappeared"));
  // The copy is taken before the edit so that an edit without effect can be recognised. Otherwise
  // the writer could change the part merely by formatting it differently.
  const pml::ShapeTreeChild before = *child;
  // The error already carries the owner prefix, so it is passed on without wrapping it again.
  if (auto applied = apply_fitted_size(*child, owner, value); !applied) return std::unexpected(applied.error());
  if (*child == before) return false;
  auto bytes = write(*read);
  if (!bytes) return std::unexpected(autofit_owner_error(owner, bytes.error().message()));
  // A changed model may still serialise to the stored bytes, and that also counts as no change.
  if (stored.view() == *bytes) return false;
  package.set_part_bytes(owner.owner_part, std::move(*bytes));
  return true;
}

}  // namespace

std::expected<bool, KavloError> apply_fit_text(opc::Package& package, const AutofitOwner& owner,
                                               const AutofitValue& value) {
  auto stored = part_bytes_or_missing(package, owner.owner_part);
  if (!stored) return std::unexpected(stored.error());
  // The part's kind comes from the package's content types, not from its name. A part with no
  // recorded type is refused like one of an unsupported type.
  const std::optional<std::string_view> type = package.content_types.content_type_of(owner.owner_part);
  if (!type) return std::unexpected(autofit_owner_error(owner, "unsupported physical part kind"));
  // In each branch the part kind given to the reader has to match the writer, because the whole
  // part is written back, not just the edited child.
  if (*type == pml::kSlideContentType)
    return write_into_part(package, owner, value, *stored,
                           pml::read_slide_family_payload(*stored, pml::SlidePartKind::Slide), pml::write_slide_part);
  if (*type == pml::kSlideLayoutContentType)
    return write_into_part(package, owner, value, *stored,
                           pml::read_slide_family_payload(*stored, pml::SlidePartKind::Layout),
                           pml::write_slide_layout_part);
  if (*type == pml::kSlideMasterContentType)
    return write_into_part(package, owner, value, *stored,
                           pml::read_slide_family_payload(*stored, pml::SlidePartKind::Master),
                           pml::write_slide_master_part);
  // Notes parts parse into a different model type from slides, which is why write_into_part is a
  // template over the part and its writer.
  if (*type == pml::kNotesSlideContentType)
    return write_into_part(package, owner, value, *stored,
                           pml::read_notes_family_payload(*stored, pml::NotesPartKind::NotesSlide),
                           pml::write_notes_slide_part);
  if (*type == pml::kNotesMasterContentType)
    return write_into_part(package, owner, value, *stored,
                           pml::read_notes_family_payload(*stored, pml::NotesPartKind::NotesMaster),
                           pml::write_notes_master_part);
  return std::unexpected(autofit_owner_error(owner, "unsupported physical part kind"));
}

}  // namespace kavlo::engine
