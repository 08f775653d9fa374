// Layouts and masters carried along with slides imported with their source
// formatting: the check, before anything is staged, that a slide's layout
// and master with everything they reach can move into another package; and
// the carry-over itself, which reuses an equivalent destination layout or
// master and copies what the destination lacks under fresh names and ids.
// Master import (applying another deck's theme and master) builds on the
// same pieces.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "engine/import/classify.h"
#include "opc/package.h"

namespace kavlo::engine {

// Proves that slide `index`'s layout, its master and everything they reach
// can be carried; records every part walked in `formatting` and gives each
// master met the source's default text style (in `source_package` only).
// Returns the layout's part name.
std::expected<std::string, KavloError> check_source_formatting_closure(const Presentation& source,
                                                                       opc::Package& source_package,
                                                                       std::size_t index, PartNameSet& formatting,
                                                                       PartNameSet& prepared_masters);

// The destination layout the imported slide uses for `source_layout`: one
// already mapped in `layout_map`, an equivalent destination layout, or a
// copy under an equivalent destination master or a copy of the source
// master. Records what it maps in `layout_map`. Equivalence is judged on
// `as_read`, the source as it was before its masters took the default text
// style (a deck made from the same template finds its own parts again);
// copies are made from `source_package`.
std::expected<std::string, KavloError> import_source_layout(Presentation& stage, const opc::Package& source_package,
                                                            const opc::Package& as_read,
                                                            const std::string& source_layout,
                                                            PartNameMap& layout_map);

// Whether a part of `source` and a part of `destination` are the same part:
// same content type, same XML up to the relationship Ids it uses,
// relationships that correspond one to one with equivalent internal
// targets. A master's layout list is left out. A pair met again while it is
// compared (a cycle) counts as equal. One object answers many questions
// about the same two packages: pairs found different are not compared
// again. Bounded: a pair reached through more than `kMaxPartClosureDepth`
// relationships, or more than `kMaxPartEquivalencePairs` pairs compared in
// all, fails with `InvalidPresentationMutation` ("import slide").
class PartClosureEquivalence {
 public:
  PartClosureEquivalence(const opc::Package& source, const opc::Package& destination);
  ~PartClosureEquivalence();
  PartClosureEquivalence(const PartClosureEquivalence&) = delete;
  PartClosureEquivalence& operator=(const PartClosureEquivalence&) = delete;

  std::expected<bool, KavloError> test(std::string_view source_part, std::string_view destination_part);
  // The pairs compared so far (a pair answered from memory is not counted).
  std::size_t compared() const;

 private:
  struct State;
  std::expected<bool, KavloError> test_at(const std::string& s, const std::string& d, std::size_t depth);
  std::expected<bool, KavloError> compare(const std::string& s, const std::string& d, std::size_t depth);

  const opc::Package& source_;
  const opc::Package& destination_;
  std::unique_ptr<State> state_;
};

// One question to a fresh `PartClosureEquivalence`.
std::expected<bool, KavloError> part_closures_equivalent(const opc::Package& source, std::string_view source_part,
                                                         const opc::Package& destination,
                                                         std::string_view destination_part);

// The layout entries (layout id, relationship Id) of a master's
// p:sldLayoutIdLst and the byte span of that list (empty, after p:clrMap,
// when there is none).
struct MasterLayoutList {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  std::size_t start = 0, end = 0;
  std::string list_name;  // the list's qualified name; empty when there is none
  bool empty_tag = false;
};
xml::XmlResult<MasterLayoutList> read_source_master_layouts(std::string_view master);

}  // namespace kavlo::engine
