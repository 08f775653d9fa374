/*
 * Brings the table styles that carried slide, layout, master and notes parts refer to into the
 * destination deck. The references are collected first, then the source list's root is merged into
 * the destination's and each reference is resolved to a destination style id. Resolving works on
 * one snapshot of the destination list; the used ids, the resolved map and a working copy of the
 * list's relationships record what the call adds. A changed list is written before its
 * relationships are stored. Last, the carried parts are rewritten inside the source package, using
 * byte spans found by a small path-tracking XML scan.
 */
#include "engine/import/table_styles.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/propagate.h"
#include "dml/names.h"
#include "dml/table/builtin_styles.h"
#include "dml/table/style_reader.h"
#include "engine/document/media.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "engine/import/table_style_list.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/relationship_refs.h"
#include "pml/parts/slide_part.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

// Style ids are matched in this form throughout: "{5c22}" and "{5C22}" name the same style. The
// set of used ids holds upper-case ids, so a lookup there has to convert first.
std::string upper_style_id(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return out;
}

KavloError table_style_failure(std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(kImportTableStylesLabel), std::move(message)};
}
KavloError table_style_failure(const xml::PartXmlError& error) { return table_style_failure(error.message()); }

// Serves as the destination list when the deck has none, and as the empty shell a built-in style
// is written into.
std::string empty_list_text() {
  return "<a:tblStyleLst xmlns:a=\"" + std::string(dml::kDrawingMlNamespace) + "\"/>";
}
// The definition used when a reference leads to no source style, no source default and no built-in
// style. It holds no formatting, just an id and a name.
std::string unstyled_text() {
  return "<a:tblStyle xmlns:a=\"" + std::string(dml::kDrawingMlNamespace) + "\" styleId=\"" +
         std::string(kZeroTableStyleId) + "\" styleName=\"Unstyled\"/>";
}

// --- References in slide parts

enum class PartReader { Slide, Layout, Master, Notes };

// Content types other than these four give none, and the scan then returns the part unchanged
// without collecting references from it.
std::optional<PartReader> reader_for(std::string_view type) {
  if (type == pml::kSlideContentType) return PartReader::Slide;
  if (type == pml::kSlideLayoutContentType) return PartReader::Layout;
  if (type == pml::kSlideMasterContentType) return PartReader::Master;
  if (type == pml::kNotesSlideContentType) return PartReader::Notes;
  return std::nullopt;
}

// Parses the part with the typed reader of its kind and drops the result; what counts is whether
// the parse succeeds. The scan calls it before looking for tables and again on the rewritten
// bytes.
xml::XmlResult<void> read_as(PartReader kind, const base::SharedBytes& bytes) {
  switch (kind) {
    case PartReader::Slide:
    case PartReader::Layout:
    case PartReader::Master: {
      const pml::SlidePartKind k = kind == PartReader::Slide    ? pml::SlidePartKind::Slide
                                   : kind == PartReader::Layout ? pml::SlidePartKind::Layout
                                                                : pml::SlidePartKind::Master;
      auto read = pml::read_slide_family_payload(bytes, k);
      if (!read) return std::unexpected(read.error());
      return {};
    }
    case PartReader::Notes: {
      auto read = pml::read_notes_family_payload(bytes, pml::NotesPartKind::NotesSlide);
      if (!read) return std::unexpected(read.error());
      return {};
    }
  }
  return {};
}

// One table of a part and where its reference is, or would go.
struct TableSite {
  // None when the table has no style id element. An empty id element gives an empty string
  // instead, so the two are separate keys in the rename map.
  TableStyleRef ref;
  // Tells edit_for what the span covers and how much markup has to be written around the id. NoId
  // and a plain NoProperties are insertions; the other kinds replace existing bytes.
  enum class Kind { NoProperties, EmptyProperties, NoId, Id, EmptyId } kind = Kind::NoProperties;
  std::size_t start = 0, end = 0;  // the span an edit replaces (start == end: an insertion)
  std::string prefix;              // the DrawingML prefix with its colon, or empty
  std::string properties_name;     // a:tblPr as written
  std::string id_name;             // a:tableStyleId as written
};

std::string table_element_name(std::string_view prefix, std::string_view local) { return std::string(prefix) + std::string(local); }

// The tables of a shape tree: a:tbl in a:graphicData in a:graphic in
// p:graphicFrame, in p:spTree or a group, in p:cSld under the root.
class TableFinder {
 public:
  explicit TableFinder(std::string_view text) : text_(text), reader_(text), cursor_(reader_) {}

  // Returns the tables in document order, each with the span to edit. Start tags extend the path
  // of open elements and end tags shorten it, and a table's site is finished when its end tag
  // arrives.
  xml::XmlResult<std::vector<TableSite>> find() {
    for (;;) {
      auto ev = cursor_.next_event();
      KAVLO_TRY(ev);
      if (ev->kind == xml::EventKind::Eof) break;
      if (ev->kind == xml::EventKind::EndTag) {
        close_element(ev->start);
        continue;
      }
      if (!ev->is_element()) continue;
      KAVLO_TRY(open_element(cursor_.current()));
    }
    return std::move(sites_);
  }

 private:
  // (namespace is PresentationML, DrawingML or other; local) per open element.
  struct Open {
    char ns;
    std::string local;
  };

  bool in_shape_tree(std::size_t level) const {
    // path[0] root, [1] cSld, [2] spTree, [3..] groups, then graphicFrame, graphic, graphicData.
    if (level < 6 || path_.size() < level) return false;
    if (path_[0].ns != 'p' || path_[1].ns != 'p' || path_[1].local != "cSld" || path_[2].ns != 'p' ||
        path_[2].local != "spTree")
      return false;
    // Indexes 3 up to the graphic frame must all be groups. For a table at level 7, index 3 is the
    // one group and the frame sits at index 4.
    for (std::size_t i = 3; i + 3 < level; ++i)
      if (path_[i].ns != 'p' || path_[i].local != "grpSp") return false;
    return path_[level - 3].ns == 'p' && path_[level - 3].local == "graphicFrame" && path_[level - 2].ns == 'a' &&
           path_[level - 2].local == "graphic" && path_[level - 1].ns == 'a' && path_[level - 1].local == "graphicData";
  }

  // Captures the element just to move past it, so nothing inside it reaches open_element or
  // close_element. That is why skipped elements are not put on the path.
  xml::XmlResult<void> skip_element() {
    auto skipped = cursor_.capture();
    KAVLO_TRY(skipped);
    return {};
  }

  // An end tag at `at`: the table's properties or the table itself closed.
  void close_element(std::size_t at) {
    if (path_.empty()) return;
    path_.pop_back();
    // After the pop, the path's size equals the level of the element that closed. The table itself
    // closes at table_level_ and its properties at table_level_ + 1.
    const std::size_t closed_level = path_.size();
    if (table_ && in_properties_ && closed_level == table_level_ + 1) {
      in_properties_ = false;
      if (!properties_have_id_) {
        table_->kind = TableSite::Kind::NoId;
        // A new id goes in front of the extension list if there is one, else right before the end
        // tag of the properties.
        table_->start = table_->end = properties_extension_ != 0 ? properties_extension_ : at;
      }
    } else if (table_ && closed_level == table_level_) {
      // A table with a start and an end tag but no child: the properties are inserted right before
      // its end tag. With a child, the kind and span were set when that child was opened.
      if (!table_child_seen_) {
        table_->kind = TableSite::Kind::NoProperties;
        table_->start = table_->end = at;
      }
      sites_.push_back(std::move(*table_));
      table_.reset();
    }
  }

  xml::XmlResult<void> open_element(const xml::CursorElement& e) {
    const std::size_t level = e.level;
    // Cuts the path back to the ancestors of this element, so that the index in the path stays
    // equal to the element's level.
    path_.resize(std::min(path_.size(), level));
    const char ns = e.in(pml::kPresentationMlNamespace) ? 'p' : e.in(dml::kDrawingMlNamespace) ? 'a' : 'o';
    if (!table_ && ns == 'a' && e.local == "tbl" && in_shape_tree(level)) {
      open_table(e, ns);
      return {};
    }
    // The order of these tests matters. The table's first child and the children of its properties
    // are examined before the general rule below skips whatever else lies inside the table.
    if (table_ && level == table_level_ + 1 && !table_child_seen_) return open_table_child(e, ns);
    if (table_ && in_properties_ && level == table_level_ + 2 && !properties_have_id_)
      return open_properties_child(e, ns);
    // Rows and cells hold no table of this table's.
    if (table_ && level > table_level_) return skip_element();
    // The alternate-content block is passed over whole, so a table inside it yields no site.
    if (ns == 'o' && e.in(xml::kMarkupCompatibilityNamespace) && e.local == "AlternateContent") return skip_element();
    // An empty element has no children and no end tag that would take it off the path again.
    if (!e.is_empty()) path_.push_back(Open{ns, std::string(e.local)});
    return {};
  }

  void open_table(const xml::CursorElement& e, char ns) {
    const std::string_view prefix = xml::prefix_of(e.tag.name);
    TableSite site;
    site.prefix = prefix.empty() ? std::string() : std::string(prefix) + ":";
    if (e.is_empty()) {
      // <a:tbl/>: opened to hold the properties.
      site.kind = TableSite::Kind::NoProperties;
      // The span is the slash and bracket that close the tag. Replacing them turns the empty table
      // into a start tag, its new properties and an end tag.
      site.start = e.tag.end - 2;
      site.end = e.tag.end;
      site.properties_name = std::string(e.tag.name);  // the table's own name, to close it
      sites_.push_back(std::move(site));
      return;
    }
    // The site stays open until close_element moves it into the results, because its kind and span
    // depend on the children still to come.
    table_ = std::move(site);
    table_level_ = e.level;
    table_child_seen_ = false;
    in_properties_ = false;
    path_.push_back(Open{ns, std::string(e.local)});
  }

  // The table's first child: its properties, or where they would go.
  xml::XmlResult<void> open_table_child(const xml::CursorElement& e, char ns) {
    table_child_seen_ = true;
    // Properties count just as the first child. When something else comes first, the new
    // properties are inserted in front of it, and a later a:tblPr is skipped with the other
    // children.
    if (ns != 'a' || e.local != "tblPr") {
      table_->kind = TableSite::Kind::NoProperties;
      table_->start = table_->end = e.tag.start;
      return skip_element();
    }
    table_->properties_name = std::string(e.tag.name);
    if (e.is_empty()) {
      table_->kind = TableSite::Kind::EmptyProperties;
      // The closing slash and bracket are replaced, so the attributes already on the properties
      // stay as they are.
      table_->start = e.tag.end - 2;
      table_->end = e.tag.end;
      return {};
    }
    in_properties_ = true;
    properties_have_id_ = false;
    // Zero means no extension list seen yet. It cannot be a real offset, since the properties lie
    // inside other elements.
    properties_extension_ = 0;
    path_.push_back(Open{ns, std::string(e.local)});
    return {};
  }

  // A child of the table's properties: the style id, or the extension list
  // a new id goes before.
  xml::XmlResult<void> open_properties_child(const xml::CursorElement& e, char ns) {
    if (ns == 'a' && e.local == "tableStyleId") return read_style_id(e);
    // The first extension list fixes the place. Scanning goes on after it, and a style id found
    // later still takes precedence over this insertion point.
    if (ns == 'a' && e.local == "extLst" && properties_extension_ == 0) properties_extension_ = e.tag.start;
    return skip_element();
  }

  xml::XmlResult<void> read_style_id(const xml::CursorElement& e) {
    // Set before the value is read, so that closing the properties does not turn the site into
    // NoId and move its span. Further children of the properties are then skipped.
    properties_have_id_ = true;
    table_->id_name = std::string(e.tag.name);
    if (e.is_empty()) {
      table_->kind = TableSite::Kind::EmptyId;
      table_->ref = std::string();
      table_->start = e.tag.start;
      table_->end = e.tag.end;
      return {};
    }
    // Copied first, because the capture moves the cursor on from this element.
    const std::size_t open_start = e.tag.start, open_end = e.tag.end;
    auto whole = cursor_.capture();
    KAVLO_TRY(whole);
    // The last end-tag opening in the captured bytes belongs to the id element itself. For an
    // element at offset 100 with a 16-byte start tag and the 3-byte text {X}, the span found is
    // 116 to 119.
    const std::size_t close = open_start + whole->rfind("</");
    const std::string_view content = text_.substr(open_end, close - open_end);
    // The reference is compared in unescaped form, while the span still covers the escaped text as
    // written.
    auto value = xml::decode_attribute_value(content, xml::ValueMode::Unescape);
    if (!value) return std::unexpected(xml::PartXmlError::from_xml(value.error()));
    table_->kind = TableSite::Kind::Id;
    table_->ref = std::move(*value);
    table_->start = open_end;
    table_->end = close;
    return {};
  }

  std::string_view text_;
  // The cursor is constructed from the reader, and members are initialised in the order of
  // declaration, so the reader has to stay in front of it.
  xml::Reader reader_;
  xml::ElementCursor cursor_;
  std::vector<TableSite> sites_;
  std::vector<Open> path_;
  // Holds a value between the start tag and the end tag of a non-empty table. The flags and levels
  // below have meaning during that time.
  std::optional<TableSite> table_;
  std::size_t table_level_ = 0;
  bool table_child_seen_ = false, in_properties_ = false, properties_have_id_ = false;
  std::size_t properties_extension_ = 0;
};

xml::XmlResult<std::vector<TableSite>> find_tables(std::string_view text) { return TableFinder(text).find(); }

// An existing id element keeps its name as written. A new one takes the prefix of its table, which
// is known to be bound to DrawingML at that place.
std::string id_element(const TableSite& site, std::string_view id) {
  const std::string name = site.id_name.empty() ? table_element_name(site.prefix, "tableStyleId") : site.id_name;
  return "<" + name + ">" + xml::escape_xml_special(id) + "</" + name + ">";
}

// Builds the single replacement for one table. For the id {X}, an Id site gets just that text, a
// NoId or EmptyId site the whole id element, and a site without properties a new a:tblPr around
// it.
xml::ByteRangeEdit edit_for(const TableSite& site, std::string_view id) {
  xml::ByteRangeEdit edit;
  edit.start = site.start;
  edit.end = site.end;
  switch (site.kind) {
    case TableSite::Kind::Id:
      edit.replacement = xml::escape_xml_special(id);
      break;
    case TableSite::Kind::EmptyId:
    case TableSite::Kind::NoId:
      edit.replacement = id_element(site, id);
      break;
    case TableSite::Kind::EmptyProperties:
      edit.replacement = ">" + id_element(site, id) + "</" + site.properties_name + ">";
      break;
    case TableSite::Kind::NoProperties: {
      const std::string properties = table_element_name(site.prefix, "tblPr");
      std::string inner = "<" + properties + ">" + id_element(site, id) + "</" + properties + ">";
      // An empty-element table is opened around the properties.
      if (site.end > site.start) inner = ">" + inner + "</" + site.properties_name + ">";
      edit.replacement = std::move(inner);
      break;
    }
  }
  return edit;
}

// --- Lists and resources

struct TableStyleSide {
  // The package is held by reference, so pictures stored during the call can be seen through it.
  // The relationship set below is a copy, and additions to it reach the package in
  // store_relationships.
  const opc::Package& package;
  std::string list_part;
  opc::RelationshipSet set;
};

// Decides whether a destination relationship can stand in for a source one. External targets must
// be equal as text; pictures must agree in bytes, content type and their own relationships, while
// their part names may differ. An internal target that is no picture is not taken as equivalent.
std::expected<bool, KavloError> relationships_equivalent(const TableStyleSide& source, std::string_view source_id,
                                                         const TableStyleSide& destination, std::string_view destination_id) {
  const opc::Relationship* a = opc::find_relationship_by_id(source.set.relationships, source_id);
  const opc::Relationship* b = opc::find_relationship_by_id(destination.set.relationships, destination_id);
  // A missing relationship simply does not match here. A source id without a relationship becomes
  // an error in carry, when the style is really brought over.
  if (a == nullptr || b == nullptr) return false;
  if (a->type != b->type || opc::is_external_target_mode(*a) != opc::is_external_target_mode(*b)) return false;
  auto agreed = opc::retained_relationship_content_equal(source.set, source_id, destination.set, destination_id);
  if (!agreed) return std::unexpected(KavloError(agreed.error()));
  if (!*agreed) return false;
  if (opc::is_external_target_mode(*a)) return a->target == b->target;
  if (a->type != opc::kImageRelationshipType) return false;
  const std::string s = opc::resolve_relationship_target(source.list_part, a->target);
  const std::string d = opc::resolve_relationship_target(destination.list_part, b->target);
  KAVLO_TRY(check_transferable_image_part(source.package, s, kImportTableStylesLabel));
  const base::SharedBytes* s_bytes = source.package.part_bytes(s);
  const base::SharedBytes* d_bytes = destination.package.part_bytes(d);
  // Presence has to agree before the contents are compared; the same pattern is used for the
  // content type and the relationship set below.
  if ((s_bytes == nullptr) != (d_bytes == nullptr)) return false;
  if (s_bytes != nullptr && s_bytes->view() != d_bytes->view()) return false;
  const auto s_type = source.package.content_types.content_type_of(s);
  const auto d_type = destination.package.content_types.content_type_of(d);
  if (s_type.has_value() != d_type.has_value() || (s_type && *s_type != *d_type)) return false;
  const opc::RelationshipSet* s_rels = source.package.relationship_set(s);
  const opc::RelationshipSet* d_rels = destination.package.relationship_set(d);
  if ((s_rels == nullptr) != (d_rels == nullptr)) return false;
  if (s_rels != nullptr) {
    auto s_text = opc::write_relationships_xml(*s_rels);
    if (!s_text) return std::unexpected(KavloError(s_text.error()));
    auto d_text = opc::write_relationships_xml(*d_rels);
    if (!d_text) return std::unexpected(KavloError(d_text.error()));
    if (s_text->view() != d_text->view()) return false;
  }
  return true;
}

// Gives the relationship ids used by carried styles a counterpart on the destination list. New
// relationships go into the working copy at once, so later styles can reuse them.
struct ResourceCarry {
  TableStyleSide& source;
  TableStyleSide& destination;
  opc::Package& destination_package;
  ImageStore& store;
  PartNameMap& image_map;
  xml::RelationshipIdMap ids;  // source Id to destination Id, for the whole call

  // Returns the style with its relationship ids renamed for the destination. Each id is settled by
  // what is tried first: an id mapped earlier in the call, then an equivalent relationship already
  // there, then a new one. A source relationship that is neither external nor a picture ends the
  // import with an error.
  std::expected<std::string, KavloError> carry(const std::string& style) {
    auto refs = pml::collect_relationship_references(style);
    if (!refs) return std::unexpected(table_style_failure(refs.error()));
    for (const std::string& id : *refs) {
      // One source id keeps one destination id for the whole call, so two styles that share a
      // picture also share its relationship.
      if (ids.contains(id)) continue;
      std::optional<std::string> chosen;
      for (const opc::Relationship& r : destination.set.relationships) {
        auto same = relationships_equivalent(source, id, destination, r.id);
        KAVLO_TRY(same);
        if (*same) {
          chosen = r.id;
          break;
        }
      }
      if (!chosen) {
        const opc::Relationship* r = opc::find_relationship_by_id(source.set.relationships, id);
        if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{source.list_part, id});
        if (opc::is_external_target_mode(*r)) {
          chosen = opc::add_external_relationship(destination.set, r->type, r->target);
        } else if (r->type == opc::kImageRelationshipType) {
          const std::string image = opc::resolve_relationship_target(source.list_part, r->target);
          KAVLO_TRY(check_transferable_image_part(source.package, image, kImportTableStylesLabel));
          std::string copy;
          // The map belongs to the caller. A picture that has already been copied under this
          // source name is used again, and a new copy is recorded for whoever uses the map next.
          if (auto found = image_map.find(image); found != image_map.end()) {
            copy = found->second;
          } else {
            // Stored once by content, like every picture of the import.
            const base::SharedBytes* bytes = source.package.part_bytes(image);
            if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{image});
            const auto type = source.package.content_types.content_type_of(image);
            auto stored = store_copied_image_part(store, destination_package, bytes->view(), image,
                                                  type ? std::optional<std::string_view>(*type) : std::nullopt);
            KAVLO_TRY(stored);
            copy = std::move(*stored);
            image_map.emplace(image, copy);
          }
          // The target is written relative to the list part, which owns the relationship.
          chosen = opc::add_relationship(destination.set, r->type, relative_target(destination.list_part, copy));
        } else {
          return std::unexpected(
              table_style_failure(source.list_part + " has unsupported table-style resource " + std::string(r->type)));
        }
      }
      ids.emplace(id, *chosen);
    }
    if (ids.empty()) return style;
    auto renamed = xml::remap_payload_relationship_ids(style, ids, false);
    if (!renamed) return std::unexpected(table_style_failure(renamed.error()));
    return std::move(*renamed);
  }

  // The destination list part's relationships: the carried ones added to
  // those it has, each under the Id it was given.
  std::expected<void, KavloError> store_relationships(const std::unordered_set<std::string>& ids_at_start) {
    if (ids.empty()) return {};
    opc::RelationshipSet incoming = opc::RelationshipSet::fresh();
    std::vector<std::string> wanted;
    for (const opc::Relationship& r : source.set.relationships) {
      auto mapped = ids.find(r.id);
      // Ids that were not carried are left out, and so are those mapped to a relationship the
      // destination had from the start, since that one is already in the package.
      if (mapped == ids.end() || ids_at_start.contains(mapped->second)) continue;
      const opc::Relationship* there = opc::find_relationship_by_id(destination.set.relationships, mapped->second);
      if (there == nullptr) continue;
      opc::put_relationship(incoming, mapped->second, r.type, there->target);
      // The entry just put takes over the source's target mode, which put_relationship is not
      // given. An external link would otherwise lose its mark as external.
      if (r.target_mode) incoming.relationships.at_mut(incoming.relationships.size() - 1).target_mode = r.target_mode;
      wanted.push_back(mapped->second);
    }
    const opc::RelationshipSet* current = destination_package.relationship_set(destination.list_part);
    const opc::RelationshipSet base = current != nullptr ? *current : opc::RelationshipSet::fresh();
    auto merged = opc::merge_relationship_sets(base, incoming);
    if (!merged) return std::unexpected(KavloError(merged.error()));
    // The style bytes already contain these ids. If the merge gave a relationship another id, the
    // styles would point at the wrong target, so a changed id is an error.
    for (const std::string& id : wanted)
      if (auto m = merged->ids.find(id); m != merged->ids.end() && m->second != id)
        return std::unexpected(table_style_failure("preallocated table resource relationship collision"));
    destination_package.set_relationship_set(destination.list_part, std::move(merged->set));
    return {};
  }
};

// Taken before any style is carried, this snapshot lets store_relationships tell new relationships
// from those the list already had.
std::unordered_set<std::string> ids_of(const opc::RelationshipSet& set) {
  std::unordered_set<std::string> out;
  for (const opc::Relationship& r : set.relationships) out.insert(r.id);
  return out;
}

}  // namespace

// Returns none when the main part has no table-style relationship. Several of them, or an external
// one, are errors, because no single part in the package could then be chosen.
std::expected<std::optional<std::string>, KavloError> table_styles_part_of(const opc::Package& package,
                                                                          std::string_view main_part) {
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  if (set == nullptr) return std::optional<std::string>();
  const auto found = opc::relationships_of_type(set->relationships, pml::rel::kTableStyles);
  if (found.size() > 1)
    return std::unexpected(
        KavloError::DuplicateRelationships{std::string(main_part), std::string(pml::rel::kTableStyles), found.size()});
  if (found.empty()) return std::optional<std::string>();
  if (opc::is_external_target_mode(*found[0]))
    return std::unexpected(KavloError::ExternalRelationship{std::string(main_part), found[0]->id});
  return std::optional<std::string>(opc::resolve_relationship_target(main_part, found[0]->target));
}

// Replaces the value of styleId in the root tag and leaves all other bytes alone. It serves two
// purposes: giving a style its final id, and giving two styles the same id so that the rest can be
// compared byte for byte.
xml::XmlResult<std::string> normalise_table_style_id(std::string_view style, std::string_view id) {
  xml::Reader reader(style);
  auto ev = reader.next();
  if (!ev) return std::unexpected(xml::PartXmlError::from_xml(ev.error()));
  if (!ev->is_element()) return std::unexpected(xml::PartXmlError::missing_element("a:tblStyle"));
  xml::AttributeCursor attributes(ev->attribute_area(), ev->base, false);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) break;
    if ((*a)->name != "styleId") continue;
    // The attribute value is a view into style, so the distance between the two pointers is its
    // offset. The quotes lie outside the value and remain.
    const std::size_t start = static_cast<std::size_t>((*a)->value.data() - style.data());
    std::string out(style.substr(0, start));
    out += xml::escape_xml_special(id);
    out.append(style.substr(start + (*a)->value.size()));
    return out;
  }
  return std::unexpected(xml::PartXmlError::missing_element("a:tblStyle/@styleId"));
}

// Counts upward until an id is free. Counter 1 gives an id ending in 000000000001 and counter 10
// one ending in 00000000000A. The digits are upper case to match the set of used ids, and the
// counter is left one past the number returned.
std::string next_free_table_style_id(std::uint64_t& counter, const std::unordered_set<std::string>& used) {
  for (;;) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%012llX", static_cast<unsigned long long>(counter));
    ++counter;
    std::string id = "{00000000-0000-4000-8001-" + std::string(digits) + "}";
    if (!used.contains(id)) return id;
  }
}

// Adds the reference of each table in the part to refs and returns the part's text. Without
// renames it collects and changes nothing; with them it points tables at their new ids. The
// package is not modified, so the caller has to store the result.
std::expected<std::string, KavloError> scan_table_style_references(const opc::Package& package,
                                                                   const std::string& part, TableStyleRefSet& refs,
                                                                   const StyleRenameMap* renames) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  const auto type = package.content_types.content_type_of(part);
  const std::optional<PartReader> kind = type ? reader_for(*type) : std::nullopt;
  if (!kind) return std::string(bytes->view());
  // A part without a table (nearly every one) needs no closer look; it is
  // read as its kind when it is copied.
  if (bytes->view().find("tbl") == std::string_view::npos) return std::string(bytes->view());
  if (auto read = read_as(*kind, *bytes); !read) return std::unexpected(malformed_part_error(part, read.error()));
  auto sites = find_tables(bytes->view());
  if (!sites) return std::unexpected(malformed_part_error(part, sites.error()));
  std::vector<xml::ByteRangeEdit> edits;
  for (const TableSite& site : *sites) {
    refs.insert(site.ref);
    if (renames == nullptr) continue;
    const auto mapped = renames->find(site.ref);
    // No edit is made when the id is already right. A table without an id always gets one if the
    // map has an entry for none, because the destination's default style could differ from the
    // source's.
    if (mapped == renames->end() || (site.ref && *site.ref == mapped->second)) continue;
    edits.push_back(edit_for(site, mapped->second));
  }
  if (edits.empty()) return std::string(bytes->view());
  auto edited = xml::apply_byte_range_edits(bytes->view(), edits);
  if (!edited) return std::unexpected(malformed_part_error(part, edited.error()));
  // The rewritten part must read as its kind, as the original did.
  base::SharedBytes result(std::move(*edited));
  if (auto read = read_as(*kind, result); !read) return std::unexpected(malformed_part_error(part, read.error()));
  return std::string(result.view());
}

namespace {

// A list part's bytes: the part as found, or an empty list where there is
// none.
std::expected<std::string, KavloError> list_part_text(const opc::Package& package,
                                                      const std::optional<std::string>& part) {
  if (!part) return empty_list_text();
  const base::SharedBytes* bytes = package.part_bytes(*part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{*part});
  return std::string(bytes->view());
}

// Unlike the destination's, an absent source list stays absent, so the import can skip the root
// merge and look for built-in styles alone.
std::expected<std::optional<TableStyleListFragments>, KavloError> read_source_table_style_list(
    const opc::Package& package, const std::optional<std::string>& part) {
  if (!part) return std::optional<TableStyleListFragments>();
  const base::SharedBytes* bytes = package.part_bytes(*part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{*part});
  auto read = rewrite_table_style_xml(bytes->view());
  if (!read) return std::unexpected(table_style_failure(read.error()));
  return std::optional<TableStyleListFragments>(std::move(*read));
}

// One built-in style written out as a fragment of a list, with the
// namespaces it inherits declared on it.
std::expected<std::string, KavloError> builtin_style_fragment(dml::table::TableStyle builtin, const std::string& id) {
  auto list = dml::table::read_table_style_list(empty_list_text());
  if (!list) return std::unexpected(table_style_failure(list.error()));
  list->styles.push_back(std::move(builtin));
  auto written = dml::table::write_table_style_list(*list);
  if (!written) return std::unexpected(table_style_failure(written.error()));
  auto fragments = rewrite_table_style_xml(*written);
  if (!fragments) return std::unexpected(table_style_failure(fragments.error()));
  if (fragments->styles.empty())
    return std::unexpected(table_style_failure("built-in table style " + id + " was not written"));
  auto moved = redeclare_inherited_namespaces(fragments->styles.front().bytes, fragments->bindings);
  if (!moved) return std::unexpected(table_style_failure(moved.error()));
  return std::move(*moved);
}

// The style a reference of the carried parts is resolved into.
struct CandidateStyle {
  // The id the style would like to have. append_style replaces it when the destination already
  // uses it.
  std::string id;
  std::string bytes;
  bool builtin_kept = false;  // a built-in id the destination does not use: kept as it is
};

// Merges the source's table styles into the destination's list, one
// reference at a time.
struct TableStyleMerge {
  const std::optional<TableStyleListFragments>& source_list;
  // The destination list as it was after the root merge. Styles appended during the call are not
  // in it, which is why they are tracked by used and resolved.
  const TableStyleListFragments& destination_list;
  const NamespaceBindingList& source_bindings;
  TableStyleSide& source_side;
  TableStyleSide& destination_side;
  ResourceCarry& resources;
  std::unordered_set<std::string>& used;
  // From the upper-case id of the effective style to the destination id chosen for it.
  std::unordered_map<std::string, std::string> resolved;
  // The new styles' bytes one after the other, inserted into the list in one go at the end.
  std::string appended;

  const TableStyleFragment* source_style_named(const std::string& id) const {
    if (!source_list) return nullptr;
    const std::string upper = upper_style_id(id);
    for (const TableStyleFragment& s : source_list->styles)
      if (upper_style_id(s.id) == upper) return &s;
    return nullptr;
  }

  // The style the reference stands for. A built-in id keeps its meaning
  // whatever the source list's default.
  std::optional<std::string> effective_style(const TableStyleRef& ref) const {
    auto is_builtin = [](const std::string& id) {
      auto found = dml::table::builtin_table_style(id);
      return found && found->has_value();
    };
    if (ref && (source_style_named(*ref) != nullptr || is_builtin(*ref))) return ref;
    if (source_list && source_list->default_id) return source_list->default_id;
    return ref;
  }

  // Tries the source's own definition first, so a deck that redefines a built-in id keeps its
  // version. Next comes the built-in style, and last the unstyled definition.
  std::expected<CandidateStyle, KavloError> candidate_style(const std::optional<std::string>& effective) const {
    CandidateStyle candidate;
    if (const TableStyleFragment* own = effective ? source_style_named(*effective) : nullptr) {
      candidate.id = own->id;
      auto moved = redeclare_inherited_namespaces(own->bytes, source_bindings);
      if (!moved) return std::unexpected(table_style_failure(moved.error()));
      candidate.bytes = std::move(*moved);
      return candidate;
    }
    std::optional<dml::table::TableStyle> builtin;
    if (effective) {
      auto found = dml::table::builtin_table_style(*effective);
      if (!found) return std::unexpected(table_style_failure(found.error()));
      builtin = std::move(*found);
    }
    if (!builtin) {
      candidate.id = std::string(kZeroTableStyleId);
      candidate.bytes = unstyled_text();
    } else if (!used.contains(upper_style_id(*effective))) {
      candidate.id = *effective;
      candidate.builtin_kept = true;
    } else {
      candidate.id = *effective;
      auto fragment = builtin_style_fragment(std::move(*builtin), *effective);
      KAVLO_TRY(fragment);
      candidate.bytes = std::move(*fragment);
    }
    return candidate;
  }

  // Whether the two styles' relationship references pair one to one, each
  // pair with equivalent targets; the pairing is left in `forward`.
  std::expected<bool, KavloError> references_pair(const std::vector<std::string>& mine,
                                                  const std::vector<std::string>& theirs,
                                                  xml::RelationshipIdMap& forward) const {
    if (theirs.size() != mine.size()) return false;
    xml::RelationshipIdMap backward;
    bool paired = true;
    for (std::size_t i = 0; i < mine.size() && paired; ++i) {
      const std::string& a = mine[i];
      const std::string& b = theirs[i];
      auto [f, f_new] = forward.emplace(a, b);
      auto [g, g_new] = backward.emplace(b, a);
      if (f->second != b || g->second != a) {
        paired = false;
        break;
      }
      auto same = relationships_equivalent(source_side, a, destination_side, b);
      KAVLO_TRY(same);
      paired = *same;
    }
    return paired;
  }

  // A destination style identical to the candidate but for its id and the
  // ids of equivalent relationships.
  std::expected<std::optional<std::string>, KavloError> identical_destination_style(const std::string& candidate) const {
    // Both sides are compared with their inherited namespaces written on the tag. Otherwise equal
    // bytes could mean different things under different roots.
    auto compared_candidate = redeclare_inherited_namespaces(candidate, source_bindings);
    if (!compared_candidate) return std::unexpected(table_style_failure(compared_candidate.error()));
    auto candidate_refs = pml::collect_relationship_references(*compared_candidate);
    if (!candidate_refs) return std::unexpected(table_style_failure(candidate_refs.error()));
    for (const TableStyleFragment& there : destination_list.styles) {
      auto theirs = redeclare_inherited_namespaces(there.bytes, destination_list.bindings);
      if (!theirs) return std::unexpected(table_style_failure(theirs.error()));
      auto their_refs = pml::collect_relationship_references(*theirs);
      if (!their_refs) return std::unexpected(table_style_failure(their_refs.error()));
      xml::RelationshipIdMap forward;
      auto paired = references_pair(*candidate_refs, *their_refs, forward);
      KAVLO_TRY(paired);
      if (!*paired) continue;
      std::string mine = *compared_candidate;
      if (!forward.empty()) {
        // The candidate takes the destination's relationship ids before the comparison, so ids
        // that differ but lead to equivalent targets do not count as a difference.
        auto renamed = xml::remap_payload_relationship_ids(mine, forward, false);
        if (!renamed) return std::unexpected(table_style_failure(renamed.error()));
        mine = std::move(*renamed);
      }
      // Both styles get the same id for the comparison, which takes the id out of it.
      auto a = normalise_table_style_id(mine, kZeroTableStyleId);
      if (!a) return std::unexpected(table_style_failure(a.error()));
      auto b = normalise_table_style_id(*theirs, kZeroTableStyleId);
      if (!b) return std::unexpected(table_style_failure(b.error()));
      if (*a == *b) return std::optional<std::string>(there.id);
    }
    return std::optional<std::string>();
  }

  // A destination style that differs from the carried candidate only by its id.
  std::expected<std::optional<std::string>, KavloError> destination_style_but_for_id(const CandidateStyle& candidate) const {
    for (const TableStyleFragment& there : destination_list.styles) {
      auto renamed = normalise_table_style_id(there.bytes, candidate.id);
      if (!renamed) return std::unexpected(table_style_failure(renamed.error()));
      if (*renamed == candidate.bytes) return std::optional<std::string>(there.id);
    }
    return std::optional<std::string>();
  }

  // The candidate appended under its own id, or a fresh one when that is taken.
  std::expected<std::string, KavloError> append_style(const CandidateStyle& candidate) {
    std::string id = candidate.id;
    if (used.contains(upper_style_id(id))) {
      // If the wanted id is taken, the search starts at 1 and passes over ids already used, among
      // them those given out earlier in this call because each one is entered in used.
      std::uint64_t counter = 1;
      id = next_free_table_style_id(counter, used);
    }
    used.insert(upper_style_id(id));
    auto renamed = normalise_table_style_id(candidate.bytes, id);
    if (!renamed) return std::unexpected(table_style_failure(renamed.error()));
    appended += *renamed;
    return id;
  }

  // The destination id a reference is pointed at.
  std::expected<std::string, KavloError> resolve(const TableStyleRef& ref) {
    const std::optional<std::string> effective = effective_style(ref);
    const std::string key = effective ? upper_style_id(*effective) : std::string();
    // References that lead to the same style are resolved once. If a table without an id and one
    // with an unknown id both fall back to the default, they share its result. Resolving twice
    // would append the style again under a fresh id, since destination_list does not show the
    // first copy.
    if (auto found = resolved.find(key); found != resolved.end()) return found->second;
    auto chosen = choose_destination_style(effective);
    KAVLO_TRY(chosen);
    resolved.emplace(key, *chosen);
    return std::move(*chosen);
  }

  // Goes from the cheapest outcome to the most costly: keep a built-in id, reuse an identical
  // style, then carry the resources and append. Comparing before carrying avoids new relationships
  // for a style the destination already has.
  std::expected<std::string, KavloError> choose_destination_style(const std::optional<std::string>& effective) {
    auto candidate = candidate_style(effective);
    KAVLO_TRY(candidate);
    if (candidate->builtin_kept) return candidate->id;
    auto same_as = identical_destination_style(candidate->bytes);
    KAVLO_TRY(same_as);
    if (*same_as) return std::move(**same_as);
    // Its pictures and links carried.
    auto carried_style = resources.carry(candidate->bytes);
    KAVLO_TRY(carried_style);
    candidate->bytes = std::move(*carried_style);
    auto chosen = destination_style_but_for_id(*candidate);
    KAVLO_TRY(chosen);
    if (*chosen) return std::move(**chosen);
    return append_style(*candidate);
  }
};

// The destination's list written when it changed, checked as a list, with
// its content type, the main part's relationship to a new list and the
// carried resources' relationships.
std::expected<void, KavloError> write_destination_list(Presentation& destination, const std::string& list_part,
                                                       bool list_part_existed, std::string written,
                                                       ResourceCarry& resources,
                                                       const std::unordered_set<std::string>& ids_at_start) {
  opc::Package& package = destination.package;
  // The text must pass both the fragment reader and the typed reader before it replaces the part,
  // so a bad merge leaves the old list bytes in place.
  if (auto check = rewrite_table_style_xml(written); !check) return std::unexpected(table_style_failure(check.error()));
  if (auto typed = dml::table::read_table_style_list(written); !typed)
    return std::unexpected(malformed_part_error(list_part, typed.error()));
  package.set_part_bytes(list_part, std::move(written));
  package.content_types.set_content_type_override(list_part, dml::kTableStylesContentType);
  // A new list part cannot be reached until the main part has a relationship to it. An existing
  // list already has one.
  if (!list_part_existed) {
    opc::RelationshipSet& main = package.relationship_set_entry(destination.main_part_name);
    if (main.next_id == 0) main.next_id = 1;
    opc::add_relationship(main, pml::rel::kTableStyles, relative_target(destination.main_part_name, list_part));
  }
  return resources.store_relationships(ids_at_start);
}

// The carried parts pointed at the destination ids.
std::expected<void, KavloError> point_carried_parts_at(opc::Package& source_package, const PartNameSet& carried,
                                                       const StyleRenameMap& renames) {
  for (const std::string& part : carried) {
    // The references were collected in the first pass, so this second collection is thrown away.
    TableStyleRefSet scratch;
    auto rewritten = scan_table_style_references(source_package, part, scratch, &renames);
    KAVLO_TRY(rewritten);
    const base::SharedBytes* before = source_package.part_bytes(part);
    // The change goes into the source package, so copying these parts afterwards picks up the
    // destination ids. Parts whose text came out the same are left untouched.
    if (before != nullptr && before->view() != *rewritten) source_package.set_part_bytes(part, std::move(*rewritten));
  }
  return {};
}

}  // namespace

// Returns the destination id chosen for each reference found, none included. The source package
// and the image map are changed too, and a failure partway can leave changes in the destination,
// so the caller should pass staged data.
std::expected<StyleRenameMap, KavloError> import_table_styles(Presentation& destination,
                                                              std::string_view source_main_part,
                                                              opc::Package& source_package,
                                                              const PartNameSet& carried, PartNameMap& image_map) {
  // 1. The references of the carried parts.
  TableStyleRefSet refs;
  for (const std::string& part : carried) {
    auto scanned = scan_table_style_references(source_package, part, refs, nullptr);
    KAVLO_TRY(scanned);
  }
  StyleRenameMap renames;
  // Without a table there is nothing to resolve, and the destination list is not even merged with
  // the source's root.
  if (refs.empty()) return renames;

  // 2-4. The two lists, the source's root merged into the destination's.
  auto source_list_part = table_styles_part_of(source_package, source_main_part);
  KAVLO_TRY(source_list_part);
  auto source_list = read_source_table_style_list(source_package, *source_list_part);
  KAVLO_TRY(source_list);
  opc::Package& package = destination.package;
  auto destination_list_part = table_styles_part_of(package, destination.main_part_name);
  KAVLO_TRY(destination_list_part);
  auto found_list = list_part_text(package, *destination_list_part);
  KAVLO_TRY(found_list);
  std::string list_bytes = std::move(*found_list);
  // Kept to find out later whether the root merge changed anything. If it did not and no style was
  // appended, for example because all references kept built-in ids, nothing is written and no list
  // part is created.
  const std::string list_as_found = list_bytes;
  if (*source_list) {
    auto merged = merge_table_style_list_root(list_bytes, **source_list);
    if (!merged) return std::unexpected(table_style_failure(merged.error()));
    list_bytes = std::move(*merged);
  }
  auto destination_list = rewrite_table_style_xml(list_bytes);
  if (!destination_list) return std::unexpected(table_style_failure(destination_list.error()));
  std::unordered_set<std::string> used;
  // Filled from the merged list before any reference is resolved, because both the choice of a
  // built-in id and the search for a free one depend on it.
  for (const TableStyleFragment& s : destination_list->styles) used.insert(upper_style_id(s.id));

  // 5. The destination part and the two sides' relationships.
  const std::string list_part = *destination_list_part ? **destination_list_part
                                                       : allocate_part_name_like(package, dml::table::kTableStylesPartName);
  // Without a source list, the part name is empty and the relationship set has nothing in it.
  TableStyleSide source_side{source_package, source_list_part->value_or(std::string()), opc::RelationshipSet::fresh()};
  if (*source_list_part)
    if (const opc::RelationshipSet* set = source_package.relationship_set(**source_list_part)) source_side.set = *set;
  TableStyleSide destination_side{package, list_part, opc::RelationshipSet::fresh()};
  if (const opc::RelationshipSet* set = package.relationship_set(list_part)) destination_side.set = *set;
  const std::unordered_set<std::string> ids_at_start = ids_of(destination_side.set);
  ResourceCarry resources{source_side, destination_side, package, destination.image_store, image_map, {}};
  // A named object, because the merge stores a reference to whichever binding list is chosen and
  // uses it until the end of the call.
  const NamespaceBindingList no_bindings;
  TableStyleMerge merge{*source_list, *destination_list, *source_list ? (*source_list)->bindings : no_bindings,
                        source_side, destination_side, resources, used, {}, {}};

  // 6. Each reference, none first, then by bytes.
  for (const TableStyleRef& ref : refs) {
    auto chosen = merge.resolve(ref);
    KAVLO_TRY(chosen);
    renames.emplace(ref, std::move(*chosen));
  }

  // 9-10. The list written when it changed, with its relationships.
  if (list_bytes != list_as_found || !merge.appended.empty()) {
    // The offsets in destination_list were read from list_bytes after the root merge, so
    // list_bytes must not change between that read and this insertion.
    std::string written = merge.appended.empty()
                              ? list_bytes
                              : insert_into_table_style_list(list_bytes, *destination_list, merge.appended);
    KAVLO_TRY(write_destination_list(destination, list_part, destination_list_part->has_value(), std::move(written),
                                     resources, ids_at_start));
  }

  // 11. The carried parts pointed at the destination ids.
  KAVLO_TRY(point_carried_parts_at(source_package, carried, renames));
  return renames;
}

}  // namespace kavlo::engine
