/*
 * Looks up a relationship type or content type among a fixed vocabulary and hands back a pointer
 * to one long-lived string with the same text, or null when the text is not in the vocabulary.
 * Each of the two public lookups builds its own table on its first call, from joined heads and
 * words plus named constants, and afterwards only searches it. Callers therefore must handle null,
 * and equal texts found in the same table yield the same pointer.
 */
#include "opc/frequent_values.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "media/names.h"
#include "opc/names.h"
#include "xml/names.h"

namespace kavlo::opc {

namespace {

// Texts ordered by length, then by their bytes.
bool shorter_or_before(std::string_view a, std::string_view b) {
  // Comparing sizes first settles most comparisons without reading characters. "b" comes before
  // "aa" here, unlike in plain alphabetical order, so sorting and searching must both use this
  // function.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A vocabulary's constants in one sorted list, made once and never changed.
class ConstantTable {
 public:
  explicit ConstantTable(std::vector<std::string> texts) : texts_(std::move(texts)) {
    std::sort(texts_.begin(), texts_.end(), shorter_or_before);
    // Unique removes only neighbouring equals, so it has to follow the sort. Builders may thus
    // list a text twice without harm.
    texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
  }
  // Matching is exact, by binary search and without building a string from the argument. The
  // returned pointer refers to an element of the table, not to the caller's text, and must not
  // outlive the table.
  const std::string* find(std::string_view text) const {
    const auto it = std::lower_bound(texts_.begin(), texts_.end(), text,
                                     [](const std::string& a, std::string_view b) { return shorter_or_before(a, b); });
    // The search stops at the first entry not ordered before the text, which may be a different
    // one: with entries "a" and "ccc", looking for "bb" lands on "ccc". Hence the equality test
    // after the end check.
    return it != texts_.end() && *it == text ? &*it : nullptr;
  }

 private:
  // Stays sorted by shorter_or_before and free of duplicates after construction. Adding or
  // removing entries later could leave pointers already handed out dangling.
  std::vector<std::string> texts_;
};

// Every head followed by every word, the two joined by `between`.
void add_joined(std::vector<std::string>& out, std::initializer_list<std::string_view> heads, std::string_view between,
                std::initializer_list<std::string_view> words) {
  for (std::string_view head : heads)
    for (std::string_view word : words) {
      // Heads "p" and "q" with "/" and words "x" and "y" append "p/x", "p/y", "q/x" and "q/y".
      // Entries already in the output stay.
      std::string text(head);
      text.append(between);
      text.append(word);
      out.push_back(std::move(text));
    }
}

ConstantTable make_relationship_types() {
  std::vector<std::string> texts;
  // Documents name the same relationships under either namespace.
  add_joined(texts, {xml::kRelationshipsNamespace, xml::kStrictRelationshipsNamespace}, "/",
             {"officeDocument",  "slideLayout",       "slideMaster",        "slide",          "theme",
              "notesMaster",     "notesSlide",        "handoutMaster",      "tableStyles",    "viewProps",
              "presProps",       "extended-properties", "extendedProperties", "custom-properties",
              "customProperties", "image",            "chart",              "hyperlink",      "package",
              "oleObject",       "audio",             "video",              "media",          "font",
              "diagramData",     "diagramColors",     "diagramQuickStyle",  "diagramLayout",  "diagramDrawing",
              "vmlDrawing",      "customXml",         "customXmlProps",     "tags",           "comments",
              "commentAuthors",  "metadata/thumbnail", "metadata/core-properties", "printerSettings"});
  add_joined(texts, {xml::kPackageRelationshipsNamespace}, "/",
             {"metadata/core-properties", "metadata/thumbnail", "digital-signature/origin",
              "digital-signature/signature"});
  // These constants are complete types, so they are added without a head. Any that repeat a joined
  // text above are merged by the table's constructor.
  for (std::string_view type : {kOfficeDocumentRelationshipType, kCorePropertiesRelationshipType,
                                kImageRelationshipType, kChartRelationshipType, kHyperlinkRelationshipType,
                                kSignatureOriginRelationshipType, kSignatureRelationshipType,
                                media::kAudioRelationshipType, media::kVideoRelationshipType,
                                media::kOfficeMediaRelationshipType})
    texts.emplace_back(type);
  return ConstantTable(std::move(texts));
}

ConstantTable make_content_types() {
  std::vector<std::string> texts;
  add_joined(texts, {kOfficeDocumentContentTypeHead}, "",
             {"presentationml.presentation.main+xml", "presentationml.slideshow.main+xml",
              "presentationml.template.main+xml",     "presentationml.slide+xml",
              "presentationml.slideLayout+xml",       "presentationml.slideMaster+xml",
              "presentationml.notesSlide+xml",        "presentationml.notesMaster+xml",
              "presentationml.handoutMaster+xml",     "presentationml.presProps+xml",
              "presentationml.viewProps+xml",         "presentationml.tableStyles+xml",
              "presentationml.tags+xml",              "presentationml.commentAuthors+xml",
              "presentationml.comments+xml",          "theme+xml",
              "themeOverride+xml",                    "extended-properties+xml",
              "custom-properties+xml",                "customXmlProperties+xml",
              "drawingml.chart+xml",                  "drawingml.diagramData+xml",
              "drawingml.diagramLayout+xml",          "drawingml.diagramStyle+xml",
              "drawingml.diagramColors+xml",          "vmlDrawing",
              "oleObject",                            "spreadsheetml.sheet"});
  add_joined(texts, {kPackageContentTypeHead}, "", {"relationships+xml", "core-properties+xml"});
  // Whole content types, copied into owned strings like the joined ones.
  for (std::string_view type :
       {kRelationshipsContentType, kXmlContentType, media::kPngContentType, media::kJpegContentType,
        media::kJpgContentType, media::kGifContentType, media::kBmpContentType, media::kTiffContentType,
        media::kSvgContentType, media::kEmfContentType, media::kWmfContentType, media::kEmfOfficeContentType,
        media::kWmfOfficeContentType, media::kWavAudioContentType, media::kMpegAudioContentType,
        media::kMp4VideoContentType})
    texts.emplace_back(type);
  return ConstantTable(std::move(texts));
}

}  // namespace

const std::string* FrequentRelationshipTypes::shared(std::string_view type) {
  // The static is initialised once, even when threads race on the first call. The table is
  // deliberately never deleted, so returned pointers stay valid even while other static objects
  // are destroyed at exit.
  static const ConstantTable& table = *new ConstantTable(make_relationship_types());
  return table.find(type);
}

const std::string* FrequentContentTypes::shared(std::string_view type) {
  // A separate table with the same lifetime, so a relationship type is not found here unless it is
  // also listed as a content type.
  static const ConstantTable& table = *new ConstantTable(make_content_types());
  return table.find(type);
}

}  // namespace kavlo::opc
