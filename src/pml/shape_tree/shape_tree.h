// The typed shape tree of a slide, layout, master, notes or handout part.
//
// A part's p:spTree and every p:grpSp are a GroupShape: its two header
// elements and its children, each a ShapeTreeChild of one of six kinds
// (p:sp, p:pic, p:graphicFrame, p:grpSp, p:cxnSp, mc:AlternateContent). The
// model is typed plus retained: the wrappers are rebuilt on writing, the
// pieces not modelled here are kept as exact source text (SharedText) at
// their slot among the modelled siblings. Shape properties, style
// references, frame and group transforms, group effects and picture blip
// fills are the typed DrawingML models, and the text body of a p:sp is the
// typed DrawingML text body, and the a:tbl of a graphic frame is the typed
// DrawingML table; each keeps the bytes it was read from so that an
// untouched one writes back unchanged.
//
// Each child holds its record copy-on-write (see Boxed): a copy of a group
// copies its list of children and shares the children until one is changed;
// bytes are shared. Equality is exact. Optional
// records that are large and mostly absent (styles, media, connections,
// group effects) are boxed: an absent one costs a pointer. Those nearly
// always present (placeholders, group transforms) are held in place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/limits.h"
#include "base/shared_list.h"
#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/preserved.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_table.h"
#include "pml/shape_tree/shape_text.h"
#include "pml/shape_tree/shape_text_body.h"

namespace kavlo::pml {

// A value held through one heap allocation and compared by value: keeps the
// child variant small and lets records contain themselves. Copies share the
// value (a staged copy of a tree of many shapes copies a pointer per child,
// not every child); the first change through a copy that is not the value's
// only holder gives that copy its own (copy on write). Non-const access is
// change: read through a const reference to keep sharing. A pointer or
// reference taken through non-const access is not to be written through
// after the box was copied.
template <class T>
class Boxed {
 public:
  Boxed() : ptr_(std::make_shared<T>()) {}
  Boxed(T value) : ptr_(std::make_shared<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Boxed(const Boxed&) = default;
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed&) = default;
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() { return own(); }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return &own(); }
  const T* operator->() const { return ptr_.get(); }
  bool operator==(const Boxed& other) const { return ptr_ == other.ptr_ || *ptr_ == *other.ptr_; }
  // Whether both boxes share one value.
  bool same(const Boxed& other) const { return ptr_ == other.ptr_; }
  // Whether this box is its value's only holder, so that a change through it
  // copies nothing.
  bool sole_holder() const { return ptr_.use_count() == 1; }

 private:
  T& own() {
    if (ptr_.use_count() != 1) ptr_ = std::make_shared<T>(std::as_const(*ptr_));
    return *ptr_;
  }
  std::shared_ptr<T> ptr_;
};

// Unmodelled content with its slot among the modelled siblings.
struct ShapeFragment {
  SharedText bytes;
  std::uint32_t slot = 0;
  bool operator==(const ShapeFragment&) const = default;
};

// The retained attributes, fragments and texts of the shape tree's records
// are shared lists: a copy of a record (every edit of a shape copies the
// records down to it) shares them instead of copying every item, and the
// first change through one copy gives that copy its own.
using AttributeList = base::SharedList<RetainedAttribute>;

// ---------------------------------------------------------------------------
// Placeholders and non-visual properties

enum class PlaceholderType : std::uint8_t {
  Title,
  Body,
  CenteredTitle,
  Subtitle,
  DateTime,
  SlideNumber,
  Footer,
  Header,
  Object,
  Chart,
  Table,
  ClipArt,
  Diagram,
  Media,
  SlideImage,
  Picture,
  VerticalTitle,
  VerticalBody,
  VerticalObject,
};

// A type value: one of the list, or the text of any other value.
using PlaceholderTypeValue = std::variant<PlaceholderType, std::string>;

std::string_view placeholder_type_name(PlaceholderType type);
PlaceholderTypeValue parse_placeholder_type(std::string_view value);

// p:ph.
struct Placeholder {
  std::optional<PlaceholderTypeValue> ph_type;
  std::optional<std::uint32_t> idx;
  AttributeList attributes;          // all but type and idx
  base::SharedList<SharedText> children;  // child elements as written
  bool operator==(const Placeholder&) const = default;
};

// p:nvPr. Fragment slots: 0 before p:ph, 1 after it.
struct NonVisualAppProperties {
  AttributeList attributes;
  std::optional<Placeholder> placeholder;  // held in place: most shapes of layouts and masters have one
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const NonVisualAppProperties&) const = default;
};

// p:nvSpPr. Fragment slots: 0 before p:cNvPr, 1 after it, 2 after
// p:cNvSpPr, 3 after p:nvPr.
struct ShapeNonVisual {
  AttributeList attributes;
  SharedText c_nv_pr_source;
  std::optional<std::string> name;
  SharedText c_nv_sp_pr_source;
  NonVisualAppProperties app_properties;
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const ShapeNonVisual&) const = default;
};

// p:style: the four references in order (a:lnRef, a:fillRef, a:effectRef,
// a:fontRef); fragment slot = references before it (0 to 4).
struct ShapeStyle {
  AttributeList attributes;
  std::array<dml::Preserved<dml::StyleReference>, 4> references;
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const ShapeStyle&) const = default;
};

// ---------------------------------------------------------------------------
// The six records

// p:sp. Fragment slots: 0 before p:nvSpPr, 1 after it, 2 after p:spPr, 3
// after p:style, 4 after p:txBody (p:extLst itself), 5 after p:extLst.
struct ShapeElement {
  AttributeList root_attributes;
  base::SharedList<ShapeFragment> fragments;
  ShapeNonVisual non_visual;
  dml::ShapeProperties shape_properties;  // p:spPr
  base::Box<ShapeStyle> style;
  std::optional<ShapeTextBody> text_body;
  bool operator==(const ShapeElement&) const = default;
};

enum class MediaStorage : std::uint8_t { Embedded, Linked };
enum class MediaKind : std::uint8_t { Audio, Video };

// p14:trim: where playback starts and ends, in whole milliseconds.
struct MediaTrim {
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
  bool operator==(const MediaTrim&) const = default;
};

// The audio or video a picture plays, read from the a:videoFile or
// a:audioFile of its p:nvPr and the p14:media extension beside it. Derived,
// read-only facts: the writer writes the retained p:nvPr children instead.
struct MediaAttachment {
  MediaStorage storage = MediaStorage::Embedded;
  std::string relationship_id;
  std::optional<std::string> poster_relationship_id;
  MediaKind kind = MediaKind::Video;
  MediaTrim trim;
  std::vector<std::string> media_relationship_ids;  // p14:media r:embed, then a different r:link
  std::optional<std::string> standard_media_link;    // r:link of a:videoFile or a:audioFile
  bool operator==(const MediaAttachment&) const = default;
};

// p:nvPicPr. Fragment slots as for p:nvSpPr.
struct PictureNonVisual {
  base::Box<MediaAttachment> media;
  AttributeList attributes;
  base::SharedList<ShapeFragment> fragments;
  SharedText c_nv_pr_source;
  SharedText c_nv_pic_pr_source;
  NonVisualAppProperties app_properties;
  std::optional<std::string> name;
  bool operator==(const PictureNonVisual&) const = default;
};

// p:blipFill: the typed fill with the relationship ids of its first a:blip.
struct PictureFill {
  dml::Preserved<dml::PictureFill> fill;
  std::optional<std::string> embed;
  std::optional<std::string> link;
  bool operator==(const PictureFill&) const = default;
};

// p:pic. Fragment slots: 0 before p:nvPicPr, 1 after it (an mc:AlternateContent
// blip-fill choice), 2 after p:blipFill, 3 after p:spPr (p:style), 4 after
// p:style (p:extLst), 5 after p:extLst.
struct Picture {
  PictureNonVisual non_visual;
  std::optional<PictureFill> blip_fill;
  dml::ShapeProperties shape_properties;
  base::SharedList<ShapeFragment> fragments;
  AttributeList root_attributes;
  bool operator==(const Picture&) const = default;
};

// p:nvGraphicFramePr: every node inside as text, with p:cNvPr located. The
// name is read from that p:cNvPr when asked (shape_name).
struct GraphicFrameNonVisual {
  std::optional<std::uint32_t> c_nv_pr_index;
  AttributeList attributes;
  base::SharedList<SharedText> content_chunks;
  std::optional<std::uint32_t> id;
  bool operator==(const GraphicFrameNonVisual&) const = default;
};

struct TablePayload {
  ShapeTable table;             // a:tbl
  NamespaceBindings closure;    // outside bindings the table uses
  bool operator==(const TablePayload&) const = default;
};
struct ChartPayload {
  SharedText bytes;
  bool operator==(const ChartPayload&) const = default;
};
struct DiagramPayload {
  std::string data_model_id;
  std::string layout_id;
  std::string quick_style_id;
  std::string colors_id;
  SharedText source;
  NamespaceBindings namespace_bindings;
  bool operator==(const DiagramPayload&) const = default;
};
struct OlePayload {
  SharedText source;
  std::optional<Boxed<Picture>> preview_picture;
  // The p:oleObj spid: the legacy drawing shape that shows its preview when
  // the payload holds no p:pic.
  std::optional<std::string> legacy_shape_id;
  bool operator==(const OlePayload&) const = default;
};
struct OtherPayload {
  SharedText bytes;
  bool operator==(const OtherPayload&) const = default;
};

using GraphicPayload = std::variant<TablePayload, ChartPayload, Boxed<DiagramPayload>, OlePayload, OtherPayload>;

// a:graphicData. Fragment slots: 0 before the payload, 1 after it.
struct GraphicData {
  std::string uri;
  AttributeList attributes;  // without uri
  base::SharedList<ShapeFragment> fragments;
  std::optional<std::string> chart_relationship_id;
  GraphicPayload payload;
  bool operator==(const GraphicData&) const = default;
};

// a:graphic. Fragment slots: 0 before a:graphicData, 1 after it.
struct Graphic {
  GraphicData graphic_data;
  AttributeList attributes;
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const Graphic&) const = default;
};

// p:graphicFrame. Fragment slots: 0 before p:nvGraphicFramePr, 1 after it,
// 2 after p:xfrm, 3 after a:graphic, 4 after p:extLst.
struct GraphicFrame {
  AttributeList root_attributes;  // with the namespace closure of the frame
  GraphicFrameNonVisual non_visual;
  dml::Preserved<dml::Transform2D> transform;  // p:xfrm
  Graphic graphic;
  std::optional<SharedText> extension_list;
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const GraphicFrame&) const = default;
};

// The editable form of one element held as attributes and inner text.
struct RawElement {
  AttributeList attributes;
  SharedText inner;
  bool short_form = false;
  bool operator==(const RawElement&) const = default;
};

// a:stCxn or a:endCxn.
struct ConnectionReference {
  std::uint32_t id = 0;
  std::uint32_t idx = 0;
  AttributeList retained_attributes;
  SharedText inner;
  bool operator==(const ConnectionReference&) const = default;
};

// p:cxnSp. Slots: root 0 before p:nvCxnSpPr, 1 after it, 2 after p:spPr, 3
// after p:style, 4 after p:extLst; non-visual 0 to 3; connection 0 to 4.
struct Connector {
  AttributeList root_attributes;
  base::SharedList<ShapeFragment> root_fragments;
  AttributeList non_visual_attributes;
  base::SharedList<ShapeFragment> non_visual_fragments;
  RawElement drawing_properties;  // p:cNvPr
  AttributeList connection_attributes;
  base::SharedList<ShapeFragment> connection_fragments;
  std::optional<SharedText> locks;
  base::Box<ConnectionReference> start_connection;
  base::Box<ConnectionReference> end_connection;
  std::optional<SharedText> connection_extensions;
  RawElement app_properties;  // p:nvPr
  dml::ShapeProperties shape_properties;
  // p:style: typed when its references read, else kept as its text.
  base::Box<ShapeStyle> style;
  std::optional<SharedText> style_text;
  std::optional<SharedText> extensions;
  bool operator==(const Connector&) const = default;
};

struct ShapeTreeChild;

// p:nvGrpSpPr: its child elements as text, with the last p:cNvPr located.
// The name is read from that p:cNvPr when asked (shape_name), which keeps a
// group small.
struct GroupNonVisual {
  AttributeList attributes;
  base::SharedList<SharedText> child_texts;
  std::optional<std::uint32_t> c_nv_pr_position;
  std::optional<std::uint32_t> id;
  bool operator==(const GroupNonVisual&) const = default;
};

// p:grpSpPr. Opaque item slots: 0 between a:xfrm and a:effectLst, 1 after.
struct GroupProperties {
  AttributeList attributes;
  std::optional<dml::Preserved<dml::Transform2D>> transform;  // in place: nearly every group has one
  base::Box<dml::Preserved<dml::EffectList>> effects;
  base::SharedList<ShapeFragment> opaque_items;
  bool operator==(const GroupProperties&) const = default;
};

// p:spTree or p:grpSp. Fragment slot k stands before child k.
struct GroupShape {
  AttributeList attributes;
  // Texts between the header elements (comments, white space): slot 0
  // before p:nvGrpSpPr, slot 1 between it and p:grpSpPr. One list for both,
  // as nearly every group has none: a tree of many groups holds one such
  // record per group.
  base::SharedList<ShapeFragment> header_texts;
  GroupNonVisual non_visual;
  GroupProperties properties;
  std::vector<ShapeTreeChild> children;
  base::SharedList<ShapeFragment> fragments;
  bool operator==(const GroupShape&) const;
};

// mc:AlternateContent: its exact text (a slice of the text the tree was read
// from) and two read-only views.
struct AlternateContent {
  SharedText element;
  std::optional<std::vector<ShapeTreeChild>> fallback_children;
  std::optional<Boxed<GraphicFrame>> choice_frame;
  bool operator==(const AlternateContent&) const;
};

enum class ShapeTreeChildKind : std::uint8_t { Shape, Picture, GraphicFrame, Group, Connector, AlternateContent };

std::string_view shape_tree_child_kind_name(ShapeTreeChildKind kind);

struct ShapeTreeChild {
  std::variant<Boxed<ShapeElement>, Boxed<Picture>, Boxed<GraphicFrame>, Boxed<GroupShape>, Boxed<Connector>,
               Boxed<AlternateContent>>
      value;

  ShapeTreeChildKind kind() const { return static_cast<ShapeTreeChildKind>(value.index()); }
  template <class T>
  const T* get() const {
    auto* boxed = std::get_if<Boxed<T>>(&value);
    return boxed ? &**boxed : nullptr;
  }
  template <class T>
  T* get() {
    auto* boxed = std::get_if<Boxed<T>>(&value);
    return boxed ? &**boxed : nullptr;
  }
  // Gives this child its own record when another copy shares it: for a
  // change made through a pointer found by a const walk.
  void unshare() {
    std::visit([](auto& boxed) { (void)*boxed; }, value);
  }
  bool operator==(const ShapeTreeChild&) const = default;
};

// Groups and alternate content nest at most this deep.
using base::kMaxShapeTreeNesting;

}  // namespace kavlo::pml
