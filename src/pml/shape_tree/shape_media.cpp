// The media references of a picture: the a:videoFile or a:audioFile of its
// p:nvPr and the p14:media extension in the p:extLst beside it. Read from
// the p:nvPicPr text once the picture's reader has placed its children;
// they stay in the retained p:nvPr children, which the writer writes.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "base/number_text.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

namespace {

constexpr std::string_view kP14 = kP14Namespace;
constexpr std::string_view kMediaExtensionUri = "{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}";

// What the p14:media extension gave, once found.
struct MediaExtension {
  MediaTrim trim;
  std::optional<std::string> embed;
  std::optional<std::string> link;
};

// The value of the first attribute with local name `local` whose prefix is
// bound to the relationships namespace; unprefixed attributes never count.
XmlResult<std::optional<std::string>> relationship_attribute(const xml::Event& tag, const xml::NamespaceFrame& frame,
                                                             std::string_view local) {
  // The prefix is judged by its binding and not its spelling, so any prefix bound to that
  // namespace will do. An absent attribute gives an empty optional, which callers must tell apart
  // from a failed read.
  auto all = xml::collect_attributes(tag);
  KAVLO_TRY(all);
  for (auto& [qname, value] : *all) {
    if (qname.find(':') == std::string::npos || xml::local_name_of(qname) != local) continue;
    auto ns = xml::resolve_prefix(frame, qname);
    if (ns && *ns == kRel) return std::optional<std::string>(std::move(value));
  }
  return std::optional<std::string>();
}

XmlResult<std::optional<std::string>> uri_attribute(const xml::Event& tag) {
  auto all = xml::collect_attributes(tag);
  KAVLO_TRY(all);
  for (auto& [qname, value] : *all)
    if (qname == "uri") return std::optional<std::string>(std::move(value));
  return std::optional<std::string>();
}

XmlResult<std::uint64_t> trim_milliseconds(std::string_view name, std::string_view value) {
  const auto number = base::parse_xsd_double(value);
  if (!number) return std::unexpected(invalid("invalid p14:trim " + std::string(name) + " value " + std::string(value)));
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!std::isfinite(*number) || *number < 0 || *number > kTwoTo64)
    return std::unexpected(invalid("p14:trim " + std::string(name) + " value is out of range"));
  const double rounded = std::round(*number);
  // The range test admits exactly 2 to the 64th, which is one more than the result type holds.
  // Converting it would be undefined behaviour, so it becomes the maximum, 18446744073709551615.
  if (rounded >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

XmlResult<MediaTrim> read_trim(const xml::Event& tag) {
  auto all = xml::collect_attributes(tag);
  KAVLO_TRY(all);
  MediaTrim trim;
  for (const auto& [qname, value] : *all) {
    // Only unprefixed st and end are read. One that is absent leaves its field as MediaTrim
    // initialises it, and the two are not compared with each other.
    if (qname != "st" && qname != "end") continue;
    auto ms = trim_milliseconds(qname, value);
    KAVLO_TRY(ms);
    (qname == "st" ? trim.start_ms : trim.end_ms) = *ms;
  }
  return trim;
}

// p14:media, its tag just read: the relationship attributes and, from a
// start tag, the one p14:trim among its children.
XmlResult<MediaExtension> read_p14_media(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& frame) {
  MediaExtension found;
  auto embed = relationship_attribute(tag, frame, "embed");
  KAVLO_TRY(embed);
  auto link = relationship_attribute(tag, frame, "link");
  KAVLO_TRY(link);
  found.embed = std::move(*embed);
  found.link = std::move(*link);
  // An empty tag has no end tag to read up to, so the child loop must not be entered for it; it
  // would consume what follows the element.
  if (tag.kind == xml::EventKind::EmptyTag) return found;
  bool have_trim = false;
  auto ok = for_each_child(reader, "closing " + std::string(tag.name), [&](const xml::Event& child) -> XmlResult<void> {
    auto child_frame = open_scope(frame, child);
    KAVLO_TRY(child_frame);
    if (element_name(*child_frame, child).is(kP14, "trim")) {
      if (have_trim) return std::unexpected(invalid("p14:media has more than one p14:trim child"));
      auto trim = read_trim(child);
      KAVLO_TRY(trim);
      found.trim = *trim;
      have_trim = true;
    }
    // read_trim looks at the tag alone, so the trim element still has to be skipped like the
    // others. Each callback in these readers must consume its child whole before it returns, or
    // the loop would take grandchildren for children.
    return skip_element(reader, child);
  });
  KAVLO_TRY(ok);
  return found;
}

// One p:ext with the media extension's uri: its first p14:media, if any.
XmlResult<std::optional<MediaExtension>> read_media_extension(xml::Reader& reader, const xml::Event& tag,
                                                              const xml::NamespaceFrame& frame) {
  std::optional<MediaExtension> found;
  auto ok = for_each_child(reader, "closing " + std::string(tag.name), [&](const xml::Event& child) -> XmlResult<void> {
    auto child_frame = open_scope(frame, child);
    KAVLO_TRY(child_frame);
    // An empty p14:media is accepted here, since its relationship attributes are on the tag and
    // read_p14_media handles both kinds of tag.
    if (found || !element_name(*child_frame, child).is(kP14, "media")) return skip_element(reader, child);
    auto media = read_p14_media(reader, child, *child_frame);
    KAVLO_TRY(media);
    found = std::move(*media);
    return {};
  });
  KAVLO_TRY(ok);
  return found;
}

// A p:extLst of p:nvPr: the first p:ext whose uri is the media extension's
// decides; the p:ext elements after it are passed over.
XmlResult<std::optional<MediaExtension>> read_extension_list(xml::Reader& reader, const xml::Event& tag,
                                                             const xml::NamespaceFrame& frame) {
  std::optional<MediaExtension> found;
  bool decided = false;
  auto ok = for_each_child(reader, "closing " + std::string(tag.name), [&](const xml::Event& child) -> XmlResult<void> {
    auto child_frame = open_scope(frame, child);
    KAVLO_TRY(child_frame);
    // An empty p:ext is skipped before its uri is read, so it does not decide anything and a later
    // p:ext with the media uri can still be used.
    if (decided || child.kind != xml::EventKind::StartTag || !element_name(*child_frame, child).is(kPml, "ext"))
      return skip_element(reader, child);
    auto uri = uri_attribute(child);
    KAVLO_TRY(uri);
    if (*uri != kMediaExtensionUri) return skip_element(reader, child);
    // Set apart from found, because the deciding p:ext may hold no p14:media. The result then
    // stays empty and later extensions are still passed over.
    decided = true;
    auto media = read_media_extension(reader, child, *child_frame);
    KAVLO_TRY(media);
    found = std::move(*media);
    return {};
  });
  KAVLO_TRY(ok);
  return found;
}

// What the children of p:nvPr name.
struct MediaReferences {
  // Also serves as the mark that an a:videoFile or a:audioFile was seen, which is how a second one
  // is detected even when the first had no link.
  std::optional<MediaKind> kind;
  std::optional<std::string> standard_link;
  std::optional<MediaExtension> extension;
};

XmlResult<void> read_nv_pr_media(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& frame,
                                 MediaReferences& refs) {
  return for_each_child(reader, "closing " + std::string(tag.name), [&](const xml::Event& child) -> XmlResult<void> {
    auto child_frame = open_scope(frame, child);
    KAVLO_TRY(child_frame);
    const ElementName name = element_name(*child_frame, child);
    if (name.in(kDml) && (name.local == "videoFile" || name.local == "audioFile")) {
      if (refs.kind) return std::unexpected(invalid("picture has more than one audio or video attachment"));
      refs.kind = name.local == "audioFile" ? MediaKind::Audio : MediaKind::Video;
      auto link = relationship_attribute(child, *child_frame, "link");
      KAVLO_TRY(link);
      refs.standard_link = std::move(*link);
      return skip_element(reader, child);
    }
    // A further p:extLst is read only while no earlier one gave a media extension. The kind is not
    // needed yet: the two elements may come in either order, and assemble combines them
    // afterwards.
    if (!refs.extension && child.kind == xml::EventKind::StartTag && name.is(kPml, "extLst")) {
      auto found = read_extension_list(reader, child, *child_frame);
      KAVLO_TRY(found);
      refs.extension = std::move(*found);
      return {};
    }
    return skip_element(reader, child);
  });
}

// Picks the relationship that names the media, in the order extension link, extension embed,
// standard link. For a video with standard link rId1 and embed rId2, the result is Embedded with
// relationship_id rId2, standard_media_link rId1, and rId2 as the one entry of
// media_relationship_ids. Without a kind the extension is ignored and the picture has no media.
std::optional<MediaAttachment> assemble(MediaReferences refs) {
  if (!refs.kind) return std::nullopt;
  MediaAttachment media;
  media.kind = *refs.kind;
  media.standard_media_link = refs.standard_link;
  if (refs.extension && refs.extension->link) {
    media.storage = MediaStorage::Linked;
    media.relationship_id = *refs.extension->link;
  } else if (refs.extension && refs.extension->embed) {
    media.storage = MediaStorage::Embedded;
    media.relationship_id = *refs.extension->embed;
  } else if (refs.standard_link) {
    media.storage = MediaStorage::Linked;
    media.relationship_id = *refs.standard_link;
  } else {
    return std::nullopt;  // nothing names the media: an ordinary picture
  }
  // The list holds extension ids alone, the embed first, and an id used for both appears once. It
  // stays empty when only the standard link exists. The trim is taken over whichever relationship
  // was chosen above.
  if (refs.extension) {
    media.trim = refs.extension->trim;
    if (refs.extension->embed) media.media_relationship_ids.push_back(*refs.extension->embed);
    if (refs.extension->link && refs.extension->link != refs.extension->embed)
      media.media_relationship_ids.push_back(*refs.extension->link);
  }
  return media;
}

}  // namespace

// Walks from p:nvPicPr through its first nonempty p:nvPr into that element's children, opening a
// namespace scope at each level on top of the given one. The scope must therefore hold the
// declarations in force outside the text. An empty optional means an ordinary picture, while
// malformed or contradictory media content is an error.
XmlResult<std::optional<MediaAttachment>> read_picture_media(std::string_view nv_pic_pr,
                                                             const xml::NamespaceFrame& scope) {
  xml::Reader reader = make_reader(nv_pic_pr);
  auto root = first_element(reader, "p:nvPicPr");
  KAVLO_TRY(root);
  if (root->kind == xml::EventKind::EmptyTag) return std::optional<MediaAttachment>();
  auto frame = open_scope(scope, *root);
  KAVLO_TRY(frame);
  MediaReferences refs;
  bool done = false;
  auto ok = for_each_child(reader, "closing " + std::string(root->name), [&](const xml::Event& child) -> XmlResult<void> {
    auto child_frame = open_scope(*frame, child);
    KAVLO_TRY(child_frame);
    // Once one p:nvPr has been read, a later one is skipped, so refs is filled from a single
    // element.
    if (done || child.kind != xml::EventKind::StartTag || !element_name(*child_frame, child).is(kPml, "nvPr"))
      return skip_element(reader, child);
    done = true;
    return read_nv_pr_media(reader, child, *child_frame, refs);
  });
  KAVLO_TRY(ok);
  return assemble(std::move(refs));
}

}  // namespace kavlo::pml::shape_detail
