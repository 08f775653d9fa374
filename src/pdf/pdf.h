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

// The faces the pages draw with, collected a page at a time: each glyph gets
// its code when it is first met (in page order, then walk order), so that a
// page's content can be written as soon as the page is collected; only the
// glyph sets and their texts are kept, not the pages. TrueType faces give
// their glyphs codes in order of first use; CFF faces keep their own glyph
// ids as codes (their programs are subset with the ids retained).
class FontPreparation {
 public:
  FontPreparation();
  ~FontPreparation();
  FontPreparation(FontPreparation&&) noexcept;
  FontPreparation& operator=(FontPreparation&&) noexcept;

  // Collects the glyphs of `page`; `font_uses` is the font table as far as
  // the pages so far need it.
  void add_page(const scene::PageModel& page, const std::vector<scene::PageFont>& font_uses);
  // The fonts as page content reads them: codes and widths of the glyphs met
  // so far (no programs yet).
  const PreparedFontSet& fonts_so_far() const;
  // Subsets every face met. Fails only with MissingEmbeddedFont.
  std::expected<PreparedFontSet, PdfError> finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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

// The characters of `page` drawn as glyph 0 that `found` does not hold yet,
// appended in walk order.
void collect_uncovered_characters(const scene::PageModel& page, std::vector<UncoveredCharacter>& found);

// "character U+00E9 on page 2: no face covers it".
std::string format_uncovered_character(const UncoveredCharacter& uncovered);

// One PDF file written a page at a time: each page's objects (its content
// stream compressed, its pictures, patterns, opacity groups and link
// annotations) go into the file as the page is added, and the page can be
// let go of at once; what the file's end needs (glyph sets for the font
// subsets, opacity states, the numbers and heights of the pages, the
// marked content of a tagged file) is all that is kept. `finish` writes the
// fonts, the catalog, the page tree, the document information, metadata,
// outline and structure tree, and the cross-reference table.
class PdfFileWriter {
 public:
  // `expected_pages` pages get their object numbers first (5 on); the
  // outline's entries name pages by index; `structure` is the structure
  // table when the file is tagged (the caller has validated it over every
  // page).
  PdfFileWriter(PdfProfile profile, std::optional<scene::DocumentInfo> info, std::size_t expected_pages,
                std::vector<scene::OutlineEntry> outline = {}, const scene::StructureTree* structure = nullptr);
  ~PdfFileWriter();
  PdfFileWriter(const PdfFileWriter&) = delete;
  PdfFileWriter& operator=(const PdfFileWriter&) = delete;

  // Writes the next page. `font_uses` is the font table as far as the pages
  // so far need it; the notes on what the page could not draw as its model
  // asks (pictures drawn as their rectangle) are appended to `diagnostics`.
  void add_page(const scene::PageModel& page, const std::vector<scene::PageFont>& font_uses,
                std::vector<std::string>& diagnostics);
  std::size_t page_count() const;
  // The complete file; fails only with MissingEmbeddedFont.
  std::expected<std::string, PdfError> finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The complete file of a whole rendered document, its pages written in
// order; fails only with MissingEmbeddedFont. The notes on what it could not
// draw as the page model asks are appended to `diagnostics` when given.
std::expected<std::string, PdfError> write_pdf_document(const scene::RenderedDocument& document, PdfProfile profile,
                                                        std::vector<std::string>* diagnostics = nullptr);

}  // namespace kavlo::pdf
