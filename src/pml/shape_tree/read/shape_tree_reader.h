// Reading of the shape tree: a whole p:spTree, p:grpSp or
// mc:AlternateContent in one pass with an explicit stack of open containers
// (no recursion; groups and alternate content nest at most 32 deep), and
// each child element on its own from its text and the bindings in scope at
// it.
//
// Every reader takes the element's text and the namespace bindings in force
// where it stood (prefix, URI; the empty prefix is the default namespace).
// The text is copied once into a shared buffer; every text the model keeps
// is a slice of it. Nothing after the element's end tag is read. The first
// error ends the read and no partial record is returned.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "dml/text/read_support.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/reader.h"

namespace kavlo::pml {

enum class ShapeTreeRootKind : std::uint8_t { SpTree, GrpSp, AlternateContent };

// The root of a container read with read_shape_tree_children.
using ShapeTreeRoot = std::variant<GroupShape, AlternateContent>;

XmlResult<ShapeTreeRoot> read_shape_tree_children(std::string_view text, const NamespaceBindings& bindings,
                                                        ShapeTreeRootKind root_kind);
// The same over text already held in a shared buffer (a part's payload):
// `text` must lie inside `*buffer`, and the slices refer to it.
XmlResult<ShapeTreeRoot> read_shape_tree_children(const SharedBuffer& buffer, std::string_view text,
                                                        const NamespaceBindings& bindings,
                                                        ShapeTreeRootKind root_kind);
// In a frame already held; the text of the tree's bodies is read with
// `kept` (see dml::text::KeptReads) when given.
XmlResult<ShapeTreeRoot> read_shape_tree_children(const SharedBuffer& buffer, std::string_view text,
                                                  const xml::NamespaceFrame& scope, ShapeTreeRootKind root_kind,
                                                  dml::text::KeptReads* kept = nullptr);

// The p:spTree that `text` (inside `*buffer`) starts with, read straight
// from it by a reader with `options`: the group and the length of the
// tree's text. Nothing after the tree's end tag is read, so `text` may go on
// past it; a caller that has a reader standing on the tree's start tag gives
// the options of a second reader from there (dml::table::nested_reader_options),
// so that a tree read here is one that reader would read through.
XmlResult<std::pair<GroupShape, std::size_t>> read_leading_shape_tree(const SharedBuffer& buffer,
                                                                       std::string_view text,
                                                                       const NamespaceBindings& bindings,
                                                                       const xml::ReaderOptions& options);
// The same in the scope `scope`, which the caller already holds as a frame,
// reading the text of the tree's bodies with `kept` when given.
XmlResult<std::pair<GroupShape, std::size_t>> read_leading_shape_tree(const SharedBuffer& buffer,
                                                                       std::string_view text,
                                                                       const xml::NamespaceFrame& scope,
                                                                       const xml::ReaderOptions& options,
                                                                       dml::text::KeptReads* kept = nullptr);

// p:spTree or p:grpSp as a bare group.
XmlResult<GroupShape> read_group_record(std::string_view text, const NamespaceBindings& bindings,
                                             ShapeTreeRootKind root_kind);
// The same over text already held in a shared buffer, read in place: no
// copy of the text is made, and the group's slices refer to `*buffer`.
XmlResult<GroupShape> read_group_record(const SharedBuffer& buffer, std::string_view text,
                                        const NamespaceBindings& bindings, ShapeTreeRootKind root_kind);

// One child from its text: a ShapeTreeChild, nothing when the element is not
// a shape-tree child (by local name and namespace), or the reader's error.
XmlResult<std::optional<ShapeTreeChild>> read_shape_fragment_root(std::string_view text,
                                                                       const NamespaceBindings& bindings);

XmlResult<ShapeElement> read_shape_element(std::string_view text, const NamespaceBindings& bindings);
XmlResult<Picture> read_picture_element(std::string_view text, const NamespaceBindings& bindings);
XmlResult<GraphicFrame> read_graphic_frame_element(std::string_view text, const NamespaceBindings& bindings);
XmlResult<Connector> read_connector_element(std::string_view text, const NamespaceBindings& bindings);
XmlResult<ShapeStyle> read_shape_style(std::string_view text, const NamespaceBindings& bindings);
XmlResult<NonVisualAppProperties> read_nonvisual_app_properties(std::string_view text,
                                                                     const NamespaceBindings& bindings);

// The bindings in force in a frame: prefixed ones sorted by prefix, then the
// default namespace when one is in force.
NamespaceBindings capture_scope_bindings(const xml::NamespaceFrame& frame);
// The same list, in a shared buffer for the records read in that scope.
std::shared_ptr<const NamespaceBindings> shared_scope_bindings(const xml::NamespaceFrame& frame);

// The tag's retained attributes (without the declarations of `fixed`),
// followed by a declaration of each binding of `bindings` that is not one of
// `fixed` (r stays when bound elsewhere) and that the tag does not declare.
XmlResult<AttributeList> collect_root_attributes(const xml::Event& tag,
                                                      std::initializer_list<std::string_view> fixed,
                                                      const NamespaceBindings& bindings);

// The bindings of `outside` that the element text uses without declaring
// them inside: prefixes of element and attribute names, the tokens of the
// markup-compatibility attributes, and prefixes of QName-like values.
XmlResult<NamespaceBindings> namespace_closure(std::string_view text, const NamespaceBindings& outside);

// The first attribute named exactly "name", references resolved.
XmlResult<std::optional<std::string>> name_attribute_value(const xml::Event& tag);

}  // namespace kavlo::pml
