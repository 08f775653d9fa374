/*
 * Checks that relationship ids in replacement XML lead to relationships and targets that fit their
 * use, and compares fragments without regard to prefixes or attribute order.
 * `collect_relationship_uses` turns text into references; its lists for the old and the new XML go
 * to `check_replacement_references`, where `Checker` follows each new reference from id to
 * relationship to part to payload. The old list lets through references that cannot be judged but
 * were there before. `fragments_equivalent` works apart from this, on the token lists of
 * `canonical_fragment_tokens`.
 */
#include "engine/elements/replacement_refs.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/ascii.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "dml/names.h"
#include "engine/document/media.h"
#include "media/names.h"
#include "engine/elements/replacement_media.h"
#include "engine/elements/replacement_xml.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "pml/names.h"
#include "pml/parts/slide_part.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kA = dml::kDrawingMlNamespace;
constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";

KavloError refused(std::string message) { return KavloError::InvalidShapeMutation{"replace XML", std::move(message)}; }

// The relationship type a reference's element and attribute call for, or
// none for an opaque reference.
std::optional<std::string_view> role_type(const RelationshipReference& r) {
  // In the chart namespace only the chart element's r:id has a known role; other references there
  // are opaque.
  if (r.element_namespace == chart::kChartMlNamespace)
    return r.element == "chart" && r.attribute == "id" ? std::optional(opc::kChartRelationshipType) : std::nullopt;
  if (r.element_namespace != kA) return std::nullopt;
  // The same link element needs a slide relationship when its action is the jump to a slide, and a
  // hyperlink relationship otherwise.
  if ((r.element == "hlinkClick" || r.element == "hlinkMouseOver") && r.attribute == "id")
    return r.action && *r.action == kSlideJump ? pml::rel::kSlide : opc::kHyperlinkRelationshipType;
  // A picture may be embedded or linked, while a video file is known only by its link; pairings
  // not named here fall through to none.
  if (r.element == "blip" && (r.attribute == "embed" || r.attribute == "link")) return opc::kImageRelationshipType;
  if ((r.element == "audioFile" || r.element == "wavAudioFile") && (r.attribute == "link" || r.attribute == "embed"))
    return media::kAudioRelationshipType;
  if (r.element == "videoFile" && r.attribute == "link") return media::kVideoRelationshipType;
  return std::nullopt;
}

bool contains_reference(const std::vector<RelationshipReference>& list, const RelationshipReference& r) {
  for (const RelationshipReference& item : list)
    if (item == r) return true;
  return false;
}

// Whether `content_type` is the one of `format`. Metafiles are also known
// by the names Office itself stores them under, image/x-emf and image/x-wmf.
bool content_type_names(ImageFormat format, const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  // Compared exactly, without lowering case. A part with no declared type has already been turned
  // down above.
  if (*content_type == default_media_type(format)) return true;
  return (format == ImageFormat::Emf && *content_type == media::kEmfOfficeContentType) ||
         (format == ImageFormat::Wmf && *content_type == media::kWmfOfficeContentType);
}

// What a target part holds. `payload` points into the staged package or the snapshot and owns
// nothing; `content_type` is a copy, empty when the package names none.
struct Target {
  const base::SharedBytes* payload = nullptr;
  std::optional<std::string> content_type;
};

// Takes the references in order and stops at the first failure, so the error tells of the first
// problem in the list. It keeps only a reference to its input, which must outlive it.
class Checker {
 public:
  explicit Checker(const ReferenceCheckInput& input) : in_(input) {}

  std::expected<void, KavloError> run() {
    for (const RelationshipReference& r : *in_.new_references)
      if (auto done = check(r); !done) return done;
    return {};
  }

 private:
  std::expected<void, KavloError> check(const RelationshipReference& r) {
    // Limits the exception for empty ids to links; an empty id on a picture or chart goes on to
    // the lookup.
    const bool hyperlink_element = r.element_namespace == kA && r.attribute == "id" &&
                                   (r.element == "hlinkClick" || r.element == "hlinkHover" ||
                                    r.element == "hlinkMouseOver");
    // A link with an empty id names no relationship: its action (a show
    // jump, or none) is all it does. One the old XML had already stays.
    if (hyperlink_element && r.id.empty() && contains_reference(*in_.old_references, r)) return {};

    // A null list means the owner part has no relationships, so no id can be found.
    const opc::Relationship* rel =
        in_.owner_relationships ? opc::find_relationship_by_id(*in_.owner_relationships, r.id) : nullptr;
    if (rel == nullptr)
      return std::unexpected(refused("relationship " + r.id + " is absent from owner part " + in_.owner_part));

    const std::optional<std::string_view> role = role_type(r);
    // A known role fixes the relationship type. An opaque reference, such as the r:id of a
    // p:oleObj, cannot be judged and passes only if an equal one stood in the old XML.
    if (role ? rel->type != *role : !contains_reference(*in_.old_references, r))
      return std::unexpected(refused("relationship type or opaque source role is unsupported"));

    const bool external = opc::is_external_target_mode(*rel);
    // A hyperlink leads out of the package, so the check ends here and no part is looked up. A
    // slide jump does not enter this branch, as its relationship has the slide type.
    if (rel->type == opc::kHyperlinkRelationshipType) {
      if (!external || rel->target.empty())
        return std::unexpected(refused("hyperlink relationship requires a nonempty external target"));
      return {};
    }
    if (external) {
      // r:embed calls for content inside the package, and slides and charts must be parts that the
      // steps below can read. What remains, such as a picture by r:link, may be external, and its
      // content is not examined.
      if (r.attribute == "embed" || rel->type == pml::rel::kSlide || rel->type == opc::kChartRelationshipType)
        return std::unexpected(refused("embedded media, slide and chart relationships require internal targets"));
      return {};
    }

    // Targets may be written relative to the owner part: ../media/a.png in a part under ppt/slides
    // names a part under ppt/media.
    const std::string part = opc::resolve_relationship_target(in_.owner_part, rel->target);
    const bool slide = rel->type == pml::rel::kSlide;
    auto target = find_target(part, slide);
    KAVLO_TRY(target);
    // Media left unread at opening is read now: a damaged entry is the
    // package's error, not an empty payload.
    auto read = opc::payload_view(*target->payload);
    if (!read) return std::unexpected(KavloError(read.error()));
    const std::string_view payload = *read;

    if (slide) {
      // A missing content type compares unequal too and is refused.
      if (target->content_type != pml::kSlideContentType)
        return std::unexpected(refused("slide relationship requires actual slide content type"));
      // The markup is checked before the typed reader runs. The parsed slide is thrown away, as
      // only its success counts.
      if (auto valid = validate_replacement_xml(payload, dml::kPresentationMlNamespace, "sld"); !valid)
        return valid;
      if (auto parsed = pml::read_slide_part(payload); !parsed) return std::unexpected(refused(parsed.error().message()));
      return {};
    }
    if (rel->type == opc::kChartRelationshipType) {
      // The chart part must hold a chart the model reads.
      if (target->content_type != chart::kChartContentType)
        return std::unexpected(refused("chart relationship requires actual chart content type"));
      if (auto valid = validate_replacement_xml(payload, chart::kChartMlNamespace, "chartSpace"); !valid) return valid;
      if (auto parsed = chart::read_chart_space(payload); !parsed) return std::unexpected(refused(parsed.error().message()));
      return {};
    }
    if (rel->type == opc::kImageRelationshipType) return check_image(r, *rel, part, *target, payload);
    if (rel->type == media::kAudioRelationshipType || rel->type == media::kVideoRelationshipType) {
      // The type is dereferenced below, so its absence must be refused first.
      if (!target->content_type) return std::unexpected(refused("media target has no content type"));
      const bool audio = rel->type == media::kAudioRelationshipType;
      const std::string_view mime = *target->content_type;
      // The type's family must fit the relationship, and the type itself must be accepted for the
      // role: video/mp4 behind an audio relationship fails on the prefix.
      if (!mime.starts_with(audio ? "audio/" : "video/") ||
          !media_payload_accepted(audio ? MediaRole::Audio : MediaRole::Video, mime, payload))
        return std::unexpected(refused("media relationship requires supported actual content and mode"));
    }
    // A type not handled above gets here only through an opaque reference that the old XML had.
    // Its target exists and can be read, and nothing more is asked.
    return {};
  }

  std::expected<void, KavloError> check_image(const RelationshipReference& r, const opc::Relationship& rel,
                                              const std::string& part, const Target& target,
                                              std::string_view payload) {
    // The format is taken from the bytes, and the declared type must then agree with it: PNG bytes
    // declared as image/jpeg are refused.
    const std::optional<ImageFormat> format = sniff_image_format(payload);
    if (!format) return std::unexpected(refused("image target format is not recognized"));
    if (!content_type_names(*format, target.content_type))
      return std::unexpected(refused("image target content type does not match its actual format"));
    // For these formats decoding decides, whether the picture is new or was there before.
    switch (*format) {
      case ImageFormat::Png:
      case ImageFormat::Jpeg:
      case ImageFormat::Gif:
      case ImageFormat::Bmp:
      case ImageFormat::Tiff:
        if (auto decoded = check_image_decodes(*format, payload); !decoded)
          return std::unexpected(refused(std::move(decoded.error())));
        return {};
      default: break;
    }
    // Formats that cannot be decoded here pass only as the very media the
    // owner part already held under this reference.
    const opc::RelationshipSet* staged_set = in_.staged->relationship_set(in_.owner_part);
    // Looked up again by id in the staged package, so that it can be compared with the
    // relationship under check.
    const opc::Relationship* staged_rel =
        staged_set ? opc::find_relationship_by_id(staged_set->relationships, r.id) : nullptr;
    const base::SharedBytes* staged_payload = in_.staged->part_bytes(part);
    // Starts as an empty view that stands for no part; the null test on `staged_payload` below
    // keeps it from matching an empty payload.
    std::expected<std::string_view, opc::OpcError> staged_bytes = std::string_view();
    if (staged_payload != nullptr) staged_bytes = opc::payload_view(*staged_payload);
    if (!staged_bytes) return std::unexpected(KavloError(staged_bytes.error()));
    const auto staged_type = in_.staged->content_types.content_type_of(part);
    // Relationship, reference, bytes and content type must all be as before. A part found only in
    // the snapshot has no staged payload and so cannot count as unchanged, and a new reference to
    // an EMF picture already in the package fails the old-reference test.
    const bool unchanged = staged_rel != nullptr && same_relationship(*staged_rel, rel) &&
                           contains_reference(*in_.old_references, r) && staged_payload != nullptr &&
                           *staged_bytes == payload && staged_type && target.content_type &&
                           *staged_type == *target.content_type;
    if (!unchanged)
      return std::unexpected(refused(
          "new unsupported image format cannot be checked, only an exact original owned media fact may be preserved"));
    return {};
  }

  // The target's payload and content type as the package would be written:
  // parts the model does not cover hold their bytes already; a slide, or a
  // part an edit added and has not stored yet, is read from the snapshot.
  std::expected<Target, KavloError> find_target(const std::string& part, bool modelled) {
    if (!modelled) {
      if (const base::SharedBytes* bytes = in_.staged->part_bytes(part)) {
        Target t{bytes, std::nullopt};
        if (auto type = in_.staged->content_types.content_type_of(part)) t.content_type = std::string(*type);
        return t;
      }
    }
    // Reached for slides and for parts the staged package lacks. A part absent here as well is a
    // `MissingPart` error and not a refusal of the text.
    auto snapshot = in_.snapshot();
    KAVLO_TRY(snapshot);
    const base::SharedBytes* bytes = (*snapshot)->part_bytes(part);
    if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
    Target t{bytes, std::nullopt};
    if (auto type = (*snapshot)->content_types.content_type_of(part)) t.content_type = std::string(*type);
    return t;
  }

  const ReferenceCheckInput& in_;
};

}  // namespace

// Lists references in document order, one for each attribute in the relationships namespace,
// whatever its local name or element. An a:blip with both r:embed and r:link gives two.
std::expected<std::vector<RelationshipReference>, KavloError> collect_relationship_uses(std::string_view text) {
  std::vector<RelationshipReference> out;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Strict);
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(refused(element.error().message()));
    if (*element == nullptr) return out;
    const xml::CursorElement& e = **element;
    // Ids are gathered first and turned into references after the attribute loop, because the
    // action may be written after the r:id and each reference must carry it.
    std::vector<std::pair<std::string, std::string>> found;  // (local name, id)
    std::optional<std::string> action;
    auto attributes = e.tag.attributes(true);
    for (;;) {
      auto attribute = attributes.next();
      if (!attribute) return std::unexpected(refused(attribute.error().message()));
      if (!*attribute) break;
      const std::string_view name = (*attribute)->name;
      const bool prefixed = name.find(':') != std::string_view::npos;
      // The prefix is resolved through the scope, so rel:id counts as much as r:id when both are
      // bound to the same namespace. An attribute without a prefix is in no namespace and cannot
      // be a reference.
      const bool relationship = prefixed && xml::resolve_prefix(e.scope, name) == xml::kRelationshipsNamespace;
      if (!relationship && name != "action") continue;
      // Decoded, because ids and actions are later compared as plain strings.
      auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                               e.tag.offset_of((*attribute)->value));
      if (!value) return std::unexpected(refused(value.error().message()));
      if (relationship) found.emplace_back(std::string(xml::local_name_of(name)), std::move(*value));
      else action = std::move(*value);
    }
    for (auto& [attribute, id] : found) {
      RelationshipReference r;
      r.element_namespace = e.namespace_uri ? std::string(*e.namespace_uri) : std::string();
      r.element = std::string(e.local);
      r.attribute = std::move(attribute);
      r.id = std::move(id);
      r.action = action;
      out.push_back(std::move(r));
    }
  }
}

namespace {

// The attributes each element of the comparable markup may carry, besides
// namespace declarations.
constexpr std::string_view kNoAttributes[] = {""};
constexpr std::string_view kParagraphAttributes[] = {"rtl", "lvl", "indent", "marL", "marR", "algn"};
constexpr std::string_view kRunAttributes[] = {"b", "i", "sz", "kern", "lang", "dirty", "altLang", "smtClean", "baseline"};
constexpr std::string_view kFontAttributes[] = {"panose", "charset", "typeface", "pitchFamily"};
constexpr std::string_view kCellAttributes[] = {"vMerge", "hMerge", "rowSpan", "gridSpan"};
constexpr std::string_view kRowAttributes[] = {"h"};
constexpr std::string_view kColumnAttributes[] = {"w"};
constexpr std::string_view kLinkAttributes[] = {"action", "endSnd", "history", "tooltip", "tgtFrame", "invalidUrl",
                                                "highlightClick"};

// What the comparison accepts on one element. `space` and `link` admit xml:space and r:id, which
// are matched by namespace and so stand apart from the plain names in `attributes`.
struct ComparableElement {
  std::string_view local;
  std::span<const std::string_view> attributes;
  bool space = false;  // xml:space allowed
  bool link = false;   // r:id allowed
};

// Markup outside this table is no error: it only makes the fragment incomparable, and the caller
// goes on to the full replacement.
constexpr ComparableElement kComparable[] = {
    {"p", kNoAttributes},         {"r", kNoAttributes},          {"bodyPr", kNoAttributes},
    {"txBody", kNoAttributes},    {"tcPr", kNoAttributes},       {"lstStyle", kNoAttributes},
    {"tbl", kNoAttributes},       {"tblPr", kNoAttributes},      {"tblGrid", kNoAttributes},
    {"t", kNoAttributes, true},   {"pPr", kParagraphAttributes}, {"rPr", kRunAttributes},
    {"endParaRPr", kRunAttributes}, {"latin", kFontAttributes},  {"ea", kFontAttributes},
    {"cs", kFontAttributes},      {"sym", kFontAttributes},      {"tc", kCellAttributes},
    {"tr", kRowAttributes},       {"gridCol", kColumnAttributes},
    {"hlinkClick", kLinkAttributes, false, true}, {"hlinkMouseOver", kLinkAttributes, false, true},
};

// One table serves both namespaces, so a:txBody and p:txBody share an entry; the tokens carry the
// namespace and keep them apart.
const ComparableElement* comparable_element(const xml::CursorElement& e) {
  if (!e.in(pml::kPresentationMlNamespace) && !e.in(kA)) return nullptr;
  for (const ComparableElement& c : kComparable)
    if (c.local == e.local) return &c;
  return nullptr;
}

// Declarations leave no token, so only those of namespaces the comparison knows may be passed
// over; another one ends the comparison.
bool allowed_declaration(std::string_view uri) {
  return uri == pml::kPresentationMlNamespace || uri == kA || uri == xml::kRelationshipsNamespace;
}

}  // namespace

// Gives tokens, nothing when the markup cannot be compared, or an error when it cannot be read. An
// a:r around an a:t with the text Hi yields start, attributes-end, start, attributes-end, text:Hi,
// end, end.
std::expected<std::optional<std::vector<std::string>>, KavloError> canonical_fragment_tokens(std::string_view text) {
  using Tokens = std::optional<std::vector<std::string>>;
  std::vector<std::string> out;
  std::vector<std::string> open;  // "{namespace}:{local}" of the open elements
  std::vector<std::string> open_names;  // their names as written
  std::optional<std::string> pending_text;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Strict);
  // Joins neighbouring text and reference events into one token, so the way the reader splits them
  // does not show. It must run before each start or end token, or the text would move past the
  // tag.
  auto flush = [&] {
    if (pending_text) out.push_back("text:" + *pending_text);
    pending_text.reset();
  };
  for (;;) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(refused(event.error().message()));
    switch (event->kind) {
      case xml::EventKind::Text:
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef:
        // Text as written, its references kept as they stand.
        if (!pending_text) pending_text.emplace();
        *pending_text += event->raw;
        continue;
      case xml::EventKind::Eof:
        // Text that ends inside an element is an error and not merely incomparable; the message
        // names the innermost open element as it was written.
        if (!open.empty())
          return std::unexpected(refused(xml::PartXmlError::missing_element("closing " + open_names.back()).message()));
        flush();
        return Tokens(std::move(out));
      case xml::EventKind::EndTag:
        flush();
        // An end tag with nothing open gives no tokens, which also keeps `back()` off an empty
        // vector.
        if (open.empty()) return Tokens();
        out.push_back("end:" + open.back());
        open.pop_back();
        open_names.pop_back();
        continue;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: break;
      default: return Tokens();
    }
    flush();
    const xml::CursorElement& e = cursor.current();
    const ComparableElement* rule = comparable_element(e);
    // A rule is found only for an element in one of the two known namespaces, which is why the
    // namespace can be dereferenced next.
    if (rule == nullptr) return Tokens();
    std::string name = std::string(*e.namespace_uri) + ":" + std::string(e.local);
    std::vector<std::string> attributes;
    auto list = e.tag.attributes(true);
    for (;;) {
      auto attribute = list.next();
      if (!attribute) return std::unexpected(refused(attribute.error().message()));
      if (!*attribute) break;
      const std::string_view qname = (*attribute)->name;
      auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                               e.tag.offset_of((*attribute)->value));
      if (!value) return std::unexpected(refused(value.error().message()));
      // A declaration is judged by its decoded URI and then dropped, so neither the prefix nor the
      // place of the declaration makes a difference.
      if (xml::is_namespace_declaration(qname)) {
        if (!allowed_declaration(*value)) return Tokens();
        continue;
      }
      std::string_view uri;
      if (qname.find(':') != std::string_view::npos) {
        // XML binds the xml prefix without a declaration, so it is not looked up in the scope.
        const bool xml_prefix = xml::prefix_of(qname) == "xml";
        const auto bound = xml_prefix ? std::optional(xml::kXmlNamespace) : xml::resolve_prefix(e.scope, qname);
        if (!bound) return Tokens();
        uri = *bound;
        const std::string_view local = xml::local_name_of(qname);
        const bool allowed = (rule->space && uri == xml::kXmlNamespace && local == "space") ||
                             (rule->link && uri == xml::kRelationshipsNamespace && local == "id");
        if (!allowed) return Tokens();
      } else if (std::find(rule->attributes.begin(), rule->attributes.end(), qname) == rule->attributes.end() ||
                 qname.empty()) {
        // An unlisted attribute ends the comparison, since skipping it could make two different
        // fragments look equal.
        return Tokens();
      }
      // Namespace, local name and value are joined by NUL, which XML cannot contain, so different
      // attributes cannot run together into the same token. An attribute without a prefix has an
      // empty namespace part.
      std::string token(uri);
      token += '\0';
      token += xml::local_name_of(qname);
      token += '\0';
      token += *value;
      attributes.push_back(std::move(token));
    }
    // Attribute order has no meaning in XML: b before i and i before b must give the same tokens.
    std::sort(attributes.begin(), attributes.end());
    out.push_back("start:" + name);
    for (std::string& a : attributes) out.push_back(std::move(a));
    // Closes the attribute list, so that attributes and the content after them stay apart in the
    // flat token list.
    out.push_back("attributes-end");
    // An empty tag gets its end token at once and so equals a start tag followed directly by its
    // end tag.
    if (event->kind == xml::EventKind::EmptyTag) out.push_back("end:" + name);
    else {
      open.push_back(std::move(name));
      open_names.emplace_back(e.tag.name);
    }
  }
}

std::expected<bool, KavloError> fragments_equivalent(std::string_view first, std::string_view second) {
  auto a = canonical_fragment_tokens(first);
  KAVLO_TRY(a);
  auto b = canonical_fragment_tokens(second);
  KAVLO_TRY(b);
  // False means only that equality was not shown, and one incomparable side is enough for it. That
  // costs the caller a full replacement, whereas a wrong true would lose an edit.
  return *a && *b && **a == **b;
}

bool same_relationship(const opc::Relationship& a, const opc::Relationship& b) {
  // The id is left out, as `check_image` looks both relationships up by the same id.
  return a.type == b.type && a.target == b.target && a.target_mode == b.target_mode;
}

std::expected<void, KavloError> check_replacement_references(const ReferenceCheckInput& input) {
  return Checker(input).run();
}

}  // namespace kavlo::engine::shapes
