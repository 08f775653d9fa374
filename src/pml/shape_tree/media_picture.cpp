/*
 * Builds, retargets and inspects pictures that carry video or audio, working on XML text and
 * letting the picture reader turn that text back into a model. Building fills a template and reads
 * it. Retargeting serialises the picture, replaces the link of the standard media element, then,
 * if the picture names extension media ids, replaces the relationship attributes of the extension
 * element, and reads the result. Both rewrites share one walker that tracks the open elements and
 * stops at the first edit. The id queries read the stored media facts without touching XML.
 */
#include "pml/shape_tree/media_picture.h"

#include <algorithm>
#include <utility>

#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// A linear search keeps the first occurrence and its position, so callers control the order of the
// result by the order in which they add.
void add_unique(std::vector<std::string>& out, const std::string& id) {
  if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
}

// An open ancestor reduced to what path tests need: whether it is in the PresentationML namespace,
// whatever its prefix, and an owned copy of its local name.
struct OpenName {
  bool pml = false;
  std::string local;
};

// Matches the whole stack from the root, not just its tail: the depth must be equal and each
// ancestor must be PresentationML. An element one level deeper, such as one inside an extension
// list, therefore does not match the path of its parent's siblings.
bool path_is(const std::vector<OpenName>& open, std::initializer_list<std::string_view> names) {
  if (open.size() != names.size()) return false;
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (!open[i].pml || open[i].local != name) return false;
    ++i;
  }
  return true;
}

// The first relationship attribute of `tag` named `local`: the attribute as
// written, or none.
XmlResult<std::optional<xml::Attribute>> relationship_attribute(const xml::CursorElement& e, std::string_view local) {
  auto cursor = e.tag.attributes();
  for (;;) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(next.error()));
    if (!*next) return std::optional<xml::Attribute>();
    const xml::Attribute& a = **next;
    // An unprefixed attribute is in no namespace, so it can't be a relationship attribute even if
    // its local name fits.
    if (a.name.find(':') == std::string_view::npos || xml::local_name_after_last_colon(a.name) != local) continue;
    auto uri = e.scope.lookup(xml::prefix_of(a.name));
    if (uri && *uri == xml::kRelationshipsNamespace) return std::optional<xml::Attribute>(a);
  }
}

// Replaces the half-open byte range from `from` to `to`; the replacement may differ in length.
// With text abcdef, from 2, to 4 and replacement X, the result is abXef.
std::string splice(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, from));
  out.append(with);
  out.append(text.substr(to));
  return out;
}

// Walks the picture text with a stack of open elements; `visit` sees each
// element with the names open around it and returns the new text to stop.
template <class Visit>
XmlResult<std::optional<std::string>> walk(std::string_view text, Visit visit) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  std::vector<OpenName> open;
  auto on_other = [&](const xml::Event& ev) {
    // Pops on end tags keep `open` equal to the ancestors of the next element; the empty check
    // guards against a pop with nothing open.
    if (ev.kind == xml::EventKind::EndTag && !open.empty()) open.pop_back();
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    // The end of the text without an edit is an empty optional, not an error; each caller turns it
    // into its own missing-element error.
    if (*element == nullptr) return std::optional<std::string>();
    const xml::CursorElement& e = **element;
    auto done = visit(e, open);
    KAVLO_TRY(done);
    // Stops at the first edit, because offsets taken from `text` would no longer fit the rewritten
    // string.
    if (*done) return done;
    // Pushed only after the visit, so an element never sees itself among its ancestors. Empty
    // elements have no content to be an ancestor of and are not pushed.
    if (!e.is_empty()) open.push_back(OpenName{e.in(kPresentationMlNamespace), std::string(e.local)});
  }
}

// Fails in two distinct ways: a media element at the expected path without a relationship link,
// and no such element at all.
XmlResult<std::string> rewrite_standard_link(std::string_view text, std::string_view standard_id) {
  auto result = walk(text, [&](const xml::CursorElement& e,
                               const std::vector<OpenName>& open) -> XmlResult<std::optional<std::string>> {
    if (!(e.in(dml::kDrawingMlNamespace) && (e.local == "videoFile" || e.local == "audioFile")) ||
        !path_is(open, {"pic", "nvPicPr", "nvPr"}))
      return std::optional<std::string>();
    auto link = relationship_attribute(e, "link");
    KAVLO_TRY(link);
    if (!*link) return std::unexpected(PartXmlError::missing_element("standard media relationship attribute"));
    const std::string_view value = (*link)->value;
    // The splice offset below is a pointer difference, which has meaning only while the value is a
    // view into this tag's own bytes.
    if (value.data() < e.tag.raw.data() || value.data() + value.size() > e.tag.raw.data() + e.tag.raw.size())
      return std::unexpected(PartXmlError::invalid_value("media relationship value is outside its tag"));
    const std::size_t at = static_cast<std::size_t>(value.data() - text.data());
    return std::optional<std::string>(splice(text, at, at + value.size(), xml::escape_xml_special(standard_id)));
  });
  KAVLO_TRY(result);
  if (!*result) return std::unexpected(PartXmlError::missing_element("standard audio or video relationship"));
  return std::move(**result);
}

XmlResult<std::string> rewrite_media_extension(std::string_view text, const MediaRelationshipRef& media) {
  // Kept outside the visitor because it must carry over from the visit of the extension element to
  // the later visit of its media child. Each further extension at the same path sets it anew, so
  // media under another uri is passed over.
  bool in_media_extension = false;  // the last p:ext met is the media extension
  auto result = walk(text, [&](const xml::CursorElement& e,
                               const std::vector<OpenName>& open) -> XmlResult<std::optional<std::string>> {
    if (e.is(kPresentationMlNamespace, "ext") && path_is(open, {"pic", "nvPicPr", "nvPr", "extLst"})) {
      std::optional<std::string> uri;
      auto attributes = xml::collect_attributes(e.tag);
      KAVLO_TRY(attributes);
      for (auto& [name, value] : *attributes)
        if (name == "uri") {
          uri = value;
          break;
        }
      in_media_extension = uri && *uri == kMediaExtensionUri;
      return std::optional<std::string>();
    }
    if (!e.is(kP14Namespace, "media") || !in_media_extension ||
        !path_is(open, {"pic", "nvPicPr", "nvPr", "extLst", "ext"}))
      return std::optional<std::string>();
    // The relationship attributes, each with the white space before it.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // The new attribute reuses the first prefix found bound to the relationships namespace on this
    // element, so it needs no declaration of its own.
    std::string prefix;
    auto cursor = e.tag.attributes();
    for (;;) {
      auto next = cursor.next();
      if (!next) return std::unexpected(PartXmlError::from_attr(next.error()));
      if (!*next) break;
      const xml::Attribute& a = **next;
      const std::string_view local = xml::local_name_after_last_colon(a.name);
      if (a.name.find(':') == std::string_view::npos || (local != "embed" && local != "link")) continue;
      auto uri = e.scope.lookup(xml::prefix_of(a.name));
      if (!uri || *uri != xml::kRelationshipsNamespace) continue;
      if (prefix.empty()) prefix = std::string(xml::prefix_of(a.name));
      std::size_t from = static_cast<std::size_t>(a.raw.data() - text.data());
      // Takes the preceding white space into the cut, so that removing attributes leaves no gaps;
      // the tag's start bounds the scan.
      while (from > e.tag.start && (text[from - 1] == ' ' || text[from - 1] == '\t' || text[from - 1] == '\n' ||
                                    text[from - 1] == '\r'))
        --from;
      ranges.emplace_back(from, static_cast<std::size_t>(a.raw.data() - text.data()) + a.raw.size());
    }
    if (ranges.empty()) return std::unexpected(PartXmlError::missing_element("p14:media relationship source attribute"));
    // The copy loop below moves forward only and needs ascending ranges; its overlap test also
    // keeps `from - at` from wrapping around.
    std::sort(ranges.begin(), ranges.end());
    std::string tag;
    std::size_t at = e.tag.start;
    for (auto [from, to] : ranges) {
      if (from < at) return std::unexpected(PartXmlError::invalid_value("media attribute ranges overlap"));
      tag.append(text.substr(at, from - at));
      at = to;
    }
    tag.append(text.substr(at, e.tag.end - at));
    // Searches from the end because an attribute value may itself contain this character
    // unescaped; the last one closes the tag.
    const std::size_t close = tag.rfind('>');
    if (close == std::string::npos) return std::unexpected(PartXmlError::invalid_value("media start tag has no terminator"));
    // In a self-closing tag the attribute must go before the slash. If the stripped tag is 12
    // characters long, with the slash at 10 and the terminator at 11, the insert position is 10;
    // without the slash it would be 11.
    const std::size_t insert = close > 0 && tag[close - 1] == '/' ? close - 1 : close;
    std::string attribute = " " + prefix + ":" + (media.linked ? "link" : "embed") + "=\"" +
                            xml::escape_xml_special(media.id) + "\"";
    tag.insert(insert, attribute);
    return std::optional<std::string>(splice(text, e.tag.start, e.tag.end, tag));
  });
  KAVLO_TRY(result);
  if (!*result) return std::unexpected(PartXmlError::missing_element("p14:media"));
  return std::move(**result);
}

}  // namespace

XmlResult<std::string> serialize_picture(const Picture& picture) {
  std::string out;
  KAVLO_TRY(write_picture_element(out, picture, true));
  return out;
}

// The transform and the name are checked before any text is built. Reading the finished text back
// means that a template the reader rejects comes out as an error, not as a picture.
XmlResult<Picture> build_media_picture(std::uint32_t id, std::string_view name, bool is_video,
                                       const MediaRelationshipRef& standard, std::string_view media_id,
                                       std::string_view poster_id, std::optional<std::uint64_t> trim_start_ms,
                                       std::optional<std::uint64_t> trim_end_ms, const dml::Transform2D& transform) {
  auto xfrm = dml::transform_to_xml(transform);
  if (!xfrm) return std::unexpected(PartXmlError::invalid_value(dml::format_transform_error(xfrm.error())));
  // Escaping handles markup characters only; characters XML forbids outright can't be written even
  // escaped, so they are refused here.
  KAVLO_TRY(xml::check_xml_chars("shape name", name));
  std::string text = "<p:pic xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\" xmlns:a=\"" +
                     std::string(dml::kDrawingMlNamespace) + "\" xmlns:r=\"" +
                     std::string(xml::kRelationshipsNamespace) + "\" xmlns:p14=\"" + std::string(kP14Namespace) +
                     "\"><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" +
                     xml::escape_xml_special(name) +
                     "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr><a:" +
                     (is_video ? "videoFile" : "audioFile") + " r:link=\"" + xml::escape_xml_special(standard.id) +
                     "\"/><p:extLst><p:ext uri=\"" + std::string(kMediaExtensionUri) + "\"><p14:media r:" +
                     (standard.linked ? "link" : "embed") + "=\"" + xml::escape_xml_special(media_id) + "\"";
  // Either bound alone is enough to write a trim element, and an absent bound is omitted rather
  // than written as zero: a start of 1500 with no end gives only st with 1500.
  if (!trim_start_ms && !trim_end_ms) {
    text += "/>";
  } else {
    text += "><p14:trim";
    if (trim_start_ms) text += " st=\"" + std::to_string(*trim_start_ms) + "\"";
    if (trim_end_ms) text += " end=\"" + std::to_string(*trim_end_ms) + "\"";
    text += "/></p14:media>";
  }
  text += "</p:ext></p:extLst></p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
          xml::escape_xml_special(poster_id) + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" +
          *xfrm + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
  return read_picture_element(text, {});
}

XmlResult<void> retarget_media_picture(Picture& picture, std::string_view standard_id,
                                       const MediaRelationshipRef& media) {
  // A reference into `picture`, valid until the assignment at the end replaces the object it
  // points into; don't use it after that.
  const auto& facts = picture.non_visual.media;
  if (!facts) return std::unexpected(PartXmlError::missing_element("picture media"));
  if (!facts->standard_media_link) return std::unexpected(PartXmlError::missing_element("standard media relationship"));
  auto text = serialize_picture(picture);
  KAVLO_TRY(text);
  auto relinked = rewrite_standard_link(*text, standard_id);
  KAVLO_TRY(relinked);
  std::string final_text = std::move(*relinked);
  // A picture whose facts hold no extension ids gets only the standard link changed, and `media`
  // is then ignored.
  if (!facts->media_relationship_ids.empty()) {
    auto extension = rewrite_media_extension(final_text, media);
    KAVLO_TRY(extension);
    final_text = std::move(*extension);
  }
  auto reread = read_picture_element(final_text, {});
  KAVLO_TRY(reread);
  // The sole write to the caller's picture, reached after every step that can fail, so an error
  // leaves it as it was.
  picture = std::move(*reread);
  return {};
}

// The same id may appear in several of these facts. For extension id rId3, target rId3 and
// standard link rId2, the result is rId3, rId2.
std::vector<std::string> media_relationship_ids_of(const Picture& picture) {
  std::vector<std::string> out;
  const auto& media = picture.non_visual.media;
  if (!media) return out;
  for (const std::string& id : media->media_relationship_ids) add_unique(out, id);
  add_unique(out, media->relationship_id);
  if (media->standard_media_link) add_unique(out, *media->standard_media_link);
  return out;
}

std::vector<std::string> media_picture_relationship_ids(const Picture& picture) {
  std::vector<std::string> out = media_relationship_ids_of(picture);
  const auto& media = picture.non_visual.media;
  // Added last, so the media ids keep their positions; a poster id already in the list is not
  // repeated.
  if (media && media->poster_relationship_id) add_unique(out, *media->poster_relationship_id);
  return out;
}

}  // namespace kavlo::pml
