// Classic comment lists (p:cmLst of a slide) and classic author lists
// (p:cmAuthorLst): never modelled, only scanned for selected elements with
// the byte ranges of their attribute values, so that a caller can list them
// or renumber them in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pml/parts/retained.h"

namespace kavlo::pml {

// One selected element.
struct ClassicElement {
  struct Value {
    std::string text;   // unescaped
    std::size_t start;  // the raw value between the quotes, in the list text
    std::size_t end;
    bool operator==(const Value&) const = default;
  };
  std::map<std::string, Value, std::less<>> attributes;  // by qualified name as written
  NamespaceBindings namespaces;                           // in scope at the element
  std::size_t start = 0;                                  // its "<"
  std::size_t end = 0;                                    // just after its last byte
  bool operator==(const ClassicElement&) const = default;
};

struct ClassicListScan {
  std::vector<ClassicElement> elements;
  // Where new children of the root go: after the last selected element in
  // direct-children mode, else right after the root's start tag.
  std::size_t insertion_offset = 0;
};

enum class ClassicSelection : std::uint8_t {
  DirectChildren,      // children of the root
  ThreadingReferences, // under p:cm/p:extLst/p:ext (threading uri)/p15:threadingInfo
};

// Scans a list whose root is `root_local` of the PresentationML namespace
// for the elements `target_local` of `target_namespace`.
xml::XmlResult<ClassicListScan> read_classic_comment_list(std::string_view text, std::string_view root_local,
                                                          std::string_view target_namespace,
                                                          std::string_view target_local, ClassicSelection mode);
// The attribute as an unsigned 32-bit number: "classic {name} missing",
// "classic {name} is not an unsigned integer".
xml::XmlResult<std::uint32_t> read_classic_uint(const ClassicElement& element, std::string_view name);
// The p15:parentCm elements of a comment list.
xml::XmlResult<ClassicListScan> read_classic_parent_references(std::string_view text);
// The (authorId, idx) a p15:parentCm names; none when it has neither.
xml::XmlResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_classic_parent_identity(
    const ClassicElement& element);
// The threading extension's uri, letter case aside.
bool is_threading_extension_uri(std::string_view uri);

// One classic comment of a slide, as far as a reader of the deck shows it.
struct ClassicComment {
  std::uint32_t author_id = 0;
  std::uint32_t index = 0;
  std::string created;  // the dt attribute, as written
  std::string text;     // the p:text child
  std::optional<std::pair<std::uint32_t, std::uint32_t>> parent;
  bool operator==(const ClassicComment&) const = default;
};
// The comments of a classic comment list, in document order.
xml::XmlResult<std::vector<ClassicComment>> read_classic_comments(std::string_view text);

// One author of a classic author list (p:cmAuthor), whose id the classic
// comments name.
struct ClassicCommentAuthor {
  std::uint32_t id = 0;
  std::string name;
  std::string initials;
  bool operator==(const ClassicCommentAuthor&) const = default;
};
// The authors of a classic author list, in document order.
xml::XmlResult<std::vector<ClassicCommentAuthor>> read_classic_comment_authors(std::string_view text);

}  // namespace kavlo::pml
