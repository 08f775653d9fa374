// The options, the result and the working state of one semantic export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "dml/table/style_model.h"
#include "dml/text/model.h"
#include "engine/document/presentation.h"

namespace kavlo::semantic {

enum class ExportFormat : std::uint8_t { Html, Markdown };

struct SemanticExportOptions {
  ExportFormat format = ExportFormat::Html;
  bool include_notes = false;
  bool skip_hidden = false;
  bool inline_images = true;
};

// An image written beside the document: "image-{sha256}.{ext}" and its bytes.
struct ExportAsset {
  std::string name;
  base::SharedBytes data;
};

struct SemanticExport {
  std::string text;
  std::vector<ExportAsset> assets;
  // "{location}: {message}", in the order met.
  std::vector<std::string> diagnostics;
};

// The inline emphasis a run's text inherits and overrides.
struct RunFlags {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::int8_t baseline = 0;  // -1 subscript, +1 superscript
};

// One inherited list level: its bullet (none when no source states one) and
// the emphasis its text starts from.
struct TextLevel {
  std::optional<dml::text::BulletKind> bullet;
  RunFlags flags;
};
inline constexpr std::size_t kTextLevelCount = 9;
using TextLevels = std::array<TextLevel, kTextLevelCount>;

// An open list, innermost last. `indent`: the spaces a Markdown item's
// continuation lines need.
struct OpenList {
  bool ordered = false;
  std::uint8_t level = 0;
  std::size_t indent = 0;
};

// The counter of one list level: the scheme it counts for and the next number.
struct NumberingCounter {
  dml::text::AutoNumberScheme scheme = 0;
  std::uint32_t next = 1;
};
using NumberingCounters = std::array<std::optional<NumberingCounter>, kTextLevelCount>;

struct ExportState {
  ExportState(const engine::Presentation& document, SemanticExportOptions options);

  const engine::Presentation& document;
  SemanticExportOptions options;
  // The structure being written: HTML inside the block cells of a Markdown
  // table, else the format of the options.
  ExportFormat format = ExportFormat::Html;
  // Whether text is escaped for Markdown: the whole of a Markdown export,
  // block cells included, whose HTML a Markdown reader still reads inline.
  bool markdown_text = false;

  std::string out;
  std::vector<ExportAsset> assets;
  std::unordered_set<std::string> asset_names;
  std::vector<std::string> diagnostics;
  std::vector<OpenList> open_lists;
  NumberingCounters counters;

  // Looked up once per export, on first use.
  std::optional<std::vector<std::optional<std::size_t>>> slide_layouts;
  bool table_styles_loaded = false;
  std::optional<dml::table::TableStyleList> table_styles;

  bool html() const { return format == ExportFormat::Html; }
  void diagnose(std::string_view location, std::string_view message);
};

// "slide {n}" with the 1-based position.
std::string slide_location(std::size_t slide_index);
// "{parent}/shape {k}".
std::string shape_location(std::string_view parent, std::size_t k);

}  // namespace kavlo::semantic
