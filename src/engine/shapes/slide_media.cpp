/*
 * Adds, inspects, extracts, replaces and removes the audio and video pictures that sit directly in
 * a slide's shape tree. One media picture is spread over several places that must agree: the
 * picture record, the slide's relationships, the media and poster parts in the package, and the
 * slide's timing. The three edits check their input, work on a clone of the presentation and move
 * it over the caller's document as their last step, so an error leaves that document as it was.
 * Relationships are edited in a detached copy that takes effect when it is stored back in the
 * staged package. Replacement and removal share one ending, which drops relationships and parts
 * only after the slide has stopped naming them.
 */
#include "engine/shapes/slide_media.h"

#include <algorithm>

#include "base/ascii.h"
#include "dml/names.h"
#include "engine/document/owner_images.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/shapes/add.h"
#include "engine/document/owner.h"
#include "engine/shapes/picture.h"
#include "media/image_format.h"
#include "media/media_types.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/media_picture.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "timing/media_timing.h"
#include "timing/readers.h"
#include "timing/scans.h"
#include "timing/slide_scope.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {

namespace {

constexpr std::string_view kConfigure = "configure media";
constexpr std::string_view kAdd = "add media";
constexpr std::string_view kInspect = "inspect media";
constexpr std::string_view kReplace = "replace media";
constexpr std::string_view kRemove = "remove media";
constexpr std::string_view kReferences = "inspect media references";

// The operation label travels in the error beside the message, so a shared helper reports its own
// label, not its caller's: a bad extension met while adding media still comes back as "configure
// media".
KavloError media_error(std::string_view operation, std::string message) {
  return KavloError::InvalidMediaMutation{std::string(operation), std::move(message)};
}

// Carries the inspect label even when a replacement or a removal raises it, since those calls do
// the same lookup first.
KavloError not_media_picture(std::uint32_t id) {
  return media_error(kInspect, "shape id " + std::to_string(id) + " is not a media picture");
}

// An index equal to the slide count is already out of range: with 3 slides, 0 to 2 pass and 3
// gives UnknownSlideIndex{3, 3}. Callers run this before they index `slides` directly.
std::expected<void, KavloError> check_slide(const Presentation& document, std::size_t slide_index) {
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  return {};
}

// The first top-level child with the id, when it is a media picture.
// The child's picture, when it is a media picture.
const pml::Picture* top_level_media_picture_of(const pml::ShapeTreeChild& child) {
  // A null result covers both a child that is no picture and a picture without a media attachment;
  // callers may therefore dereference `non_visual.media` on a non-null result without testing it.
  const pml::Picture* picture = child.get<pml::Picture>();
  return picture && picture->non_visual.media ? picture : nullptr;
}

// Groups are not searched. The first child carrying the id settles the answer: if a plain shape
// with id 5 comes before a media picture with id 5, the result is null and the later picture is
// not considered.
const pml::Picture* top_level_media_picture(const pml::GroupShape& tree, std::uint32_t id) {
  for (const pml::ShapeTreeChild& child : tree.children) {
    if (pml::shape_id(child) != id) continue;
    return top_level_media_picture_of(child);
  }
  return nullptr;
}

// The writable twin of the lookup above, with the same first-match rule. Children are tested
// through const access, and the mutable `get` is reached only for the one child that will be
// handed out.
pml::Picture* top_level_media_picture(pml::GroupShape& tree, std::uint32_t id) {
  for (pml::ShapeTreeChild& child : tree.children) {
    if (pml::shape_id(std::as_const(child)) != id) continue;
    if (top_level_media_picture_of(std::as_const(child)) == nullptr) return nullptr;
    return child.get<pml::Picture>();
  }
  return nullptr;
}

// Returns a detached copy, so relationships added to or dropped from it do not reach the package
// until `set_relationship_set` stores it. A part without a set starts from a fresh one, so callers
// need no separate case.
opc::RelationshipSet relationship_copy(const opc::Package& package, std::string_view part) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  return set ? *set : opc::RelationshipSet::fresh();
}

// Removes the candidate relationships that the slide no longer names and
// collects the parts they reached.
void drop_unreferenced(opc::RelationshipSet& set, std::string_view slide_part,
                       const std::unordered_set<std::string>& candidates,
                       const std::unordered_set<std::string>& referenced,
                       std::unordered_set<std::string>& parts) {
  // A relationship goes only when it is a candidate and no longer referenced. With candidates rId2
  // and rId3 and only rId3 still referenced, rId2 is dropped and rId3 stays; an unreferenced rId7
  // also stays, because it was not a candidate of this edit.
  std::vector<opc::Relationship> kept;
  kept.reserve(set.relationships.size());
  for (const opc::Relationship& r : set.relationships) {
    if (!candidates.contains(r.id) || referenced.contains(r.id)) {
      kept.push_back(r);
      continue;
    }
    // External targets name nothing inside the package, so they add no part. Two dropped
    // relationships that resolve to the same part add it once, since `parts` is a set.
    if (!opc::is_external_target_mode(r)) parts.insert(opc::resolve_relationship_target(slide_part, r.target));
  }
  set.relationships = std::move(kept);
}

// Every id must be a relationship of the slide; the first that is not gives
// MissingRelationship.
std::expected<void, KavloError> require_relationships(const opc::RelationshipSet& set, std::string_view slide_part,
                                                      const std::vector<std::string>& ids) {
  // Run before an edit changes the staged tree, so a picture naming an absent relationship is
  // refused instead of being half edited.
  for (const std::string& id : ids)
    if (opc::find_relationship_by_id(set.relationships, id) == nullptr)
      return std::unexpected(KavloError::MissingRelationship{std::string(slide_part), id});
  return {};
}

// The end of an edit: the relationships stored, the parts nothing reaches
// any more removed, the media inventory rebuilt.
void finish_media_edit(Presentation& staged, std::string_view slide_part, opc::RelationshipSet set,
                       const std::unordered_set<std::string>& parts) {
  // The order matters: part removal sees only the package and the candidate names, so the trimmed
  // relationships must already be stored, or the old ones would still count as reaching the parts.
  // The inventory comes last so that it does not list parts just removed.
  staged.package.set_relationship_set(slide_part, std::move(set));
  if (!parts.empty()) remove_unreferenced_parts(staged.package, parts);
  staged.image_store = inventory_media_parts(staged.package);
}

}  // namespace

// Takes the text after the last dot and lowers its case: "clip.MP4" gives "mp4" and "a.tar.gz"
// gives "gz". A name with no dot, a trailing dot, more than 16 characters after the dot, or
// anything but ASCII letters and digits there is refused. That last rule also turns away path
// separators, since the result goes into the naming of a package part.
std::expected<std::string, KavloError> safe_media_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1);
  const bool safe = dot != std::string_view::npos && !extension.empty() && extension.size() <= 16 &&
                    std::all_of(extension.begin(), extension.end(), [](char c) {
                      // The ranges are spelled out so that the result does not depend on the C
                      // locale, as `std::isalnum` would.
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                    });
  if (!safe) return std::unexpected(media_error(kConfigure, std::string(file_name) + " requires a safe filename extension"));
  return base::ascii_lower(extension);
}

// Checks a source without touching any document, so it can run before the costly clone. Linked and
// embedded sources follow different rules after the shared content type check: a linked one is
// judged by its target alone, and its file name and bytes are not looked at.
std::expected<void, KavloError> configure_media(const MediaSource& source) {
  if (!media::check_mime_syntax(source.content_type))
    return std::unexpected(media_error(kConfigure, "content type must be an explicit MIME value"));
  if (source.linked) {
    const bool clean = !source.target.empty() && std::none_of(source.target.begin(), source.target.end(), [](char c) {
      // The cast keeps UTF-8 targets valid. Where `char` is signed, the byte 0xC3 would compare as
      // -61 and be taken for a control character; as unsigned it is 195 and passes.
      const auto b = static_cast<unsigned char>(c);
      return b < 32 || b == 127;
    });
    if (!clean)
      return std::unexpected(
          media_error(kConfigure, "linked target must be non-empty and contain no control characters"));
    return {};
  }
  KAVLO_TRY(safe_media_extension(source.file_name));
  // Only a definite mismatch is refused. A content type for which there is no matching rule passes
  // here, and `inspect_slide_media` later reports it as UnsupportedContentType.
  if (media::media_bytes_match_type(source.bytes, source.content_type) == media::MediaTypeMatch::DoesNotMatch)
    return std::unexpected(media_error(kConfigure, source.file_name + " bytes do not match " + source.content_type));
  return {};
}

// Adds one relationship of the standard audio or video type and, on request, a second of the
// Office media type to the same target. It changes `set`, and for embedded media also `store` and
// `package`, without undoing anything on failure, so callers pass staged objects and discard them
// on error.
std::expected<MediaRelationships, KavloError> create_media_relationships(ImageStore& store, opc::Package& package,
                                                                         std::string_view source_part,
                                                                         opc::RelationshipSet& set, bool is_video,
                                                                         const MediaSource& source,
                                                                         bool include_office_media) {
  const std::string_view type = is_video ? media::kVideoRelationshipType : media::kAudioRelationshipType;
  MediaRelationships out;
  out.linked = source.linked;
  // A linked source stores no part: its target goes into external relationships as given, and the
  // function returns before the extension is needed.
  if (source.linked) {
    out.standard_id = opc::add_external_relationship(set, type, source.target);
    if (include_office_media)
      out.office_media_id = opc::add_external_relationship(set, media::kOfficeMediaRelationshipType, source.target);
    return out;
  }
  auto extension = safe_media_extension(source.file_name);
  KAVLO_TRY(extension);
  auto part = store_media_part(store, package, source.bytes, *extension, source.content_type);
  KAVLO_TRY(part);
  // The stored part's name is turned into a target relative to the source part. Readers undo this
  // with `resolve_relationship_target`, which needs the same source part name.
  const std::string target = relative_target(source_part, *part);
  out.standard_id = opc::add_relationship(set, type, target);
  if (include_office_media) out.office_media_id = opc::add_relationship(set, media::kOfficeMediaRelationshipType, target);
  return out;
}

// Returns the new picture's position among the slide's top-level children. Argument checks come
// before the clone, and nothing reaches `document` before the final move, so a failure at any step
// between them costs only the staged copy.
std::expected<std::size_t, KavloError> add_media(Presentation& document, std::size_t slide_index, bool is_video,
                                                 const MediaSource& source, const PosterImage& poster,
                                                 std::int64_t left, std::int64_t top, std::int64_t width,
                                                 std::int64_t height, const MediaPlaybackOptions& options) {
  KAVLO_TRY(check_slide(document, slide_index));
  // The upper bound is inclusive: 100000 is accepted and 100001 is refused.
  if (options.volume > 100000) return std::unexpected(media_error(kConfigure, "volume must be between 0 and 100000"));
  KAVLO_TRY(configure_media(source));
  if (!media::sniff_image_format(poster.bytes))
    return std::unexpected(media_error(kAdd, "poster " + poster.file_name + " has unsupported image bytes"));
  if (width <= 0 || height <= 0) return std::unexpected(media_error(kAdd, "media width and height must be positive"));

  const PartOwner owner = PartOwner::slide(slide_index);
  Presentation staged = clone_document(document);
  // Held as a string of its own, because `staged` is edited repeatedly while the name is still
  // needed to build targets and to store the relationships.
  const std::string slide_part = owner_part_name(staged, owner);
  auto tree = owner_tree_mut(staged, owner);
  KAVLO_TRY(tree);
  // The id is chosen against the ids collected from the slide's whole tree before the picture
  // exists. The same number then names the picture, ties the timing to it and serves the final
  // check, so it must not change in between.
  pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
  const std::uint32_t id = pml::take_free_shape_id(used);

  auto poster_part = store_image_part(staged.image_store, staged.package, poster.bytes, poster.file_name);
  KAVLO_TRY(poster_part);
  opc::RelationshipSet set = relationship_copy(staged.package, slide_part);
  const std::string poster_id =
      opc::add_relationship(set, opc::kImageRelationshipType, relative_target(slide_part, *poster_part));
  // The Office media relationship is requested here, so `office_media_id` is set on both the
  // linked and the embedded path. The unchecked dereference of it further down depends on this
  // `true`.
  auto relationships =
      create_media_relationships(staged.image_store, staged.package, slide_part, set, is_video, source, true);
  KAVLO_TRY(relationships);

  // The id doubles as the number in the name, so a video given id 7 is called "Video 7".
  const std::string name = std::string(is_video ? "Video " : "Audio ") + std::to_string(id);
  dml::Transform2D transform;
  transform.off = dml::TransformPair{left, top, {}};
  transform.ext = dml::TransformPair{width, height, {}};
  auto picture = pml::build_media_picture(id, name, is_video, {relationships->linked, relationships->standard_id},
                                          *relationships->office_media_id, poster_id, options.trim_start_ms,
                                          options.trim_end_ms, transform);
  if (!picture) return std::unexpected(media_error(kAdd, picture.error().message()));
  tree = owner_tree_mut(staged, owner);
  KAVLO_TRY(tree);
  // The empty chain addresses the slide's tree itself and not a group in it, so the returned index
  // counts top-level children, as the final check and the caller expect.
  auto index = append_group_member(**tree, {}, pml::ShapeTreeChild{pml::Boxed<pml::Picture>(std::move(*picture))});
  KAVLO_TRY(index);

  auto record = owner_record_mut(staged, owner);
  KAVLO_TRY(record);
  pml::SlidePart& slide = std::get<SlideEntry*>(*record)->slide.mut();
  // The timing is kept as source text whose prefixes may be declared on enclosing elements of the
  // slide, so it has to be read with the slide's namespace scope.
  const xml::NamespaceFrame scope = timing::slide_family_scope(slide);
  timing::SlideTiming model;
  // Existing timing is extended so that the slide's other animations survive; a slide without
  // timing starts from the shell. Both branches leave a parsed `model` for the insertion that
  // follows.
  if (slide.slide_timing) {
    auto current = timing::read_timing(slide.slide_timing->source, scope);
    if (!current) return std::unexpected(media_error(kAdd, current.error().message()));
    model = std::move(*current);
  } else {
    // A fixed text that declares its own prefix.
    auto shell = timing::read_timing(timing::media_timing_shell(), xml::NamespaceFrame{});
    if (!shell) return std::unexpected(media_error(kAdd, "the timing shell does not read: " + shell.error().message()));
    model = std::move(*shell);
  }
  // The trigger crosses into the timing code as a plain number, and `inspect_slide_media` casts
  // such a number back. Reordering the MediaTrigger enumerators without changing the timing side
  // would break both directions.
  auto inserted = timing::insert_media_timing(model, is_video, id, options.volume, options.looped,
                                              options.show_when_stopped, static_cast<std::uint8_t>(options.trigger));
  if (!inserted) return std::unexpected(media_error(kAdd, inserted.error().message()));
  // Only the model's source is stored; the parsed nodes are dropped and read again when next
  // needed. The insertion must therefore have brought the source up to date.
  slide.slide_timing = pml::SlideTiming{std::move(model.source)};

  staged.package.set_relationship_set(slide_part, std::move(set));
  KAVLO_TRY(verify_owner_part_serializes(staged, owner));
  auto placed = owner_tree(staged, owner);
  KAVLO_TRY(placed);
  // Looks at the staged tree once more before publishing: the returned index must exist and hold
  // the new id, or the caller would be given the position of some other shape.
  if (*index >= (*placed)->children.size() || pml::shape_id((*placed)->children[*index]) != id)
    return std::unexpected(media_error(kAdd, "authored picture was not retained"));
  document = std::move(staged);
  return *index;
}

// The switch has no default, so a compiler can warn when a new kind is not handled. The return
// after it serves values outside the enumerators.
std::string_view media_issue_name(MediaIssueKind kind) {
  switch (kind) {
    case MediaIssueKind::UnsupportedContentType: return "unsupported_content_type";
    case MediaIssueKind::MissingPlaybackTiming: return "missing_playback_timing";
    case MediaIssueKind::UnsupportedPlaybackCommand: return "unsupported_playback_command";
    case MediaIssueKind::MissingPoster: return "missing_poster";
  }
  return "missing_poster";
}

// Gives no timing at all once neither time nodes nor build entries remain, so the slide does not
// keep an empty timing element. If either list still has an entry, the source is kept.
std::optional<pml::SlideTiming> timing_after_media_removal(timing::SlideTiming model) {
  if (model.time_nodes.empty() && model.build_list.empty()) return std::nullopt;
  return pml::SlideTiming{std::move(model.source)};
}

std::string_view media_trigger_name(MediaTrigger trigger) {
  switch (trigger) {
    case MediaTrigger::Automatic: return "automatic";
    case MediaTrigger::OnClick: return "on_click";
    case MediaTrigger::InClickSequence: return "in_click_sequence";
  }
  return "on_click";
}

// Separates two grades of trouble. A broken relationship, an absent part, an absent content type
// or unreadable timing fails the whole call, even if other pictures are sound; incomplete playback
// or a missing poster only adds a diagnostic to that picture's entry. Entries follow the order of
// the tree.
std::expected<std::vector<MediaInfo>, KavloError> inspect_slide_media(const Presentation& document,
                                                                      std::size_t slide_index) {
  KAVLO_TRY(check_slide(document, slide_index));
  const PartOwner owner = PartOwner::slide(slide_index);
  const std::string& slide_part = owner_part_name(document, owner);
  const pml::SlidePart& slide = document.slides[slide_index].slide.get();
  const opc::RelationshipSet* set = document.package.relationship_set(slide_part);
  const xml::NamespaceFrame scope = timing::slide_family_scope(slide);
  std::vector<MediaInfo> out;
  for (const pml::ShapeTreeChild& child : slide.common_data.shape_tree.children) {
    const pml::Picture* picture = child.get<pml::Picture>();
    const auto id = pml::shape_id(child);
    if (picture == nullptr || !picture->non_visual.media || !id) continue;
    const pml::MediaAttachment& media = *picture->non_visual.media;
    const bool is_video = media.kind == pml::MediaKind::Video;
    // A slide with no relationship set is treated like one whose set lacks the id: both end in
    // MissingRelationship, and neither is dereferenced.
    const opc::Relationship* relationship =
        set ? opc::find_relationship_by_id(set->relationships, media.relationship_id) : nullptr;
    if (relationship == nullptr)
      return std::unexpected(KavloError::MissingRelationship{slide_part, media.relationship_id});
    const std::string_view expected_standard = is_video ? media::kVideoRelationshipType : media::kAudioRelationshipType;
    // The attachment may point at either relationship that `create_media_relationships` makes, so
    // both types are accepted. The standard one must fit the kind: a video picture with an audio
    // relationship is an error.
    if (relationship->type != media::kOfficeMediaRelationshipType && relationship->type != expected_standard)
      return std::unexpected(KavloError::WrongRelationshipType{slide_part, media.relationship_id,
                                                               std::string(media::kOfficeMediaRelationshipType),
                                                               relationship->type});
    MediaInfo info;
    info.slide_index = slide_index;
    info.shape_id = *id;
    info.is_video = is_video;
    info.poster_relationship_id = media.poster_relationship_id;
    info.trim_start_ms = media.trim.start_ms;
    info.trim_end_ms = media.trim.end_ms;
    // Linked media fills in `target` and leaves `part_name` and `content_type` unset, which also
    // skips the content type diagnostic below. Embedded media does the reverse.
    if (opc::is_external_target_mode(*relationship)) {
      info.target = relationship->target;
    } else {
      const std::string resolved = opc::resolve_relationship_target(slide_part, relationship->target);
      if (document.package.part_bytes(resolved) == nullptr)
        return std::unexpected(KavloError::MissingPart{resolved});
      auto content_type = document.package.content_types.content_type_of(resolved);
      if (!content_type)
        return std::unexpected(media_error(kInspect, "package part " + resolved + " has no content type"));
      info.part_name = resolved;
      info.content_type = std::string(*content_type);
    }
    if (!slide.slide_timing) {
      info.diagnostics.push_back({MediaIssueKind::MissingPlaybackTiming, std::nullopt});
    } else {
      auto model = timing::read_timing(slide.slide_timing->source, scope);
      if (!model) return std::unexpected(media_error(kInspect, model.error().message()));
      // Volume and visibility are copied only when the node states them; otherwise the defaults of
      // `MediaInfo` stand. Timing that has no node for this shape is reported just like a slide
      // without timing.
      if (const timing::MediaNode* node = timing::find_media_node_for_shape(model->time_nodes, *id)) {
        if (node->volume) info.volume = *node->volume;
        info.looped = node->repeat_indefinitely;
        if (node->visible_when_stopped) info.show_when_stopped = *node->visible_when_stopped;
      } else {
        info.diagnostics.push_back({MediaIssueKind::MissingPlaybackTiming, std::nullopt});
      }
      const std::uint8_t trigger = timing::classify_media_trigger(model->time_nodes, *id);
      // The "no command" code is not a trigger value and must be mapped before the cast; a picture
      // that nothing starts is reported as OnClick.
      info.trigger = trigger == timing::kTriggerNoCommand ? MediaTrigger::OnClick : static_cast<MediaTrigger>(trigger);
      const auto commands = timing::collect_media_commands_for_shape(model->time_nodes, *id);
      // Only the first command for the shape is examined, so an unrecognised one after a
      // recognised one gives no diagnostic.
      if (!commands.empty() && commands.front()->command.kind == timing::MediaCommand::Kind::Other)
        info.diagnostics.push_back({MediaIssueKind::UnsupportedPlaybackCommand, commands.front()->command.text});
    }
    // The empty byte span is a probe: only whether a rule exists for the content type matters
    // here, so the result for the bytes themselves is ignored unless it is NoRule.
    if (info.content_type && media::media_bytes_match_type({}, *info.content_type) == media::MediaTypeMatch::NoRule)
      info.diagnostics.push_back({MediaIssueKind::UnsupportedContentType, *info.content_type});
    if (!info.poster_relationship_id) info.diagnostics.push_back({MediaIssueKind::MissingPoster, std::nullopt});
    out.push_back(std::move(info));
  }
  return out;
}

// Unlike the media lookup, this accepts a child of any kind, and it answers a bad slide index with
// no value instead of an error. With duplicate ids, the lowest position wins.
std::optional<std::size_t> top_level_child_with_id(const Presentation& document, std::size_t slide_index,
                                                   std::uint32_t id) {
  if (slide_index >= document.slides.size()) return std::nullopt;
  const auto& children = document.slides[slide_index].slide.get().common_data.shape_tree.children;
  for (std::size_t i = 0; i < children.size(); ++i)
    if (pml::shape_id(children[i]) == id) return i;
  return std::nullopt;
}

// There are three outcomes: bytes for embedded media, an empty optional for linked media, whose
// content is not in the package, and an error when the picture, its relationship or its part
// cannot be found.
std::expected<std::optional<base::SharedBytes>, KavloError> extract_media(const Presentation& document,
                                                                          std::size_t slide_index, std::uint32_t id) {
  KAVLO_TRY(check_slide(document, slide_index));
  const std::string& slide_part = owner_part_name(document, PartOwner::slide(slide_index));
  const pml::Picture* picture =
      top_level_media_picture(document.slides[slide_index].slide.get().common_data.shape_tree, id);
  if (picture == nullptr) return std::unexpected(not_media_picture(id));
  const pml::MediaAttachment& media = *picture->non_visual.media;
  // The standard link is preferred when the picture has one; otherwise the attachment's own
  // relationship is followed.
  const std::string& relationship_id = media.standard_media_link ? *media.standard_media_link : media.relationship_id;
  const opc::RelationshipSet* set = document.package.relationship_set(slide_part);
  const opc::Relationship* relationship = set ? opc::find_relationship_by_id(set->relationships, relationship_id) : nullptr;
  if (relationship == nullptr) return std::unexpected(KavloError::MissingRelationship{slide_part, relationship_id});
  if (opc::is_external_target_mode(*relationship)) return std::optional<base::SharedBytes>();
  const std::string resolved = opc::resolve_relationship_target(slide_part, relationship->target);
  const base::SharedBytes* bytes = document.package.part_bytes(resolved);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{resolved});
  return std::optional<base::SharedBytes>(*bytes);
}

// Collects the relationship ids the slide uses at the moment of the call. The edits call it on the
// staged document after changing the picture, so that ids still in use elsewhere on the slide are
// spared.
std::expected<std::unordered_set<std::string>, KavloError> inspect_media_references(const Presentation& document,
                                                                                   std::size_t slide_index) {
  auto references = owner_relationship_references(document, PartOwner::slide(slide_index));
  if (!references) return std::unexpected(media_error(kReferences, references.error().message()));
  return std::move(*references);
}

namespace {

// The end of a replacement or a removal: the old relationships the slide no
// longer names dropped with the parts they reached, the slide checked as it
// will be written, and the staged document put in place.
std::expected<void, KavloError> publish_media_edit(Presentation& document, Presentation& staged,
                                                   std::size_t slide_index, std::string_view slide_part,
                                                   opc::RelationshipSet set, const std::vector<std::string>& old_ids) {
  // This must run after the picture has been relinked or cut out: taken earlier, the old ids would
  // still count as referenced, and neither they nor their parts would be dropped.
  auto referenced = inspect_media_references(staged, slide_index);
  KAVLO_TRY(referenced);
  std::unordered_set<std::string> parts;
  drop_unreferenced(set, slide_part, {old_ids.begin(), old_ids.end()}, *referenced, parts);
  finish_media_edit(staged, slide_part, std::move(set), parts);
  KAVLO_TRY(verify_owner_part_serializes(staged, PartOwner::slide(slide_index)));
  document = std::move(staged);
  return {};
}

}  // namespace

// Swaps the media behind an existing picture, keeping its id and its kind: `source` is linked
// under the audio or video type the picture already has. The slide's timing is not touched, so
// playback settings carry over.
std::expected<void, KavloError> replace_media(Presentation& document, std::size_t slide_index, std::uint32_t id,
                                              const MediaSource& source) {
  KAVLO_TRY(check_slide(document, slide_index));
  KAVLO_TRY(configure_media(source));
  const PartOwner owner = PartOwner::slide(slide_index);
  Presentation staged = clone_document(document);
  const std::string slide_part = owner_part_name(staged, owner);
  // Reading through a const view finds the picture without asking for write access to the staged
  // slide. What is needed from `found` is copied out before `owner_tree_mut`, after which the
  // picture is looked up again, because write access may replace a record still shared with the
  // original document.
  const Presentation& view = staged;
  const pml::Picture* found = top_level_media_picture(view.slides[slide_index].slide.get().common_data.shape_tree, id);
  if (found == nullptr) return std::unexpected(not_media_picture(id));
  const std::vector<std::string> old_ids = pml::media_relationship_ids_of(*found);
  const bool is_video = found->non_visual.media->kind == pml::MediaKind::Video;
  // A picture that had no Office media ids does not gain such a relationship by being replaced.
  const bool include_office = !found->non_visual.media->media_relationship_ids.empty();
  opc::RelationshipSet set = relationship_copy(staged.package, slide_part);
  KAVLO_TRY(require_relationships(set, slide_part, old_ids));
  auto relationships =
      create_media_relationships(staged.image_store, staged.package, slide_part, set, is_video, source, include_office);
  KAVLO_TRY(relationships);
  auto tree = owner_tree_mut(staged, owner);
  KAVLO_TRY(tree);
  pml::Picture* picture = top_level_media_picture(**tree, id);
  if (picture == nullptr) return std::unexpected(media_error(kReplace, "media picture is missing"));
  // Without an Office media relationship, the extension reference falls back to the standard id,
  // so it names a relationship that exists either way.
  const pml::MediaRelationshipRef extension{relationships->linked,
                                            relationships->office_media_id.value_or(relationships->standard_id)};
  if (auto relinked = pml::retarget_media_picture(*picture, relationships->standard_id, extension); !relinked)
    return std::unexpected(media_error(kReplace, relinked.error().message()));
  return publish_media_edit(document, staged, slide_index, slide_part, std::move(set), old_ids);
}

// Takes out the picture, then its timing, and lastly the relationships and parts that nothing else
// uses. The ids are gathered first, because they cannot be read once the picture is gone.
std::expected<void, KavloError> remove_media(Presentation& document, std::size_t slide_index, std::uint32_t id) {
  KAVLO_TRY(check_slide(document, slide_index));
  const PartOwner owner = PartOwner::slide(slide_index);
  Presentation staged = clone_document(document);
  const std::string slide_part = owner_part_name(staged, owner);
  const Presentation& view = staged;
  const pml::Picture* found = top_level_media_picture(view.slides[slide_index].slide.get().common_data.shape_tree, id);
  if (found == nullptr) return std::unexpected(not_media_picture(id));
  const std::vector<std::string> ids = pml::media_picture_relationship_ids(*found);
  opc::RelationshipSet set = relationship_copy(staged.package, slide_part);
  KAVLO_TRY(require_relationships(set, slide_part, ids));
  auto tree = owner_tree_mut(staged, owner);
  KAVLO_TRY(tree);
  auto cut = pml::remove_shape_id(**tree, id);
  if (!cut) return std::unexpected(media_error(kRemove, cut.error().message()));
  // A cut that succeeds but removes nothing is treated as an error, so the timing is not stripped
  // for a shape that is still there.
  if (!*cut) return std::unexpected(media_error(kRemove, "media picture is missing"));
  auto record = owner_record_mut(staged, owner);
  KAVLO_TRY(record);
  pml::SlidePart& slide = std::get<SlideEntry*>(*record)->slide.mut();
  if (slide.slide_timing) {
    const xml::NamespaceFrame scope = timing::slide_family_scope(slide);
    auto model = timing::read_timing(slide.slide_timing->source, scope);
    if (!model) return std::unexpected(media_error(kRemove, model.error().message()));
    if (auto removed = timing::remove_media_timing_for_shape(*model, id); !removed)
      return std::unexpected(media_error(kRemove, removed.error().message()));
    // Assigning the optional result clears the slide's timing when this media was the last thing
    // in it.
    slide.slide_timing = timing_after_media_removal(std::move(*model));
  }
  return publish_media_edit(document, staged, slide_index, slide_part, std::move(set), ids);
}

}  // namespace kavlo::engine::shapes
