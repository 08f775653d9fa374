// The pieces of font preparation and of the font objects: which text each
// drawn glyph stands for, the ligature table read from GSUB, the subset font
// program in first-use glyph order, the ToUnicode CMap text, the font name
// and the five objects of each font.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/pdf.h"
#include "pdf/syntax.h"
#include "text/fonts/hb_handles.h"

namespace kavlo::pdf::detail {

// The text one glyph stands for, graded 0 (weakest) to 5 (a ligature of the
// characters' glyphs).
struct GlyphText {
  std::uint8_t priority = 0;
  std::string text;
  bool operator==(const GlyphText&) const = default;
};

// The HarfBuzz tag of a four-character axis or table name.
hb_tag_t tag_of(const std::array<char, 4>& t);

// The face of `data` at `index` (the bytes must outlive it), or null when it
// does not parse (no glyphs or no units per em).
text::FaceHandle open_face(std::string_view data, std::uint32_t index);

// Ligature glyph -> its component sequences, in GSUB order.
using LigatureDecompositions = std::unordered_map<std::uint16_t, std::vector<std::vector<std::uint16_t>>>;

// A parsed face with its ligature table; `font` is null when the face is
// missing or does not parse.
struct FaceEntry {
  std::shared_ptr<hb_font_t> font;
  LigatureDecompositions ligatures;
};

LigatureDecompositions build_ligature_decompositions(std::string_view gsub);

using CharGlyphs = std::vector<std::optional<std::uint16_t>>;

CharGlyphs glyphs_for_chars(const FaceEntry& face, std::span<const char32_t> chars);

struct SequenceMatch {
  bool matched = false;
  std::size_t count = 0;
};
SequenceMatch match_glyph_sequence(const FaceEntry& face, std::uint16_t glyph,
                                   std::span<const std::optional<std::uint16_t>> char_glyphs, int depth);

std::vector<std::optional<GlyphText>> assign_cluster_text(std::span<const char32_t> chars,
                                                          std::span<const std::uint16_t> glyphs,
                                                          std::span<const std::optional<std::uint16_t>> char_glyphs,
                                                          const FaceEntry& face);

std::vector<std::optional<GlyphText>> align_positioned_glyphs(std::span<const char32_t> chars,
                                                              std::span<const std::uint16_t> glyphs,
                                                              std::span<const std::optional<std::uint16_t>> char_glyphs,
                                                              const FaceEntry& face);

// The ToUnicode CMap program for (CID, UTF-8 text) mappings in the order given.
std::string build_to_unicode_cmap(const std::vector<std::pair<std::uint16_t, std::string>>& mappings);

// BaseFont: the name's letters, digits and hyphens (else "Font"), the style
// suffix, the variation coordinates and the synthetic styles.
std::string compose_base_font_name(const PreparedFont& font, bool bold, bool italic);

// A TrueType font program with its glyphs in the order `order` gives (new id
// -> glyph of `sfnt`, -1 for an empty glyph); composite glyphs point at the
// new ids. None when the program is not a TrueType one it can read.
std::optional<std::string> reorder_truetype_glyphs(std::string_view sfnt, const std::vector<std::int32_t>& order);

// A CFF-outline program whose CID-keyed charset is made the identity (CID n
// is glyph n), so that codes select glyphs alike whether a viewer goes
// through the charset or not; other CFF programs come back unchanged. None
// when the program cannot be read.
std::optional<std::string> make_cff_charset_identity(std::string_view sfnt);

// Whether the face's outlines are CFF (embedded as an OpenType font program).
bool has_cff_outlines(std::string_view subset_font);

struct FontObjectNumbers {
  std::uint32_t type0 = 0, cid_font = 0, descriptor = 0, font_file = 0, to_unicode = 0;
};

void write_font_objects(ObjectWriter& writer, const PreparedFontSet& fonts,
                        const std::map<std::uint32_t, FontObjectNumbers>& numbers);

}  // namespace kavlo::pdf::detail
