/*
 * Reads and replaces the fills of backgrounds, shapes and table cells, and the effect lists of
 * shapes and groups. Shape edits resolve an index path in the owner's tree on the const model
 * first and take the mutable child only when the checks pass, so a refused edit leaves the model
 * as it was. target_fill and set_fill branch on the same target kinds. A picture fill first stores
 * the image and its relationship, then goes through set_fill, and last releases the images the
 * owner stopped using.
 */
#include "engine/fills/fills.h"

#include <string>
#include <utility>

#include "engine/document/owner_images.h"
#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "engine/document/owner.h"
#include "engine/document/resolve.h"
#include "engine/tables/table_cells.h"
#include "media/image_dimensions.h"
#include "base/propagate.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/background.h"
#include "pml/names.h"
#include "xml/writer.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;

KavloError missing_path() { return KavloError::InvalidShapeMutation{"shape owner", "missing physical path"}; }
KavloError cell_absent() {
  return KavloError::InvalidShapeMutation{"set owned fill", "fill owner is absent or unsupported"};
}

CellAddress cell_address(const FillTarget& target) { return {target.owner, target.path, target.row, target.column}; }

// The cast relies on ShapeKind having the same numbering as the child's own kind, so a change to
// one has to be matched in the other.
ShapeKind kind_of(const pml::ShapeTreeChild& child) { return static_cast<ShapeKind>(child.kind()); }

// The shape properties a child carries: those of a shape, picture or
// connector; none for the other kinds.
const dml::ShapeProperties* own_properties(const pml::ShapeTreeChild& child) {
  if (const auto* shape = child.get<pml::ShapeElement>()) return &shape->shape_properties;
  if (const auto* picture = child.get<pml::Picture>()) return &picture->shape_properties;
  if (const auto* connector = child.get<pml::Connector>()) return &connector->shape_properties;
  return nullptr;
}

// Unsharing has to come before the lookup: a pointer taken earlier could lead into data that other
// copies of the child still use. The const_cast is sound because the child itself is not const.
dml::ShapeProperties* own_properties(pml::ShapeTreeChild& child) {
  child.unshare();  // the pointer is written through
  return const_cast<dml::ShapeProperties*>(own_properties(std::as_const(child)));
}

// A bad owner gives the error of the tree lookup, a path that leads nowhere gives the missing path
// error, so a successful result is never null. The pointer leads into the document's tree and
// should not be kept across a change to it.
std::expected<const pml::ShapeTreeChild*, KavloError> find_child(const Presentation& document, PartOwner owner,
                                                                 std::span<const std::size_t> path) {
  auto tree = shapes::owner_tree(document, owner);
  if (!tree) return std::unexpected(tree.error());
  const pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, path);
  if (child == nullptr) return std::unexpected(missing_path());
  return child;
}

// The child for change: checked on the shared model first, so that a
// failed lookup copies nothing and marks nothing changed.
std::expected<pml::ShapeTreeChild*, KavloError> find_child_mut(Presentation& document, PartOwner owner,
                                                               std::span<const std::size_t> path) {
  if (auto found = find_child(document, owner, path); !found) return std::unexpected(found.error());
  auto tree = shapes::owner_tree_mut(document, owner);
  if (!tree) return std::unexpected(tree.error());
  // Not checked for null, as the same path was just found in the same tree.
  return shapes::follow_index_path((*tree)->children, path);
}

// Null means the owner does not exist. An owner without a background gives a pointer to an empty
// box, so callers have to test both levels.
const base::Box<pml::SlideBackground>* owner_background(const Presentation& document, PartOwner owner) {
  auto record = owner_record(document, owner);
  if (!record) return nullptr;
  return std::visit(
      [](auto* entry) -> const base::Box<pml::SlideBackground>* {
        using Entry = std::remove_cvref_t<decltype(*entry)>;
        if constexpr (std::is_same_v<Entry, SlideEntry>) return &entry->slide->common_data.background;
        else if constexpr (std::is_same_v<Entry, LayoutEntry>) return &entry->layout->common_data.background;
        else return &entry->master->common_data.background;
      },
      *record);
}

// The slot returned may be empty; set_background uses that to choose between creating a background
// and editing one.
std::expected<base::Box<pml::SlideBackground>*, KavloError> owner_background_mut(Presentation& document,
                                                                                    PartOwner owner) {
  auto record = owner_record_mut(document, owner);
  if (!record) return std::unexpected(record.error());
  return std::visit(
      [](auto* entry) -> base::Box<pml::SlideBackground>* {
        using Entry = std::remove_cvref_t<decltype(*entry)>;
        if constexpr (std::is_same_v<Entry, SlideEntry>) return &entry->slide.mut().common_data.background;
        else if constexpr (std::is_same_v<Entry, LayoutEntry>) return &entry->layout.mut().common_data.background;
        else return &entry->master.mut().common_data.background;
      },
      *record);
}

Status set_background(Presentation& staged, PartOwner owner, dml::FillChoice fill) {
  // The const lookup comes first, so that a bad owner fails before a mutable record is asked for.
  if (auto record = owner_record(staged, owner); !record) return std::unexpected(record.error());
  auto background = owner_background_mut(staged, owner);
  if (!background) return std::unexpected(background.error());
  base::Box<pml::SlideBackground>& slot = **background;
  if (!slot) {
    auto made = pml::write_background(std::move(fill));
    if (!made) return std::unexpected(KavloError::InvalidShapeMutation{"set background", made.error().message()});
    slot = std::move(*made);
    return {};
  }
  // The change is made on a copy and moved in only on success, so a refused fill leaves the
  // present background whole.
  pml::SlideBackground edited = *slot;
  if (auto set = pml::set_background_fill(edited, std::move(fill)); !set)
    return std::unexpected(KavloError::InvalidShapeMutation{"set background", set.error().message()});
  slot = std::move(edited);
  return {};
}

// The image part holding `image`: one with the same bytes, else a new one.
std::expected<std::string, KavloError> store_image(Presentation& staged, std::string_view image) {
  const auto format = sniff_image_format(image);
  if (!format) return std::unexpected(KavloError::UnsupportedPicture{"image"});
  // SVG, EMF and WMF images skip the dimension check. Any other recognised format has to give its
  // dimensions, and is refused here before the store or the package is touched.
  const bool vector_format = *format == ImageFormat::Svg || *format == ImageFormat::Emf || *format == ImageFormat::Wmf;
  if (!vector_format && !media::read_image_dimensions(image))
    return std::unexpected(KavloError::UnavailablePictureDimensions{"image"});
  auto found = staged.image_store.find(image);
  KAVLO_TRY(found);
  // Equal bytes are already stored, so their part is shared and no content type has to be added.
  if (*found != nullptr) return (*found)->part_name;
  ImageStoreEntry entry;
  entry.extension = std::string(default_extension(*format));
  entry.content_type = std::string(default_media_type(*format));
  entry.part_name = next_free_part_name(staged.image_store.image_names, entry.extension);
  entry.bytes = base::SharedBytes(std::string(image));
  staged.package.set_part_bytes(entry.part_name, entry.bytes);
  // There are three cases. With no type known for the name, a default for the extension is added.
  // With a different type, an override is set for this part alone, so other parts with that
  // extension keep theirs. With the same type, as for a second png when the png default is there,
  // nothing is written.
  if (!staged.package.content_types.content_type_of(entry.part_name))
    staged.package.content_types.ensure_default_content_type(entry.extension, entry.content_type);
  else if (*staged.package.content_types.content_type_of(entry.part_name) != entry.content_type)
    staged.package.content_types.set_content_type_override(entry.part_name, entry.content_type);
  // The name is copied out first because the entry is moved into the store on the next line.
  std::string name = entry.part_name;
  staged.image_store.add(std::move(entry));
  return name;
}

// Builds the fill as text and parses it, so the result has the form the reader gives for a fill in
// a document. The id lands inside an attribute value and is escaped for that.
std::expected<dml::FillChoice, KavloError> picture_fill_markup(std::string_view id) {
  std::string text =
      "<a:blipFill xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\" "
      "xmlns:r=\"" KAVLO_RELATIONSHIPS_NAMESPACE "\" rotWithShape=\"1\">"
      "<a:blip r:embed=\"";
  xml::append_attribute_escaped(text, id);
  text += "\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>";
  auto fill = dml::read_fill_choice(text);
  if (!fill) return std::unexpected(KavloError::InvalidShapeMutation{"set picture fill", dml::format_fill_error(fill.error())});
  return std::move(*fill);
}

}  // namespace

// The result has two levels: an error for a target that cannot be resolved, and an empty optional
// for a valid target without an explicit fill.
std::expected<std::optional<dml::FillChoice>, KavloError> target_fill(const Presentation& document,
                                                                      const FillTarget& target) {
  switch (target.kind) {
    case FillTarget::Kind::Background: {
      // owner_background answers a missing owner with null, which would read as no fill below;
      // this check turns it into an error.
      if (auto record = owner_record(document, target.owner); !record) return std::unexpected(record.error());
      const auto* background = owner_background(document, target.owner);
      if (background == nullptr || !*background) return std::nullopt;
      // A background can also be held as something other than explicit properties, such as a theme
      // reference; that has no fill of its own to report.
      if (const auto* properties = std::get_if<pml::BackgroundProperties>(&(*background)->choice))
        return properties->fill;
      return std::nullopt;
    }
    case FillTarget::Kind::Shape: {
      auto child = find_child(document, target.owner, target.path);
      if (!child) return std::unexpected(child.error());
      const dml::ShapeProperties* properties = own_properties(**child);
      if (properties == nullptr) return std::nullopt;
      return properties->content().fill;
    }
    case FillTarget::Kind::Cell: {
      const auto* cell = find_table_cell(document, cell_address(target));
      // Leaves the switch for the shared error at the end.
      if (cell == nullptr) break;
      return cell_fill(*cell);
    }
  }
  return std::unexpected(cell_absent());
}

// Replaces the fill by target kind. The shape branch needs no checks of its own, as
// shape_properties_for_change refuses bad paths and unsupported children before anything is
// changed.
Status set_fill(Presentation& staged, const FillTarget& target, dml::FillChoice fill) {
  switch (target.kind) {
    case FillTarget::Kind::Background: return set_background(staged, target.owner, std::move(fill));
    case FillTarget::Kind::Shape: {
      auto properties = shape_properties_for_change(staged, target.owner, target.path, "set fill");
      if (!properties) return std::unexpected(properties.error());
      (*properties)->fill = std::move(fill);
      return {};
    }
    case FillTarget::Kind::Cell: {
      auto* cell = find_table_cell_mut(staged, cell_address(target));
      if (cell == nullptr) break;
      set_cell_fill(*cell, std::move(fill));
      return {};
    }
  }
  // The cell lookup says only that nothing was found. A missing owner is the more exact reason, so
  // it is reported ahead of the general cell error.
  if (auto record = owner_record(staged, target.owner); !record) return std::unexpected(record.error());
  return std::unexpected(cell_absent());
}

// The owner and a shape's path are checked before the image is stored, so those errors add no
// part. Later failures, such as a graphic frame or an absent cell refused by set_fill, come after
// `staged` has gained the image, so a staged copy that failed here should be dropped and not
// published.
Status set_picture_fill(const Presentation& live, Presentation& staged, const FillTarget& target,
                        std::string_view image) {
  if (auto record = owner_record(staged, target.owner); !record) return std::unexpected(record.error());
  if (target.kind == FillTarget::Kind::Shape)
    if (auto child = find_child(staged, target.owner, target.path); !child) return std::unexpected(child.error());
  auto part = store_image(staged, image);
  if (!part) return std::unexpected(part.error());
  const std::string owner_part = owner_part_name(staged, target.owner);
  // The relationship belongs to the owner's part because the embed id in the fill is looked up
  // among the relationships of the part that contains it.
  const std::string id = image_relationship_to(staged.package, owner_part, *part);
  auto fill = picture_fill_markup(id);
  if (!fill) return std::unexpected(fill.error());
  if (auto set = set_fill(staged, target, std::move(*fill)); !set) return set;
  // The old references come from `live`, as `staged` already has the new fill. If the owner used
  // rId2 for the old picture alone and now uses rId7, comparing the two shows rId2 as no longer
  // needed.
  auto before = owner_relationship_references(live, target.owner);
  if (!before) return std::unexpected(before.error());
  return release_unreferenced_images(staged, target.owner, *before);
}

// Null inside a successful result means the child exists but is of a kind without shape
// properties; callers must tell this apart from an error.
std::expected<const dml::ShapeProperties*, KavloError> shape_properties_of(const Presentation& document,
                                                                          PartOwner owner,
                                                                          std::span<const std::size_t> path) {
  auto child = find_child(document, owner, path);
  if (!child) return std::unexpected(child.error());
  return own_properties(**child);
}

std::expected<dml::ShapePropertiesContent*, KavloError> shape_properties_for_change(Presentation& document,
                                                                                    PartOwner owner,
                                                                                    std::span<const std::size_t> path,
                                                                                    std::string_view operation) {
  auto found = find_child(document, owner, path);
  if (!found) return std::unexpected(found.error());
  // Checked on the const child, so that an unsupported kind is refused before find_child_mut asks
  // for a mutable tree.
  if (own_properties(**found) == nullptr)
    return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(operation), kind_of(**found)});
  auto child = find_child_mut(document, owner, path);
  if (!child) return std::unexpected(child.error());
  return &own_properties(**child)->edit();
}

// Groups are handled apart because own_properties gives null for them: their effects sit in the
// group's own properties.
std::expected<std::optional<dml::EffectList>, KavloError> shape_effect_list(const Presentation& document,
                                                                            PartOwner owner,
                                                                            std::span<const std::size_t> path) {
  auto child = find_child(document, owner, path);
  if (!child) return std::unexpected(child.error());
  if (const dml::ShapeProperties* properties = own_properties(**child)) return properties->content().effects;
  if (const auto* group = (*child)->get<pml::GroupShape>()) {
    if (!group->properties.effects) return std::nullopt;
    return group->properties.effects->get();
  }
  return std::nullopt;
}

// Runs each check on the const model before taking the mutable child. Passing no list skips both
// the trial write and the effectDag checks, as removing a list cannot conflict with anything.
Status store_shape_effect_list(Presentation& document, PartOwner owner, std::span<const std::size_t> path,
                               std::optional<dml::EffectList> effects) {
  constexpr std::string_view kOperation = "set effects";
  auto found = find_child(document, owner, path);
  if (!found) return std::unexpected(found.error());
  if (effects) {
    // The text is thrown away; the write is done only to learn whether the writer accepts the
    // values.
    std::string scratch;
    if (auto written = dml::write_effect_list(scratch, *effects); !written)
      return std::unexpected(KavloError::InvalidShapeMutation{std::string(kOperation),
                                                              dml::format_effect_error(written.error())});
  }
  const pml::ShapeTreeChild& child = **found;
  if (const auto* group = child.get<pml::GroupShape>()) {
    // A group has no parsed form of an effectDag here; it would sit among the items kept as raw
    // bytes, so each of those is searched.
    if (effects)
      for (const auto& item : group->properties.opaque_items)
        if (dml::contains_effect_dag(item.bytes.view()))
          return std::unexpected(KavloError::InvalidShapeMutation{
              std::string(kOperation), "invalid value: p:grpSpPr carries an a:effectDag, which excludes an a:effectLst"});
  } else if (const dml::ShapeProperties* properties = own_properties(child)) {
    if (effects && dml::has_effect_dag(properties->content()))
      return std::unexpected(KavloError::InvalidShapeMutation{
          std::string(kOperation), "the shape carries an a:effectDag, which excludes an a:effectLst"});
  } else {
    return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kOperation), kind_of(child)});
  }
  // `found` and `child` point into the model as it was before this call and are not used after it,
  // since taking the mutable tree may replace what they point to.
  auto target = find_child_mut(document, owner, path);
  if (!target) return std::unexpected(target.error());
  if (auto* group = (*target)->get<pml::GroupShape>()) {
    if (effects) group->properties.effects = dml::Preserved<dml::EffectList>(std::move(*effects));
    else group->properties.effects.reset();
    return {};
  }
  own_properties(**target)->edit().effects = std::move(effects);
  return {};
}

}  // namespace kavlo::engine
