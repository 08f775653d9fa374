/*
 * Turns the picture fills of a page into drawable fills, or into a label and message saying why a
 * picture cannot be drawn. Relationship maps are gathered first from the package, one per owning
 * part, because an id such as rId2 has meaning only within the part that states it. The resolve
 * functions then pick the map of the fill's owner and share one routine that checks the blip and
 * converts its units. Colour effects on the blip are read separately, from its XML fragments, into
 * an ordered list of recolour steps.
 */
#include "scene/picture_fill.h"

#include <algorithm>
#include <array>

#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/legacy_drawing.h"
#include "scene/paint.h"
#include "scene/style.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::scene {

namespace {

// Maps each internal relationship of `source` to the part it points at. The type is not tested, so
// layouts, themes and other non-image targets land in the map as well.
void add_owner_parts(const opc::Package& package, std::string_view source,
                     std::map<std::string, ImagePart, std::less<>>& out) {
  if (source.empty()) return;
  const opc::RelationshipSet* set = package.relationship_set(source);
  if (!set) return;
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) continue;
    // Targets are usually relative, as in ../media/image1.png, and are read from the place of the
    // source part, so `source` must be the part that owns the relationship.
    std::string target = opc::resolve_relationship_target(source, r.target);
    const base::SharedBytes* bytes = package.part_bytes(target);
    if (!bytes) continue;
    auto content_type = package.content_types.content_type_of(target);
    // try_emplace keeps the first entry when an id occurs twice. A part with no known content type
    // is still added, with an empty type.
    out.try_emplace(r.id, ImagePart{target, std::string(content_type.value_or("")), *bytes});
  }
}

// The pictures of the part's legacy drawing (its first vmlDrawing
// relationship), by VML shape id.
void add_legacy_pictures(const opc::Package& package, std::string_view source,
                         std::map<std::string, ImagePart, std::less<>>& out,
                         std::map<std::string, pml::LegacyShapeBox, std::less<>>* boxes = nullptr) {
  if (source.empty()) return;
  const opc::RelationshipSet* set = package.relationship_set(source);
  if (!set) return;
  for (const opc::Relationship& r : set->relationships) {
    if (r.type != pml::rel::kVmlDrawing || opc::is_external_target_mode(r)) continue;
    const std::string drawing = opc::resolve_relationship_target(source, r.target);
    const base::SharedBytes* bytes = package.part_bytes(drawing);
    // The search ends at the first internal drawing even when its bytes are absent; a later one is
    // not tried.
    if (!bytes) return;
    // The drawing names its images by ids from its own relationships, not those of the page, so a
    // second map is built for the drawing part.
    std::map<std::string, ImagePart, std::less<>> targets;
    add_owner_parts(package, drawing, targets);
    // Joins shape id to relationship id to part. A shape whose id has no target is left out, and
    // the first picture of a repeated shape id stays.
    for (auto& [shape, relid] : pml::read_legacy_drawing_pictures(bytes->view()))
      if (auto it = targets.find(relid); it != targets.end()) out.try_emplace(shape, it->second);
    // Boxes are read only once at least one picture was found, and they replace whatever the
    // caller's map held.
    if (boxes && !out.empty()) *boxes = pml::read_legacy_drawing_boxes(bytes->view());
    return;
  }
}

// A Background owner has no failure map, so its pictures are resolved without consulting earlier
// failures.
const std::map<std::string, std::string, std::less<>>* failure_map(const PictureFailureTable& table,
                                                                   SourceTree owner) {
  switch (owner) {
    case SourceTree::Slide: return &table.slide;
    case SourceTree::Layout: return &table.layout;
    case SourceTree::Master: return &table.master;
    case SourceTree::Background: return nullptr;
  }
  return nullptr;
}

// The codes work as two bits, 1 for x and 2 for y, so "xy" is 3. Absent or unknown text means no
// flip.
std::uint8_t flip_code(const std::optional<std::string>& flip) {
  if (!flip) return 0;
  if (*flip == "x") return 1;
  if (*flip == "y") return 2;
  if (*flip == "xy") return 3;
  return 0;
}

// The code is the name's place in a three by three grid read row by row: "ctr" is row 1, column 1,
// so 1 * 3 + 1 = 4, and "br" is 8. Reordering the names would change the codes. Absent or unknown
// text gives 0, the top left.
std::uint8_t alignment_code(const std::optional<std::string>& algn) {
  static constexpr std::string_view kNames[] = {"tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"};
  if (!algn) return 0;
  for (std::uint8_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == *algn) return i;
  return 0;
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

}  // namespace

// An empty part name means the page lacks that part, and its maps simply stay empty. Legacy boxes
// are kept for the slide alone.
PartContentTypes build_part_content_types(const opc::Package& package, std::string_view slide_part,
                                          std::string_view layout_part, std::string_view master_part) {
  PartContentTypes parts;
  add_owner_parts(package, slide_part, parts.slide);
  add_owner_parts(package, layout_part, parts.layout);
  add_owner_parts(package, master_part, parts.master);
  add_legacy_pictures(package, slide_part, parts.slide_legacy, &parts.slide_legacy_boxes);
  add_legacy_pictures(package, layout_part, parts.layout_legacy);
  add_legacy_pictures(package, master_part, parts.master_legacy);
  // The theme is reached through the master's first internal theme relationship. Without a master,
  // or without such a relationship, the theme map stays empty.
  if (const opc::RelationshipSet* set = master_part.empty() ? nullptr : package.relationship_set(master_part)) {
    for (const opc::Relationship& r : set->relationships) {
      if (r.type != pml::rel::kTheme || opc::is_external_target_mode(r)) continue;
      add_owner_parts(package, opc::resolve_relationship_target(master_part, r.target), parts.theme);
      break;
    }
  }
  return parts;
}

// The same map for one part of the caller's choice, in the form resolve_part_picture_fill takes.
std::map<std::string, ImagePart, std::less<>> part_relationship_targets(const opc::Package& package,
                                                                        std::string_view part) {
  std::map<std::string, ImagePart, std::less<>> out;
  add_owner_parts(package, part, out);
  return out;
}

// The result points into `parts`, so it must not be used after that table is changed or destroyed.
// An unknown id and a Background owner both give null.
const ImagePart* find_owner_relationship(const PartContentTypes& parts, SourceTree owner, std::string_view id) {
  const std::map<std::string, ImagePart, std::less<>>* map = nullptr;
  switch (owner) {
    case SourceTree::Slide: map = &parts.slide; break;
    case SourceTree::Layout: map = &parts.layout; break;
    case SourceTree::Master: map = &parts.master; break;
    case SourceTree::Background: return nullptr;
  }
  // Every case above either sets the map or returns; a new SourceTree value needs its own case,
  // since the map is used here without a null test.
  auto it = map->find(id);
  return it == map->end() ? nullptr : &it->second;
}

namespace {

// Where a blip's relationship is looked up: the map of the part that owns
// it (null when the relationships are not resolved yet), the word naming
// that part in messages, and the failures met when its images were
// prepared (or none).
struct BlipOwner {
  // Also null for a Background owner whose relationships are resolved; the lookup then ends as a
  // missing relationship.
  const std::map<std::string, ImagePart, std::less<>>* relationships = nullptr;
  // Kept apart from the pointer so that "not looked up yet" and "looked up and not found" give
  // different diagnostics.
  bool resolved = false;
  std::string_view word;
  const std::map<std::string, std::string, std::less<>>* failures = nullptr;
};

// The checks run from the blip outwards: no blip, no embedded id, relationships pending, a
// recorded failure, then a missing target. The first that applies decides the diagnostic. Labels
// are string literals, so callers may keep the returned view; a label built at run time would
// dangle.
PictureOutcome resolve_blip_fill(const dml::PictureFill& fill, const BlipOwner& owner, std::string_view context) {
  std::string_view missing_label, external_label;
  if (context == "picture") {
    missing_label = "missing picture blip";
    external_label = "external picture media";
  } else if (context == "shape") {
    missing_label = "missing shape picture blip";
    external_label = "external shape picture media";
  } else {
    // Any other context takes the background labels, though the messages still carry the context
    // word itself.
    missing_label = "missing background blip";
    external_label = "external background media";
  }
  if (!fill.blip) return PictureDiagnostic{missing_label, concat({context, " fill has no modelled embedded blip"})};
  const dml::BlipReference& blip = *fill.blip;
  // An embedded id wins when a blip has both an embed and a link.
  if (!blip.embed) {
    // A linked image is never fetched.
    if (blip.link)
      return PictureDiagnostic{external_label,
                               concat({"external ", context, " relationship `", *blip.link, "` is unsupported"})};
    return PictureDiagnostic{external_label, concat({context, " blip has no embedded relationship"})};
  }
  const std::string& embed = *blip.embed;
  if (!owner.resolved)
    return PictureDiagnostic{"image media pending relationship resolution",
                             concat({context, " image media pending relationship resolution"})};
  // Asked before the lookup, because the part may well exist and yet have failed to prepare; the
  // recorded text says more than a plain lookup could.
  if (owner.failures) {
    if (auto it = owner.failures->find(embed); it != owner.failures->end())
      return PictureDiagnostic{"image render failure", concat({context, " image relationship `", embed, "` ", it->second})};
  }
  const ImagePart* image = nullptr;
  if (owner.relationships) {
    if (auto it = owner.relationships->find(embed); it != owner.relationships->end()) image = &it->second;
  }
  if (!image)
    return PictureDiagnostic{"missing image relationship",
                             concat({"missing ", owner.word, " ", context, " image relationship `", embed, "`"})};

  PictureFill out;
  // Crop sides are in thousandths of a percent: 25000 / 100000 gives 0.25 of the image. An absent
  // side crops nothing, and values are not clamped here.
  if (fill.src_rect) {
    const auto& r = *fill.src_rect;
    out.crop = PictureCrop{r.l.value_or(0) / 100000.0, r.t.value_or(0) / 100000.0, r.r.value_or(0) / 100000.0,
                           r.b.value_or(0) / 100000.0};
  }
  if (const auto* tile = std::get_if<dml::TileMode>(&fill.mode)) {
    PictureTile t;
    // Offsets are in EMU, 12700 to the point, so 25400 becomes 2 points.
    t.offset_x = static_cast<double>(tile->tx.value_or(0)) / 12700.0;
    t.offset_y = static_cast<double>(tile->ty.value_or(0)) / 12700.0;
    // An absent scale means full size, while a stated 50000 gives 0.5.
    t.scale_x = tile->sx ? *tile->sx / 100000.0 : 1.0;
    t.scale_y = tile->sy ? *tile->sy / 100000.0 : 1.0;
    t.flip = flip_code(tile->flip);
    t.alignment = alignment_code(tile->algn);
    out.mode = t;
  } else {
    // Stretching also serves a fill that states neither mode. The rectangle's sides are passed on
    // as read, not divided by 100000 like the crop.
    PictureStretch stretch;
    if (const auto* s = std::get_if<dml::StretchMode>(&fill.mode); s && s->fill_rect)
      stretch.fill_rect = StretchRect{s->fill_rect->l, s->fill_rect->t, s->fill_rect->r, s->fill_rect->b};
    out.mode = stretch;
  }
  // A stated dpi of 0 counts as unstated and leaves the default in place.
  if (fill.dpi && *fill.dpi != 0) out.dpi = static_cast<double>(*fill.dpi);
  out.image = *image;
  // An amount of 40000 gives an opacity of 0.4; without the modifier the picture is opaque.
  out.alpha = blip.alpha_mod_fix ? blip.alpha_mod_fix->amt / 100000.0 : 1.0;
  out.rotate_with_shape = fill.rot_with_shape.value_or(true);
  return out;
}

const std::map<std::string, ImagePart, std::less<>>* owner_map(const PartContentTypes& parts, SourceTree owner) {
  switch (owner) {
    case SourceTree::Slide: return &parts.slide;
    case SourceTree::Layout: return &parts.layout;
    case SourceTree::Master: return &parts.master;
    case SourceTree::Background: return nullptr;
  }
  return nullptr;
}

}  // namespace

// Null `parts` means the relationships are still pending, which yields a diagnostic, not a crash.
// Null `failures` just skips that check.
PictureOutcome resolve_picture_fill(const dml::PictureFill& fill, SourceTree owner, const PartContentTypes* parts,
                                    const PictureFailureTable* failures, std::string_view context) {
  BlipOwner blip_owner;
  blip_owner.resolved = parts != nullptr;
  blip_owner.relationships = parts ? owner_map(*parts, owner) : nullptr;
  blip_owner.word = source_tree_label(owner);
  blip_owner.failures = failures ? failure_map(*failures, owner) : nullptr;
  return resolve_blip_fill(fill, blip_owner, context);
}

// An empty map here still counts as resolved, so an unknown id is reported as missing and not as
// pending. No failure table is consulted.
PictureOutcome resolve_part_picture_fill(const dml::PictureFill& fill,
                                         const std::map<std::string, ImagePart, std::less<>>& relationships,
                                         std::string_view word, std::string_view context) {
  BlipOwner blip_owner;
  blip_owner.resolved = true;
  blip_owner.relationships = &relationships;
  blip_owner.word = word;
  return resolve_blip_fill(fill, blip_owner, context);
}

// A fill taken from the theme uses ids of the theme part, so looking them up in the slide's map
// could find an unrelated image. The failure table has no theme entry to consult.
PictureOutcome resolve_theme_picture_fill(const dml::PictureFill& fill, const PartContentTypes* parts,
                                          std::string_view context) {
  BlipOwner blip_owner;
  blip_owner.resolved = parts != nullptr;
  blip_owner.relationships = parts ? &parts->theme : nullptr;
  blip_owner.word = "theme";
  return resolve_blip_fill(fill, blip_owner, context);
}

// Splits a failure in two: the full message goes to `diagnostics` and the short label is returned
// in place of the fill.
std::variant<PictureFill, std::string_view> resolve_alternate_picture(const dml::PictureFill* modelled_fill,
                                                                      SourceTree owner, const PartContentTypes* parts,
                                                                      const PictureFailureTable* failures,
                                                                      std::vector<std::string>& diagnostics) {
  if (!modelled_fill) {
    push_scene_diagnostic(diagnostics, "alternate picture media is not resolved");
    return std::string_view("alternate picture media");
  }
  auto outcome = resolve_picture_fill(*modelled_fill, owner, parts, failures, "picture");
  if (auto* diagnostic = std::get_if<PictureDiagnostic>(&outcome)) {
    // Moving the message out leaves the label intact, and the label outlives the local outcome
    // because it views a literal.
    push_scene_diagnostic(diagnostics, std::move(diagnostic->message));
    return diagnostic->label;
  }
  return std::get<PictureFill>(std::move(outcome));
}

// Appends without looking for repeats, unlike the messages of resolve_picture_recolor.
void push_scene_diagnostic(std::vector<std::string>& diagnostics, std::string message) {
  diagnostics.push_back(std::move(message));
}

namespace {

// A percentage attribute (thousandths of a percent) as a fraction.
std::optional<double> fraction_attribute(const xml::Event& tag, std::string_view name) {
  const auto text = xml::get_attribute_value(tag, name);
  if (!text) return std::nullopt;
  const auto value = xml::parse_int64(*text);
  // Absent and unreadable values look alike to the caller, which picks the fallback: biLevel drops
  // its step, lum takes 0.
  if (!value) return std::nullopt;
  return static_cast<double>(*value) / 100000.0;
}

bool true_attribute(const xml::Event& tag, std::string_view name) {
  const auto text = xml::get_attribute_value(tag, name);
  return text && (*text == "1" || *text == "true");
}

// The colour elements among the children of the effect the reader has just
// opened, in order, as their source texts.
std::optional<std::vector<std::string_view>> color_children(xml::Reader& reader, const xml::Event& root,
                                                            std::string_view local) {
  // The reader must stand just after the root's tag. None means the XML broke off or could not be
  // read; an empty list means the effect has no colours.
  std::vector<std::string_view> out;
  // An empty tag has no end tag to wait for, so reading on would run past the effect.
  if (root.kind == xml::EventKind::EmptyTag) return out;
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return std::nullopt;
    // Child elements are skipped whole below, so the first end tag met here is the root's own.
    if (e->kind == xml::EventKind::EndTag) return out;
    if (!e->is_element()) continue;
    const std::string_view name = xml::local_name_of(e->name);
    const std::size_t start = e->start;
    if (e->kind == xml::EventKind::StartTag && !reader.skip_to_end()) return std::nullopt;
    // After the skip the reader stands behind the child's end tag, so this slice is the complete
    // element. It views the fragment's bytes, which must outlive the list.
    const std::string_view text = reader.input().substr(start, reader.position() - start);
    if (dml::is_color_element_name(name)) {
      out.push_back(text);
    } else if (local == "clrChange" && (name == "clrFrom" || name == "clrTo")) {
      // The two colours of a change sit one level down, each in its own
      // element; an empty one stands for a colour left unstated.
      xml::Reader inner(text);
      auto outer = inner.next();
      while (outer && outer->kind != xml::EventKind::Eof && !outer->is_element()) outer = inner.next();
      std::string_view colour;
      if (outer && outer->kind == xml::EventKind::StartTag) {
        for (;;) {
          auto c = inner.next();
          if (!c || c->kind == xml::EventKind::Eof || c->kind == xml::EventKind::EndTag) break;
          if (!c->is_element()) continue;
          const std::size_t at = c->start;
          if (c->kind == xml::EventKind::StartTag && !inner.skip_to_end()) break;
          if (dml::is_color_element_name(xml::local_name_of(c->name))) {
            colour = inner.input().substr(at, inner.position() - at);
            break;
          }
        }
      }
      // Pushed even when no colour was found, so that each wrapper yields one entry and the
      // caller's test for exactly two still holds.
      out.push_back(colour);
    }
  }
}

}  // namespace

// Steps follow the order of the blip's fragments. An effect that cannot be read is dropped with a
// message and the others still apply; an empty list leaves the picture unchanged.
media::PictureRecolor resolve_picture_recolor(const SceneContext& context, const dml::PictureFill& fill,
                                              const dml::ColorChoice* reference,
                                              std::vector<std::string>& diagnostics) {
  media::PictureRecolor out;
  if (!fill.blip) return out;
  // The same message is added once only, so several pictures with the same unreadable effect do
  // not fill the list.
  auto left_out = [&](std::string_view local, std::string_view why) {
    std::string message = "picture colour effect a:" + std::string(local) + " left out: " + std::string(why);
    if (std::find(diagnostics.begin(), diagnostics.end(), message) == diagnostics.end())
      diagnostics.push_back(std::move(message));
  };
  // The placeholder colour is replaced by `reference` before the theme is consulted, since it
  // takes its value from the place that uses the fill. Failure at any stage gives none.
  auto colour_of = [&](std::string_view text) -> std::optional<std::array<double, 4>> {
    auto read = dml::read_color_text(text);
    if (!read) return std::nullopt;
    dml::ColorChoice colour = std::move(*read);
    if (!substitute_placeholder_color(colour, reference, "picture")) return std::nullopt;
    const auto rgba = resolve_scene_color(context, colour);
    if (!rgba) return std::nullopt;
    return std::array<double, 4>{rgba->red, rgba->green, rgba->blue, rgba->alpha};
  };
  for (const auto& fragment : fill.blip->fragments) {
    xml::Reader reader(fragment.bytes);
    // Moves past anything before the first element; a fragment without one is skipped silently.
    auto root = reader.next();
    while (root && root->kind != xml::EventKind::Eof && !root->is_element()) root = reader.next();
    if (!root || !root->is_element()) continue;
    const std::string_view local = xml::local_name_of(root->name);
    media::RecolorStep step;
    if (local == "grayscl") {
      step.kind = media::RecolorKind::Grayscale;
    } else if (local == "biLevel") {
      step.kind = media::RecolorKind::BiLevel;
      // There is no fallback threshold: 50000 becomes 0.5, but an absent or unreadable one drops
      // the effect.
      const auto threshold = fraction_attribute(*root, "thresh");
      if (!threshold) {
        left_out(local, "its threshold is not a number");
        continue;
      }
      step.amount = *threshold;
    } else if (local == "lum") {
      step.kind = media::RecolorKind::Luminance;
      // Either value may be absent and then counts as 0, so a brightness of 20000 alone gives an
      // amount of 0.2 and no contrast change.
      step.amount = fraction_attribute(*root, "bright").value_or(0);
      step.contrast = fraction_attribute(*root, "contrast").value_or(0);
      // Neither stated: the picture is as it is.
      if (step.amount == 0 && step.contrast == 0) continue;
    } else if (local == "duotone" || local == "clrChange") {
      const auto children = color_children(reader, *root, local);
      if (!children || children->size() != 2) {
        left_out(local, "it does not hold two colours");
        continue;
      }
      const auto first = colour_of((*children)[0]);
      const auto second = colour_of((*children)[1]);
      if (!first || !second) {
        left_out(local, "its colours do not resolve");
        continue;
      }
      step.kind = local == "duotone" ? media::RecolorKind::Duotone : media::RecolorKind::ColorChange;
      step.first = *first;
      step.second = *second;
      step.use_alpha = local == "clrChange" && true_attribute(*root, "useA");
    } else {
      // Elements other than the five named above add no step and no message.
      continue;
    }
    out.steps.push_back(step);
  }
  return out;
}

}  // namespace kavlo::scene
