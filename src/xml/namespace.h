// Namespace frames, attribute collection and the in-place rewrite of
// relationship ids inside an XML payload.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/inline_vector.h"
#include "xml/names.h"
#include "xml/helpers.h"

namespace kavlo::xml {

// The namespace bindings in force at one element. A frame is a value: copies
// are cheap (they share immutable layers) and binding in one never shows in
// another. No prefix is bound in advance, not even xml or xmlns.
class NamespaceFrame {
 public:
  NamespaceFrame() = default;

  // The default namespace; absent when none was declared. xmlns="" makes it
  // the empty text.
  std::optional<std::string_view> default_namespace() const;
  std::optional<std::string_view> lookup(std::string_view prefix) const;

  void set_default(std::string_view uri);
  void bind(std::string_view prefix, std::string_view uri);
  // Room for `count` more bindings in this frame's own layer, so that
  // binding that many one by one grows nothing on the way. A frame that is
  // not its layer's only holder takes a layer of its own.
  void reserve_bindings(std::size_t count);

  // Every binding in force, the default namespace under the empty prefix.
  std::map<std::string, std::string> flatten() const;
  // The prefix bindings in force, without the default namespace.
  std::map<std::string, std::string> prefix_bindings() const;
  // One prefix binding viewed in a frame's layers.
  struct BindingView {
    std::string_view first;   // the prefix
    std::string_view second;  // the URI
    bool operator==(const BindingView&) const = default;
  };
  // The bindings of a frame in a list that holds the few most frames have
  // in itself: reading them allocates nothing then.
  using BindingViews = base::InlineVector<BindingView, 16>;
  // The same bindings as prefix_bindings(), sorted by prefix, as views into
  // this frame's layers (valid while the frame is held unchanged).
  BindingViews prefix_binding_views() const;
  // Equal frames resolve every name alike. The default namespace and a
  // binding of the empty prefix ("xmlns:") are kept apart here.
  bool operator==(const NamespaceFrame& other) const { return binds_alike(other); }
  // The same test as ==, made without building any map: true when both
  // frames resolve every prefix and the default namespace alike.
  bool binds_alike(const NamespaceFrame& other) const;
  // Whether both frames hold the very same layers: then they bind alike, at
  // no cost to find out. A layer held by more than one frame is never
  // changed, so a frame kept for this test keeps answering truly.
  bool shares_layers_with(const NamespaceFrame& other) const { return top_ == other.top_; }

  // A few bits a caller may keep with the bindings in force, to remember
  // checks of them it has made: copies of the frame (which share its
  // bindings) see them, and any change to the bindings clears them. A frame
  // with no binding keeps none.
  std::uint32_t memo() const { return top_ ? top_->memo.load(std::memory_order_relaxed) : 0; }
  void add_memo(std::uint32_t bits) const {
    if (top_) top_->memo.fetch_or(bits, std::memory_order_relaxed);
  }

 private:
  // One slot of a layer's prefix index: the position in `bindings` plus one
  // (0 marks a free slot) and the low half of the prefix's hash, which
  // tells most other prefixes apart without reading their binding.
  struct IndexSlot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;
  };
  // A bound URI: a view of the same text among the namespaces most
  // documents declare, which then needs no copy, or a copy of its own.
  class BoundUri {
   public:
    explicit BoundUri(std::string_view uri);
    std::string_view view() const { return known_.data() != nullptr ? known_ : std::string_view(own_); }

   private:
    std::string_view known_;
    std::string own_;
  };
  struct Binding {
    std::string first;  // the prefix
    BoundUri second;
    Binding(std::string_view prefix, std::string_view uri) : first(prefix), second(uri) {}
  };
  struct Layer {
    std::shared_ptr<const Layer> parent;
    std::optional<BoundUri> default_uri;
    std::vector<Binding> bindings;
    // Prefix to position in `bindings` (the last binding wins), kept once a
    // layer holds many bindings so that lookups stay constant-time: an open
    // table, a power of two of slots at most half full, probed in turn. It
    // holds no strings and makes no allocation per binding.
    std::vector<IndexSlot> index;
    std::size_t indexed = 0;  // the prefixes in `index`
    // See memo(): about these bindings and those of the layers below, which
    // never change while this one is held.
    mutable std::atomic<std::uint32_t> memo{0};
  };
  // The top layer, made anew unless this frame is its only holder.
  Layer& own_layer();
  // Where `prefix` (whose hash is `hash`) is in `layer`'s index: its slot,
  // or the free slot where it would go.
  static std::size_t index_slot(const Layer& layer, std::string_view prefix, std::size_t hash);
  // Makes binding `position` of `layer` the one its prefix finds.
  static void index_binding(Layer& layer, std::size_t position);

  std::shared_ptr<Layer> top_;
};

// Whether an attribute name declares a namespace: "xmlns", or "xmlns:" and a prefix.
constexpr bool is_namespace_declaration(std::string_view name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}
// Applies one declaration to `frame`: "xmlns" sets the default namespace,
// "xmlns:p" binds p. `name` must be a declaration.
void apply_namespace_declaration(NamespaceFrame& frame, std::string_view name, std::string_view uri);

// (qualified name, value) pairs in source order, namespace declarations included.
using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Every attribute of a tag, decoded and normalised as XML 1.0 does for CDATA
// attributes. Values written with character references keep the referenced
// tab, line feed or carriage return.
XmlResult<AttributeList> collect_attributes(const Event& tag);

// The frame of an element: the parent's with the element's own declarations applied.
XmlResult<NamespaceFrame> open_element_scope(const NamespaceFrame& parent, const Event& tag);

// A frame from recorded (prefix, URI) pairs; the empty prefix is the default namespace.
NamespaceFrame build_namespace_map(const std::vector<std::pair<std::string, std::string>>& pairs);

// The namespace of an element name (unprefixed names take the default namespace).
std::optional<std::string_view> resolve_element_namespace(const NamespaceFrame& frame, std::string_view qname);
// The namespace of an attribute name (unprefixed names have none).
std::optional<std::string_view> resolve_prefix(const NamespaceFrame& frame, std::string_view qname);

using RelationshipIdMap = std::unordered_map<std::string, std::string>;

struct ByteRangeEdit {
  std::string replacement;  // already escaped
  std::size_t start = 0;    // absolute offsets into the payload, end exclusive
  std::size_t end = 0;
};

// Splices edits (in document order) into a payload with one output buffer.
XmlResult<std::string> apply_byte_range_edits(std::string_view payload, const std::vector<ByteRangeEdit>& edits);

// Checks that `payload` is one well-formed document with one root and
// rewrites, between their quotes, the values of attributes in the
// relationships namespace that are keys of `ids`. With `rid_only`, only
// values of the form "rId" and digits are rewritten. Every other byte stays.
XmlResult<std::string> remap_payload_relationship_ids(std::string_view payload, const RelationshipIdMap& ids,
                                                      bool rid_only);

}  // namespace kavlo::xml
