// Small decks built in memory for the engine tests: a package assembled part
// by part, so that each test can break exactly one thing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/package.h"
#include "opc/package_io.h"
#include "opc/zip.h"

namespace deck_fixture {

using kavlo::opc::Package;
using kavlo::opc::Relationship;

// Written out here rather than taken from the library, so a wrong constant there shows.
inline const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kDoc = kRelNs + "/";
inline const std::string kOfficeDocument = kDoc + "officeDocument";
inline const std::string kSlideMasterType = kDoc + "slideMaster";
inline const std::string kSlideLayoutType = kDoc + "slideLayout";
inline const std::string kSlideType = kDoc + "slide";
inline const std::string kNotesSlideType = kDoc + "notesSlide";
inline const std::string kNotesMasterType = kDoc + "notesMaster";
inline const std::string kThemeType = kDoc + "theme";
inline const std::string kCoreType = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline const std::string kAppType = kDoc + "extended-properties";
inline const std::string kCustomType = kDoc + "custom-properties";
inline const std::string kAuthorsType = "http://schemas.microsoft.com/office/2018/10/relationships/authors";
inline const std::string kCommentsType = "http://schemas.microsoft.com/office/2018/10/relationships/comments";
inline const std::string kOriginType =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";
inline const std::string kSignatureType =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature";
inline const std::string kMarkerType = "urn:kavlo:relationships/invalidated-package-signature";

inline const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kP188 = "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
inline const std::string kNs = " xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRelNs + "\"";

inline const std::string kMainType = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
inline const std::string kAppContentType = "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline const std::string kCustomContentType = "application/vnd.openxmlformats-officedocument.custom-properties+xml";

inline const std::string kTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
    "</p:spTree>";
inline const std::string kClrMap =
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/>";

inline std::string slide_xml(std::string_view name = "", std::string_view tail = "") {
  std::string csld = name.empty() ? "<p:cSld>" : "<p:cSld name=\"" + std::string(name) + "\">";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld" + kNs + ">" + csld + kTree +
         "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>" + std::string(tail) + "</p:sld>";
}
inline std::string layout_xml(std::string_view name) {
  return "<p:sldLayout" + kNs + " preserve=\"1\"><p:cSld name=\"" + std::string(name) + "\">" + kTree +
         "</p:cSld></p:sldLayout>";
}
inline std::string master_xml() {
  return "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap + "</p:sldMaster>";
}
inline std::string notes_xml() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:notes" + kNs + "><p:cSld>" + kTree + "</p:cSld></p:notes>";
}
inline std::string notes_master_xml() {
  return "<p:notesMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap + "</p:notesMaster>";
}
inline std::string core_xml(std::string_view title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
         std::string(title) + "</dc:title></cp:coreProperties>";
}

// (id, r:id) of the presentation part's lists.
using IdList = std::vector<std::pair<std::string, std::string>>;

inline std::string presentation_xml(const IdList& masters, const IdList& slides, std::string_view extra = "") {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:presentation" + kNs +
                    " saveSubsetFonts=\"1\">\r\n  <p:sldMasterIdLst>";
  for (const auto& [id, rid] : masters) out += "<p:sldMasterId id=\"" + id + "\" r:id=\"" + rid + "\"/>";
  out += "</p:sldMasterIdLst>";
  if (!slides.empty()) {
    out += "<p:sldIdLst>";
    for (const auto& [id, rid] : slides) out += "<p:sldId id=\"" + id + "\" r:id=\"" + rid + "\"/>";
    out += "</p:sldIdLst>";
  }
  out += "<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>";
  out += std::string(extra) + "</p:presentation>";
  return out;
}

struct Deck {
  std::map<std::string, std::string> parts;
  std::map<std::string, std::string> overrides;
  std::map<std::string, std::string> defaults{{"xml", "application/xml"},
                                              {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                                              {"png", "image/png"}};
  std::map<std::string, std::vector<Relationship>> rels;  // "/" for the package
  // Parts whose bytes go into the archive as they stand, as a damaged file
  // brings them: the package writer refuses to write some of them (an XML
  // part holding a character XML 1.0 forbids). Each replaces the part of
  // that name in `parts`, or adds it; its relationships and content type
  // are those of the deck.
  std::map<std::string, std::string> raw_parts;

  Deck& rel(const std::string& source, std::string id, std::string type, std::string target,
            std::optional<std::string> mode = std::nullopt) {
    rels[source].push_back(Relationship{std::move(id), std::move(type), std::move(target), std::move(mode)});
    return *this;
  }
  // Drops every relationship of `source` whose Id is `id`.
  Deck& drop_rel(const std::string& source, std::string_view id) {
    auto& list = rels[source];
    std::erase_if(list, [&](const Relationship& r) { return r.id == id; });
    return *this;
  }
  Relationship& find_rel(const std::string& source, std::string_view id) {
    for (Relationship& r : rels[source])
      if (r.id == id) return r;
    static Relationship none;
    return none;
  }

  Package package() const {
    Package p;
    for (const auto& [ext, type] : defaults) p.content_types.defaults.assign(ext, type);
    for (const auto& [name, type] : overrides) p.content_types.overrides.assign(name, type);
    p.package_relationships = kavlo::opc::RelationshipSet::fresh();
    for (const auto& [source, list] : rels) {
      kavlo::opc::RelationshipSet set = kavlo::opc::RelationshipSet::fresh();
      set.relationships = list;
      set.next_id = static_cast<std::uint32_t>(list.size() + 1);
      if (source == "/") p.package_relationships = std::move(set);
      else p.set_relationship_set(source, std::move(set));
    }
    for (const auto& [name, bytes] : parts) p.set_part_bytes(name, bytes);
    return p;
  }
  // The package as an archive: the package writer's entries, with the raw
  // parts put in in place of theirs.
  std::expected<std::string, kavlo::opc::OpcError> archive() const {
    if (raw_parts.empty()) return kavlo::opc::write_package_zip(package());
    Package p = package();
    for (const auto& [name, bytes] : raw_parts) p.set_part_bytes(name, std::string());
    auto entries = kavlo::opc::write_package_entries(p);
    if (!entries) return std::unexpected(std::move(entries.error()));
    kavlo::opc::ZipWriter writer;
    bool added = true;
    auto add = [&](std::string_view name, std::string_view bytes) { added = added && writer.add(name, bytes).has_value(); };
    add("[Content_Types].xml", entries->content_types_xml.view());
    add("_rels/.rels", entries->package_relationships_xml.view());
    for (const auto& [name, bytes] : entries->relationship_parts) add(name, bytes.view());
    for (const auto& [name, bytes] : entries->parts) {
      const std::string part = name.starts_with('/') ? name : "/" + name;
      auto raw = raw_parts.find(part);
      add(std::string_view(part).substr(1), raw != raw_parts.end() ? std::string_view(raw->second) : bytes.view());
    }
    EXPECT_TRUE(added) << "the fixture deck's archive lost an entry";
    return writer.finish();
  }
  // The package as an archive, read back: what a deck opened from bytes holds.
  // A deck the writer or the reader refuses fails the test and gives an
  // empty package, never an error value taken for a package.
  Package read_back() const {
    auto zip = archive();
    if (!zip) {
      ADD_FAILURE() << "writing the fixture deck failed: " << zip.error().message();
      return Package{};
    }
    auto read = kavlo::opc::read_package_from_slice(std::string_view(*zip));
    if (!read) {
      ADD_FAILURE() << "reading the fixture deck back failed: " << read.error().message();
      return Package{};
    }
    return std::move(*read);
  }
};

// The deck written out, read back and loaded, as a deck opened from bytes
// would be; a failure fails the test and gives an empty document.
inline kavlo::engine::Presentation load_deck(const Deck& deck) {
  auto doc = kavlo::engine::load_presentation_model(deck.read_back());
  if (doc) return std::move(*doc);
  ADD_FAILURE() << doc.error().message();
  return kavlo::engine::Presentation{};
}

// A deck with one master, two layouts and `slide_count` slides (the first
// with a notes slide), a notes master and core properties.
inline Deck basic_deck(int slide_count = 2) {
  Deck d;
  d.rel("/", "rId1", kOfficeDocument, "ppt/presentation.xml");
  d.rel("/", "rId2", kCoreType, "docProps/core.xml");
  d.overrides["/ppt/presentation.xml"] = kMainType;
  d.overrides["/docProps/core.xml"] = "application/vnd.openxmlformats-package.core-properties+xml";
  d.parts["/docProps/core.xml"] = core_xml("Fixture");

  IdList slides;
  d.rel("/ppt/presentation.xml", "rId1", kSlideMasterType, "slideMasters/slideMaster1.xml");
  d.rel("/ppt/presentation.xml", "rId2", kNotesMasterType, "notesMasters/notesMaster1.xml");
  for (int i = 1; i <= slide_count; ++i) {
    const std::string n = std::to_string(i);
    const std::string rid = "rId" + std::to_string(i + 10);
    slides.emplace_back(std::to_string(255 + i), rid);
    d.rel("/ppt/presentation.xml", rid, kSlideType, "slides/slide" + n + ".xml");
    d.parts["/ppt/slides/slide" + n + ".xml"] = slide_xml("Slide " + n);
    d.rel("/ppt/slides/slide" + n + ".xml", "rId1", kSlideLayoutType, "../slideLayouts/slideLayout" + std::to_string(2 - (i % 2)) + ".xml");
  }
  d.parts["/ppt/presentation.xml"] = presentation_xml({{"2147483648", "rId1"}}, slides);
  d.parts["/ppt/slideMasters/slideMaster1.xml"] = master_xml();
  d.rel("/ppt/slideMasters/slideMaster1.xml", "rId1", kSlideLayoutType, "../slideLayouts/slideLayout1.xml");
  d.rel("/ppt/slideMasters/slideMaster1.xml", "rId2", kSlideLayoutType, "../slideLayouts/slideLayout2.xml");
  for (int i = 1; i <= 2; ++i) {
    const std::string name = "/ppt/slideLayouts/slideLayout" + std::to_string(i) + ".xml";
    d.parts[name] = layout_xml("Layout " + std::to_string(i));
    d.rel(name, "rId1", kSlideMasterType, "../slideMasters/slideMaster1.xml");
  }
  d.parts["/ppt/notesMasters/notesMaster1.xml"] = notes_master_xml();
  if (slide_count >= 1) {
    d.parts["/ppt/notesSlides/notesSlide1.xml"] = notes_xml();
    d.rel("/ppt/slides/slide1.xml", "rId2", kNotesSlideType, "../notesSlides/notesSlide1.xml");
  }
  return d;
}

}  // namespace deck_fixture
