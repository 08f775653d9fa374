// The PDF writer's entries: fonts prepared (subset, renumbered, widths and
// Unicode text of every glyph), the PDF/A checks, and the file written. Every
// failure a caller can report happens before write_pdf_document, which
// cannot fail on what the earlier steps accepted.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "pdf/error.h"
#include "scene/page_model.h"

namespace kavlo::pdf {

enum class PdfProfile : std::uint8_t { Pdfa2b = 0, Pdfa3b = 1, Plain = 2 };

// New glyph ids in order of first use; glyph 0 (.notdef) is always new id 0.
struct GlyphRemapping {
  std::uint16_t next_id = 1;
  std::vector<std::uint16_t> face_glyphs{0};           // index = new id
  std::map<std::uint16_t, std::uint16_t> new_ids{{0, 0}};  // face glyph -> new id
};

// One face the pages draw with, made ready for embedding.
struct PreparedFont {
  std::string name;
  std::vector<std::pair<std::array<char, 4>, float>> variation_coordinates;
  base::SharedBytes font_data;
  std::uint32_t font_id = 0;
  std::uint32_t face_index = 0;
  bool bold = false, italic = false, synthetic_bold = false, synthetic_italic = false;
  std::string subset_font;  // the subset font program, not compressed
  GlyphRemapping remapping;
  std::string to_unicode_cmap;  // the ToUnicode CMap program, not compressed
  std::vector<std::pair<std::uint16_t, double>> cid_widths;  // ascending CID, 1/1000 em
};

// Ascending FontId.
using PreparedFontSet = std::map<std::uint32_t, PreparedFont>;

// Subsets the faces the pages draw with. Fails only with MissingEmbeddedFont.
std::expected<PreparedFontSet, PdfError> prepare_pdf_fonts(const scene::RenderedDocument& document);

// The PDF/A checks of one page's items: the first violation, depth first.
std::optional<PdfError> preflight_pdfa_items(const std::vector<scene::PageItem>& items);

// Whether the structure table may be written as a tagged structure.
bool validate_structure(const scene::StructureTree& structure, const std::vector<std::shared_ptr<const scene::PageModel>>& pages);

// The PDF/A check of a page background's paint (or any fill paint).
std::optional<PdfError> preflight_pdfa_paint(const scene::Paint& paint);

// A character that the pages draw with glyph 0 (.notdef) because no face
// covers it, and the number of the page it is drawn on.
struct UncoveredCharacter {
  char32_t character = 0;
  std::uint64_t page_number = 0;
  bool operator==(const UncoveredCharacter&) const = default;
};

// Every distinct character drawn as glyph 0, in page order, first use of
// each.
std::vector<UncoveredCharacter> find_uncovered_characters(const scene::RenderedDocument& document);
// The same for one page.
std::vector<UncoveredCharacter> find_uncovered_characters(const scene::PageModel& page);

// "character U+00E9 on page 2: no face covers it".
std::string format_uncovered_character(const UncoveredCharacter& uncovered);

// The complete file.
std::string write_pdf_document(const scene::RenderedDocument& document, PdfProfile profile,
                               const PreparedFontSet& fonts);

// The same file; the notes on what it could not draw as the page model asks
// (pictures drawn as their rectangle) are appended to `diagnostics`.
std::string write_pdf_document(const scene::RenderedDocument& document, PdfProfile profile,
                               const PreparedFontSet& fonts, std::vector<std::string>& diagnostics);

}  // namespace kavlo::pdf
