// The content-type table: Default entries by extension and Override entries
// by part name, and the part "[Content_Types].xml" in both directions.
//
// Keys are stored as written and compared ignoring the case of ASCII letters
// only (no path normalisation); when several stored keys match, the smallest
// in byte order is the match.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/bytes.h"
#include "opc/error.h"
#include "opc/folded_map.h"
#include "opc/frequent_values.h"
#include "opc/written_runs.h"

#include "opc/names.h"
namespace kavlo::opc {

struct AsciiLowerFold {
  std::string operator()(std::string_view text) const;
  static bool is_folded(std::string_view text) { return !base::has_upper_ascii(text); }
  // The lowered text written into `out` when it fits; nothing otherwise.
  static std::optional<std::string_view> fold_into(std::string_view text, std::span<char> out) {
    if (text.size() > out.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = base::lower_ascii(text[i]);
    return std::string_view(out.data(), text.size());
  }
};

struct ContentTypes {
  // The content types are nearly always shared constants (see
  // frequent_values.h).
  using Map = FoldedMap<ContentTypeText, AsciiLowerFold>;
  Map defaults;   // extension -> content type
  Map overrides;  // part name -> content type

  // The Override matching `name`, else the Default of the text after the last
  // "." (which may be empty or hold "/"); none without either.
  std::optional<std::string_view> content_type_of(std::string_view name) const;
  // Adds a Default unless one matches `extension` already, whatever its type.
  void ensure_default_content_type(std::string_view extension, std::string_view content_type);
  // Leaves exactly one Override for `name`: under the smallest matching key,
  // or under `name` as given when none matched.
  void set_content_type_override(std::string_view name, std::string_view content_type);
  // Removes every matching Override; the type stored under the smallest key.
  std::optional<std::string> remove_content_type_override(std::string_view name);

  friend bool operator==(const ContentTypes&, const ContentTypes&) = default;
};

struct Package;

// The bytes of "[Content_Types].xml": the bytes as read while the table still
// equals what was read from them (shared, not copied), otherwise the
// generated form. Fails with InvalidContentTypes when two keys of one map are
// equal ignoring ASCII case.
std::expected<base::SharedBytes, OpcError> write_content_types_xml(const Package& package);
// The same for a table known to hold no two keys that fold alike. `written`,
// when given, is told which lines were written anew when the bytes are an
// earlier generated form with a few lines changed.
base::SharedBytes content_types_xml_of_distinct_keys(const Package& package, WrittenRuns* written);
// The generated form of a table, without the duplicate check.
std::string generate_content_types_xml(const ContentTypes& table);

// Reads the Default and Override elements of the content-types namespace,
// wherever they stand; everything else is passed over.
std::expected<ContentTypes, OpcError> read_content_types(std::string_view bytes);

}  // namespace kavlo::opc
