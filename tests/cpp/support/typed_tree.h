// Typed shape trees for tests that give a part's model a tree of their own:
// the tree read from its text under the fixed bindings, and its text again.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::test_support {

inline pml::GroupShape typed_tree(const std::string& xml) {
  static const pml::NamespaceBindings kFixed = {
      {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
      {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
      {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
  auto tree = pml::read_group_record(xml, kFixed, pml::ShapeTreeRootKind::SpTree);
  if (!tree) {
    std::fprintf(stderr, "test tree does not read: %s\n", (tree.error()).message().c_str());
    std::abort();
  }
  return std::move(*tree);
}

// The tree's text as the part writers write it.
inline std::string tree_text(const pml::GroupShape& tree) {
  auto text = pml::shape_tree_to_xml(tree);
  if (!text) std::abort();
  return std::move(*text);
}

// Inserts `xml` before the end tag of the tree and reads it again.
inline void append_to_tree(pml::GroupShape& tree, const std::string& xml) {
  std::string text = tree_text(tree);
  text.insert(text.rfind("</p:spTree>"), xml);
  tree = typed_tree(text);
}

}  // namespace kavlo::test_support
