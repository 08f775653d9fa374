/*
 * Does the font work of PDF output: it finds the text each glyph stands for, builds ToUnicode
 * CMaps, renumbers glyphs in font programs and writes the font objects. Text matching rests on
 * ligature sequences read from GSUB, which match_glyph_sequence looks up for both the cluster and
 * the positioned alignment. The two sfnt rewriters make glyph numbers usable as CIDs, which the
 * identity encoding and identity glyph map in write_font_objects depend on. That function expects
 * the subset program, widths and CMap of a font to be filled in already. Font data is read
 * big-endian by helpers without bounds checks, so each reader tests sizes first.
 */
#include "pdf/fonts.h"

#include <hb-ot.h>
#include <hb-subset.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "text/fonts/hb_handles.h"

namespace kavlo::pdf::detail {

namespace {

// The caller must have checked that two bytes exist at `at`. The casts to unsigned char keep a
// byte such as 0x80 from being sign-extended into the high bits.
std::uint16_t be16(std::string_view d, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]));
}
std::uint32_t be32(std::string_view d, std::size_t at) {
  return (std::uint32_t{be16(d, at)} << 16) | be16(d, at + 2);
}
void put16(std::string& d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<char>((v >> 8) & 0xFF);
  d[at + 1] = static_cast<char>(v & 0xFF);
}
void put32(std::string& d, std::size_t at, std::uint32_t v) {
  put16(d, at, v >> 16);
  put16(d, at + 2, v & 0xFFFF);
}
void push16(std::string& d, std::uint32_t v) {
  d += static_cast<char>((v >> 8) & 0xFF);
  d += static_cast<char>(v & 0xFF);
}
void push32(std::string& d, std::uint32_t v) {
  push16(d, v >> 16);
  push16(d, v & 0xFFFF);
}

using Blob = text::BlobHandle;
using Face = text::FaceHandle;

std::string_view blob_view(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return data ? std::string_view(data, length) : std::string_view();
}

// A blob over bytes that outlive it (the caller keeps the shared buffer).
Blob borrow_blob(std::string_view bytes) {
  // HarfBuzz takes a 32-bit length, so a larger size would be cut short. The empty blob holds no
  // faces, which makes open_face return null.
  if (bytes.size() > 0xFFFFFFFFu) return Blob(hb_blob_get_empty());
  // With no destroy callback the bytes are not owned by the blob, so they must also outlive every
  // face created from it.
  return Blob(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                             nullptr));
}

// Copies the table, so the result stays valid after the blob is released. A table the face lacks
// gives an empty string, which is why callers test sizes before reading fields.
std::string table_bytes(hb_face_t* face, hb_tag_t tag) {
  Blob blob(hb_face_reference_table(face, tag));
  return std::string(blob_view(blob.get()));
}

std::shared_ptr<hb_font_t> make_font(hb_face_t* face, const std::vector<std::pair<std::array<char, 4>, float>>& coords) {
  std::shared_ptr<hb_font_t> font(hb_font_create(face), hb_font_destroy);
  const int upem = static_cast<int>(hb_face_get_upem(face));
  // A scale equal to the units per em makes HarfBuzz report metrics in font units, the same units
  // as the raw table fields they are added to in face_metrics.
  hb_font_set_scale(font.get(), upem, upem);
  if (!coords.empty()) {
    std::vector<hb_variation_t> vars;
    for (const auto& [tag, value] : coords) vars.push_back(hb_variation_t{tag_of(tag), value});
    hb_font_set_variations(font.get(), vars.data(), static_cast<unsigned>(vars.size()));
  }
  return font;
}

}  // namespace

hb_tag_t tag_of(const std::array<char, 4>& t) { return HB_TAG(t[0], t[1], t[2], t[3]); }

Face open_face(std::string_view data, std::uint32_t index) {
  Blob blob = borrow_blob(data);
  if (index >= hb_face_count(blob.get())) return nullptr;
  Face face(hb_face_create(blob.get(), index));
  // HarfBuzz hands out an empty face rather than null for unusable data, so the glyph count is
  // tested too. Refusing a zero em size here lets face_metrics divide by it.
  if (!face || hb_face_get_glyph_count(face.get()) == 0 || hb_face_get_upem(face.get()) == 0) return nullptr;
  return face;
}

// --- Ligatures

namespace {

// Appends the covered glyphs in table order, so a glyph's position in `out` is its coverage index.
// A truncated table yields the entries that fit.
void read_coverage(std::string_view d, std::size_t at, std::vector<std::uint16_t>& out) {
  if (at + 4 > d.size()) return;
  const std::uint16_t format = be16(d, at);
  const std::uint16_t count = be16(d, at + 2);
  if (format == 1) {
    for (std::size_t i = 0; i < count && at + 4 + 2 * i + 2 <= d.size(); ++i) out.push_back(be16(d, at + 4 + 2 * i));
  } else if (format == 2) {
    // Each range record takes six bytes: first glyph, last glyph and a start index that is not
    // read. A range from 10 to 12 adds 10, 11 and 12.
    for (std::size_t i = 0; i < count && at + 4 + 6 * i + 6 <= d.size(); ++i) {
      const std::uint16_t start = be16(d, at + 4 + 6 * i), end = be16(d, at + 6 + 6 * i);
      // The counter is 32 bits wide because a 16-bit one would wrap at an end of 65535 and never
      // leave the loop. The size limit bounds the output when ranges overlap.
      for (std::uint32_t g = start; g <= end && out.size() < 65536; ++g) out.push_back(static_cast<std::uint16_t>(g));
    }
  }
}

// One ligature substitution subtable; false when it cannot be read.
bool read_ligature_subtable(std::string_view d, std::size_t at, LigatureDecompositions& out) {
  // Offsets inside the subtable count from its own start, `at`; those of a ligature set count from
  // the set. Sequences added before a failure stay in `out`.
  if (at + 6 > d.size() || be16(d, at) != 1) return false;
  std::vector<std::uint16_t> coverage;
  read_coverage(d, at + be16(d, at + 2), coverage);
  const std::uint16_t set_count = be16(d, at + 4);
  if (at + 6 + 2 * std::size_t{set_count} > d.size()) return false;
  // Set s belongs to the glyph with coverage index s, so sets without a covered glyph are passed
  // over.
  for (std::size_t s = 0; s < set_count && s < coverage.size(); ++s) {
    const std::size_t set_at = at + be16(d, at + 6 + 2 * s);
    if (set_at + 2 > d.size()) return false;
    const std::uint16_t lig_count = be16(d, set_at);
    if (set_at + 2 + 2 * std::size_t{lig_count} > d.size()) return false;
    for (std::size_t l = 0; l < lig_count; ++l) {
      const std::size_t lig_at = set_at + be16(d, set_at + 2 + 2 * l);
      if (lig_at + 4 > d.size()) return false;
      const std::uint16_t lig_glyph = be16(d, lig_at);
      const std::uint16_t comp_count = be16(d, lig_at + 2);
      // The count includes the first component, which is not stored here but comes from the
      // coverage. A count of 3 is therefore followed by two glyph numbers, four bytes. Zero has to
      // be refused before the subtraction, which would wrap.
      if (comp_count == 0 || lig_at + 4 + 2 * (std::size_t{comp_count} - 1) > d.size()) return false;
      std::vector<std::uint16_t> seq{coverage[s]};
      for (std::size_t c = 1; c < comp_count; ++c) seq.push_back(be16(d, lig_at + 4 + 2 * (c - 1)));
      // Several sequences may form the same ligature glyph, so each is kept as an alternative for
      // match_glyph_sequence to try.
      out[lig_glyph].push_back(std::move(seq));
    }
  }
  return true;
}

}  // namespace

// Takes the bytes of a GSUB table and inverts its ligature lookups: the key is the ligature glyph,
// the value the component sequences that form it. Damage does not fail the call; the result holds
// whatever could be read up to there.
LigatureDecompositions build_ligature_decompositions(std::string_view d) {
  LigatureDecompositions out;
  if (d.size() < 10) return out;
  const std::size_t list_at = be16(d, 8);
  if (list_at == 0 || list_at + 2 > d.size()) return out;
  const std::uint16_t lookup_count = be16(d, list_at);
  for (std::size_t i = 0; i < lookup_count; ++i) {
    if (list_at + 2 + 2 * i + 2 > d.size()) break;
    const std::uint16_t offset = be16(d, list_at + 2 + 2 * i);
    // A zero offset ends the whole walk, while a lookup that lies outside the table is only
    // skipped.
    if (offset == 0) break;
    const std::size_t lookup_at = list_at + offset;
    if (lookup_at + 6 > d.size()) continue;
    const std::uint16_t type = be16(d, lookup_at);
    const std::uint16_t sub_count = be16(d, lookup_at + 4);
    for (std::size_t s = 0; s < sub_count; ++s) {
      if (lookup_at + 6 + 2 * s + 2 > d.size()) break;
      std::size_t sub_at = lookup_at + be16(d, lookup_at + 6 + 2 * s);
      std::uint16_t sub_type = type;
      // An extension subtable wraps the real one: it names the real lookup type and a 32-bit
      // offset counted from the extension subtable itself. Both are resolved here so that wrapped
      // ligatures take the same path as direct ones.
      if (type == 7) {
        if (sub_at + 8 > d.size() || be16(d, sub_at) != 1) break;
        sub_type = be16(d, sub_at + 2);
        sub_at += be32(d, sub_at + 4);
      }
      if (sub_type != 4) continue;
      // An unreadable subtable abandons the rest of its lookup only; the outer loop goes on with
      // the next lookup.
      if (!read_ligature_subtable(d, sub_at, out)) break;
    }
  }
  return out;
}

// --- Glyph text

CharGlyphs glyphs_for_chars(const FaceEntry& face, std::span<const char32_t> chars) {
  CharGlyphs out(chars.size());
  if (!face.font) return out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    hb_codepoint_t glyph = 0;
    // The result stays parallel to `chars`. Glyph 0 marks a character the font does not map or
    // whose glyph number does not fit 16 bits.
    out[i] = hb_font_get_nominal_glyph(face.font.get(), chars[i], &glyph) && glyph <= 0xFFFF
                 ? static_cast<std::uint16_t>(glyph)
                 : std::uint16_t{0};
  }
  return out;
}

// Tells how many leading entries of char_glyphs the ligature `glyph` stands for. A component may
// itself be a ligature: if ffi is formed from ff and i, and ff from f and f, then ffi against the
// glyphs of f, f, i expands ff through one nested call and matches three entries.
SequenceMatch match_glyph_sequence(const FaceEntry& face, std::uint16_t glyph,
                                   std::span<const std::optional<std::uint16_t>> char_glyphs, int depth) {
  SequenceMatch best;
  const auto it = face.ligatures.find(glyph);
  if (it == face.ligatures.end()) return best;
  for (const auto& seq : it->second) {
    std::size_t o = 0;
    bool ok = true;
    for (const std::uint16_t component : seq) {
      if (o < char_glyphs.size() && char_glyphs[o] == component) {
        ++o;
      } else if (depth > 0 && o < char_glyphs.size()) {
        // Each nested call lowers depth, so a ligature that names itself as a component cannot
        // recurse forever.
        const SequenceMatch inner = match_glyph_sequence(face, component, char_glyphs.subspan(o), depth - 1);
        if (!inner.matched) {
          ok = false;
          break;
        }
        o += inner.count;
      } else {
        ok = false;
        break;
      }
    }
    if (ok) {
      best.matched = true;
      // Among the sequences that match, the one covering the most characters wins, whatever their
      // order in the font.
      best.count = std::max(best.count, o);
    }
  }
  return best;
}

// Shares the characters of one cluster among its glyphs without relying on their order. Certain
// matches come first and what remains is spread by count. The priority falls with certainty: 5 for
// a ligature match, 4 for a direct one, 3 to 1 for leftovers.
std::vector<std::optional<GlyphText>> assign_cluster_text(std::span<const char32_t> chars,
                                                          std::span<const std::uint16_t> glyphs,
                                                          std::span<const std::optional<std::uint16_t>> char_glyphs,
                                                          const FaceEntry& face) {
  std::vector<std::optional<GlyphText>> slots(glyphs.size());
  std::vector<bool> taken(chars.size(), false);
  // Characters beyond the end of char_glyphs cannot be matched and can only reach a glyph as
  // leftovers.
  const std::size_t n_chars = std::min(chars.size(), char_glyphs.size());
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    for (std::size_t i = 0; i < n_chars; ++i) {
      std::size_t span_len = 0;
      std::uint8_t priority = 0;
      if (char_glyphs[i] == glyphs[k]) {
        span_len = 1;
        priority = 4;
      } else if (const SequenceMatch m = match_glyph_sequence(face, glyphs[k], char_glyphs.subspan(i), 2);
                 m.matched && m.count > 0) {
        span_len = m.count;
        priority = 5;
      } else {
        continue;
      }
      if (i + span_len > chars.size()) continue;
      bool free = true;
      // A character goes to one glyph at most. If part of the span is taken, the search moves on,
      // so a second glyph for the same letter gets that letter's next occurrence.
      for (std::size_t j = i; j < i + span_len; ++j) free = free && !taken[j];
      if (!free) continue;
      for (std::size_t j = i; j < i + span_len; ++j) taken[j] = true;
      slots[k] = GlyphText{priority, chars_to_string(chars.subspan(i, span_len))};
      break;
    }
  }
  std::vector<char32_t> leftover;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (!taken[i]) leftover.push_back(chars[i]);
  std::vector<std::size_t> unassigned;
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    if (!slots[k]) unassigned.push_back(k);
  // Leftover characters are dropped when every glyph already has text, and glyphs stay without
  // text when no characters are left.
  if (leftover.empty() || unassigned.empty()) return slots;
  if (unassigned.size() == 1) {
    slots[unassigned[0]] = GlyphText{3, chars_to_string(leftover)};
  } else if (unassigned.size() == leftover.size()) {
    // Equal counts are paired in order, on the assumption that unmatched glyphs follow the order
    // of the unmatched characters.
    for (std::size_t m = 0; m < unassigned.size(); ++m)
      slots[unassigned[m]] = GlyphText{2, chars_to_string(std::span<const char32_t>(&leftover[m], 1))};
  } else {
    // The counts differ, so no pairing can be trusted. With a, b, c left over and two free glyphs,
    // the first gets "abc" and the second stays empty, which keeps the text complete and without
    // repeats.
    slots[unassigned[0]] = GlyphText{1, chars_to_string(leftover)};
  }
  return slots;
}

// Walks glyphs and characters together in order, with `g` and `c` as the next unread positions.
// Direct and ligature matches advance both; a mismatch looks ahead for the next place where the
// two agree. Glyphs left when the characters run out get no text.
std::vector<std::optional<GlyphText>> align_positioned_glyphs(std::span<const char32_t> chars,
                                                              std::span<const std::uint16_t> glyphs,
                                                              std::span<const std::optional<std::uint16_t>> char_glyphs,
                                                              const FaceEntry& face) {
  std::vector<std::optional<GlyphText>> slots(glyphs.size());
  const std::size_t nc = std::min(chars.size(), char_glyphs.size());
  const std::size_t ng = glyphs.size();
  std::size_t g = 0, c = 0;
  auto one = [&](std::size_t at) { return chars_to_string(chars.subspan(at, 1)); };
  auto matches_at = [&](std::size_t glyph_at, std::size_t char_at) {
    return char_glyphs[char_at] == glyphs[glyph_at] ||
           match_glyph_sequence(face, glyphs[glyph_at], char_glyphs.subspan(char_at, nc - char_at), 2).matched;
  };
  while (c < nc && g < ng) {
    if (char_glyphs[c] == glyphs[g]) {
      slots[g] = GlyphText{4, one(c)};
      ++g;
      ++c;
      continue;
    }
    if (const SequenceMatch m = match_glyph_sequence(face, glyphs[g], char_glyphs.subspan(c, nc - c), 2);
        m.matched && m.count > 0 && c + m.count <= nc) {
      slots[g] = GlyphText{5, chars_to_string(chars.subspan(c, m.count))};
      ++g;
      c += m.count;
      continue;
    }
    bool found = false;
    // Looks up to 16 glyphs and 16 characters ahead for a pair that matches again, nearest glyph
    // first. Starting at g + 1 and c + 1 leaves at least one glyph and one character in the
    // skipped stretch, so every resynchronisation makes progress.
    for (std::size_t l = g + 1; l < std::min(g + 17, ng) && !found; ++l) {
      for (std::size_t k = c + 1; k < std::min(c + 17, nc); ++k) {
        if (!matches_at(l, k)) continue;
        // The stretch before the matching pair is treated as a cluster of its own. The pair itself
        // is left for the next round of the loop, which assigns it as a normal match.
        auto part = assign_cluster_text(chars.subspan(c, k - c), glyphs.subspan(g, l - g),
                                        char_glyphs.subspan(c, k - c), face);
        for (std::size_t j = 0; j < part.size(); ++j) slots[g + j] = std::move(part[j]);
        g = l;
        c = k;
        found = true;
        break;
      }
    }
    if (found) continue;
    // With no match in reach and much still to go, one glyph is paired with one character as a
    // guess and the search resumes behind them. This keeps a long unmatched run from being lumped
    // into a single cluster.
    if (nc - c > 16 || ng - g > 16) {
      slots[g] = GlyphText{2, one(c)};
      ++g;
      ++c;
      continue;
    }
    // At most 16 glyphs and 16 characters remain, few enough to settle together as one last
    // cluster.
    auto part = assign_cluster_text(chars.subspan(c, nc - c), glyphs.subspan(g), char_glyphs.subspan(c, nc - c), face);
    for (std::size_t j = 0; j < part.size(); ++j) slots[g + j] = std::move(part[j]);
    break;
  }
  return slots;
}

// --- ToUnicode

std::string build_to_unicode_cmap(const std::vector<std::pair<std::uint16_t, std::string>>& mappings) {
  std::string s =
      "%!PS-Adobe-3.0 Resource-CMap\n"
      "%%DocumentNeededResources: procset CIDInit\n"
      "%%IncludeResource: procset CIDInit\n"
      "%%BeginResource: CMap Adobe\n"
      "%%Title: (Adobe Adobe Identity 0)\n"
      "%%Version: 1\n"
      "%%EndComments\n"
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo 3 dict dup begin\n"
      "    /Registry (Adobe) def\n"
      "    /Ordering (Identity) def\n"
      "    /Supplement 0 def\n"
      "end def\n"
      "/CMapName /Adobe def\n"
      "/CMapVersion 1 def\n"
      "/CMapType 0 def\n"
      "/WMode 0 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex4 = [&](std::uint32_t v) {
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(v >> shift) & 15];
  };
  // The CMap format allows at most 100 entries in one bfchar section. 250 mappings are written as
  // sections of 100, 100 and 50.
  for (std::size_t start = 0; start < mappings.size(); start += 100) {
    const std::size_t end = std::min(mappings.size(), start + 100);
    s += std::to_string(end - start);
    s += " beginbfchar\n";
    for (std::size_t i = start; i < end; ++i) {
      s += '<';
      hex4(mappings[i].first);
      s += "> <";
      for (const char32_t c : decode_chars(mappings[i].second)) {
        // The target text is UTF-16, so a character above U+FFFF becomes a surrogate pair. For
        // U+1F600, v is 0xF600, which gives D83D and DE00.
        if (c >= 0x10000) {
          const std::uint32_t v = c - 0x10000;
          hex4(0xD800 + (v >> 10));
          hex4(0xDC00 + (v & 0x3FF));
        } else {
          hex4(c);
        }
      }
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  s +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n"
      "%%EndResource\n"
      "%%EOF";
  return s;
}

// --- Names

std::string compose_base_font_name(const PreparedFont& font, bool bold, bool italic) {
  // Only ASCII letters, digits and hyphens are kept, so "Noto Sans" becomes "NotoSans". A name
  // with none of these falls back to "Font", as the suffixes alone would not make a usable name.
  std::string name;
  for (const char c : font.name) {
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += c;
  }
  if (name.empty()) name = "Font";
  if (bold && italic) {
    name += "-BoldItalic";
  } else if (bold) {
    name += "-Bold";
  } else if (italic) {
    name += "-Italic";
  }
  // The coordinates become part of the name so that instances of one variable font are told apart.
  // The minus sign and the point are replaced: wght at 350.5 adds "-wght350p5" and slnt at -10
  // adds "-slntm10".
  for (const auto& [tag, value] : font.variation_coordinates) {
    name += '-';
    for (const char c : tag)
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += c;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    for (const char* p = buf; ec == std::errc{} && p != end; ++p) name += *p == '-' ? 'm' : *p == '.' ? 'p' : *p;
  }
  if (font.synthetic_bold) name += "-SyntheticBold";
  if (font.synthetic_italic) name += "-SyntheticItalic";
  return name;
}

// --- Glyph order of TrueType programs

bool has_cff_outlines(std::string_view sfnt) {
  if (sfnt.size() < 12) return false;
  const std::uint16_t count = be16(sfnt, 4);
  // Table records of 16 bytes start after the 12-byte header. A directory cut short is searched as
  // far as it is complete.
  for (std::size_t i = 0; i < count && 12 + 16 * i + 16 <= sfnt.size(); ++i) {
    const std::string_view tag = sfnt.substr(12 + 16 * i, 4);
    if (tag == "CFF " || tag == "CFF2") return true;
  }
  return false;
}

namespace {

// An sfnt program of `tables`, with its directory, checksums and head
// checksum adjustment.
std::string assemble_sfnt(const std::map<std::string, std::string>& out_tables, std::uint32_t version) {
  const std::size_t n = out_tables.size();
  std::string font;
  push32(font, version);
  push16(font, static_cast<std::uint32_t>(n));
  // The directory's search fields derive from the largest power of two not above the table count.
  // For 10 tables pow2 is 8 and log2 is 3, so the fields are 128, 3 and 32.
  std::uint32_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 *= 2;
    ++log2;
  }
  push16(font, pow2 * 16);
  push16(font, log2);
  push16(font, static_cast<std::uint32_t>(n * 16 - pow2 * 16));
  std::size_t offset = 12 + 16 * n;
  std::string body;
  // Adds the data up as big-endian 32-bit words and lets the sum wrap. A short last word counts as
  // padded with zeros, which agrees with the padding added to the body.
  auto checksum = [](std::string_view d) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < d.size(); i += 4) {
      std::uint32_t word = 0;
      for (std::size_t j = 0; j < 4; ++j)
        word = (word << 8) | (i + j < d.size() ? static_cast<unsigned char>(d[i + j]) : 0u);
      sum += word;
    }
    return sum;
  };
  std::size_t head_at = 0;
  // The map iterates in tag order, which the directory needs because readers may search it by
  // bisection.
  for (const auto& [tag, data] : out_tables) {
    font += tag;
    push32(font, checksum(data));
    push32(font, static_cast<std::uint32_t>(offset + body.size()));
    // The recorded length leaves out the padding, while the next table's offset includes it.
    push32(font, static_cast<std::uint32_t>(data.size()));
    if (tag == "head") head_at = offset + body.size();
    body += data;
    while (body.size() % 4) body += '\0';
  }
  font += body;
  // Zero means there is no head table, since a real one lies behind the directory. The adjustment
  // field must be zero while the whole file is summed. Callers clear it beforehand too, because
  // the directory's checksum of head is taken from the table as passed in.
  if (head_at) {
    put32(font, head_at + 8, 0);
    put32(font, head_at + 8, 0xB1B0AFBAu - checksum(font));
  }
  return font;
}

}  // namespace

namespace {

// The tables of an sfnt program by tag, as views of it; none when its
// directory is broken.
std::optional<std::map<std::string, std::string_view>> sfnt_table_views(std::string_view sfnt) {
  if (sfnt.size() < 12) return std::nullopt;
  const std::uint16_t count = be16(sfnt, 4);
  if (12 + 16 * std::size_t{count} > sfnt.size()) return std::nullopt;
  std::map<std::string, std::string_view> tables;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 12 + 16 * i;
    const std::uint32_t offset = be32(sfnt, rec + 8), length = be32(sfnt, rec + 12);
    // The sum is formed in 64 bits, as a large offset plus length would wrap in 32 and pass the
    // test.
    if (std::uint64_t{offset} + length > sfnt.size()) return std::nullopt;
    // The views point into `sfnt`, which must outlive them. If a tag occurs twice, the later
    // record replaces the earlier one.
    tables[std::string(sfnt.substr(rec, 4))] = sfnt.substr(offset, length);
  }
  return tables;
}

// The old glyph of every new one: `order` first, then the glyphs of the
// program it does not name (composite parts), ascending; `new_of` gets the
// new number of every old glyph.
std::vector<std::int32_t> full_glyph_order(const std::vector<std::int32_t>& order, std::size_t num_glyphs,
                                           std::vector<std::int32_t>& new_of) {
  // With order {0, 5, 5} and 7 glyphs the result is {0, 5, 5, 1, 2, 3, 4, 6}.
  std::vector<std::int32_t> full = order;
  new_of.assign(num_glyphs, -1);
  // A glyph listed twice keeps its first position in new_of, so composites refer to that copy.
  // Negative or too large entries keep their slot, so later positions do not shift, but get no
  // number in new_of.
  for (std::size_t n = 0; n < full.size(); ++n)
    if (full[n] >= 0 && static_cast<std::size_t>(full[n]) < num_glyphs && new_of[full[n]] < 0)
      new_of[full[n]] = static_cast<std::int32_t>(n);
  for (std::size_t g = 0; g < num_glyphs; ++g) {
    if (new_of[g] < 0) {
      new_of[g] = static_cast<std::int32_t>(full.size());
      full.push_back(static_cast<std::int32_t>(g));
    }
  }
  return full;
}

// Points the components of a composite glyph at their new numbers; false
// when one names no glyph of the program.
bool renumber_components(std::string& g, std::size_t num_glyphs, const std::vector<std::int32_t>& new_of) {
  // Only a negative contour count marks a composite. Simple and empty glyphs name no other glyphs
  // and need no change.
  if (g.size() < 10 || static_cast<std::int16_t>(be16(g, 0)) >= 0) return true;
  std::size_t at = 10;
  while (at + 4 <= g.size()) {
    const std::uint16_t flags = be16(g, at);
    const std::uint16_t component = be16(g, at + 2);
    if (component >= num_glyphs) return false;
    put16(g, at + 2, static_cast<std::uint32_t>(new_of[component]));
    // The length of a component record depends on its flags: two arguments of one or two bytes
    // each, then a scale of 2, 4 or 8 bytes if present. Flags 0x29 mean 4 + 4 + 2 bytes with
    // another component after them.
    at += 4 + ((flags & 1) ? 4 : 2);
    if (flags & 0x8) at += 2;
    else if (flags & 0x40) at += 4;
    else if (flags & 0x80) at += 8;
    if (!(flags & 0x20)) break;
  }
  return true;
}

// Leaves out the tables whose content is indexed by glyph and that the
// reordering does not rewrite, and writes post as version 3 (no glyph names).
void drop_glyph_indexed_tables(std::map<std::string, std::string>& out_tables, std::string_view old_post) {
  for (const char* drop : {"hdmx", "LTSH", "VDMX", "vmtx", "vhea", "gvar", "post", "cmap", "GSUB", "GPOS", "GDEF",
                           "kern", "morx", "kerx", "VORG", "COLR", "CPAL", "sbix", "CBDT", "CBLC", "EBDT", "EBLC"})
    out_tables.erase(drop);
  std::string post(32, '\0');
  // The old header is kept for its other fields, such as the italic angle and underline metrics; a
  // missing or short one is replaced by zeros.
  if (old_post.size() >= 32) post.assign(old_post.substr(0, 32));
  put32(post, 0, 0x00030000);
  out_tables["post"] = post;
}

}  // namespace

// Rebuilds glyf, loca and hmtx so that new glyph n is old glyph order[n], with the glyphs not
// named in `order` behind them. A missing table, a glyph outside glyf or a bad component reference
// gives nullopt, never a partly rewritten font.
std::optional<std::string> reorder_truetype_glyphs(std::string_view sfnt, const std::vector<std::int32_t>& order) {
  auto views = sfnt_table_views(sfnt);
  if (!views) return std::nullopt;
  std::map<std::string, std::string_view>& tables = *views;
  for (const char* need : {"head", "hhea", "maxp", "loca", "glyf", "hmtx"})
    if (!tables.contains(need)) return std::nullopt;
  std::string head(tables["head"]), hhea(tables["hhea"]), maxp(tables["maxp"]);
  if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6) return std::nullopt;
  const std::string_view loca = tables["loca"], glyf = tables["glyf"], hmtx = tables["hmtx"];
  const std::size_t num_glyphs = be16(maxp, 4);
  const bool long_loca = be16(head, 50) == 1;
  // loca has one entry more than there are glyphs, because the end of each glyph is the start of
  // the next.
  if (loca.size() < (num_glyphs + 1) * (long_loca ? 4 : 2)) return std::nullopt;
  auto glyph_at = [&](std::size_t g) -> std::optional<std::string_view> {
    // Short loca entries store half the byte offset, hence the factor of two.
    const std::size_t a = long_loca ? be32(loca, 4 * g) : 2 * std::size_t{be16(loca, 2 * g)};
    const std::size_t b = long_loca ? be32(loca, 4 * g + 4) : 2 * std::size_t{be16(loca, 2 * g + 2)};
    if (a > b || b > glyf.size()) return std::nullopt;
    return glyf.substr(a, b - a);
  };
  const std::size_t metrics = be16(hhea, 34);
  if (metrics == 0 || hmtx.size() < 4 * metrics) return std::nullopt;
  auto metric_of = [&](std::size_t g) -> std::pair<std::uint16_t, std::uint16_t> {
    // Glyphs past the last full record share its advance and store only a side bearing. With 3
    // full records, glyph 5 takes the advance of record 2 and its bearing from byte 4 * 3 + 2 * 2
    // = 16.
    const std::uint16_t advance = be16(hmtx, 4 * (std::min(g, metrics - 1)));
    std::uint16_t lsb = 0;
    if (g < metrics) {
      lsb = be16(hmtx, 4 * g + 2);
    } else if (4 * metrics + 2 * (g - metrics) + 2 <= hmtx.size()) {
      lsb = be16(hmtx, 4 * metrics + 2 * (g - metrics));
    }
    return {advance, lsb};
  };
  std::vector<std::int32_t> new_of;
  const std::vector<std::int32_t> full = full_glyph_order(order, num_glyphs, new_of);
  if (full.size() > 65535) return std::nullopt;
  std::string new_glyf, new_loca, new_hmtx;
  for (const std::int32_t old : full) {
    // The offset is recorded before the glyph is appended. A slot without an old glyph thus starts
    // where the next one starts and has an empty outline, and its zero metrics keep hmtx in step.
    push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (old < 0 || static_cast<std::size_t>(old) >= num_glyphs) {
      push32(new_hmtx, 0);
      continue;
    }
    const auto data = glyph_at(static_cast<std::size_t>(old));
    if (!data) return std::nullopt;
    std::string g(*data);
    if (!renumber_components(g, num_glyphs, new_of)) return std::nullopt;
    new_glyf += g;
    while (new_glyf.size() % 4) new_glyf += '\0';
    const auto [advance, lsb] = metric_of(static_cast<std::size_t>(old));
    push16(new_hmtx, advance);
    push16(new_hmtx, lsb);
  }
  // The closing entry gives the last glyph its end.
  push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  // The new loca is written with 32-bit offsets whatever the input used, so head has to say so.
  put16(head, 50, 1);
  put32(head, 8, 0);
  // Every glyph was given a full metric record above, so the metric count equals the glyph count.
  put16(hhea, 34, static_cast<std::uint32_t>(full.size()));
  put16(maxp, 4, static_cast<std::uint32_t>(full.size()));
  std::map<std::string, std::string> out_tables;
  for (const auto& [tag, data] : tables) out_tables[tag] = std::string(data);
  out_tables["head"] = head;
  out_tables["hhea"] = hhea;
  out_tables["maxp"] = maxp;
  out_tables["glyf"] = std::move(new_glyf);
  out_tables["loca"] = std::move(new_loca);
  out_tables["hmtx"] = std::move(new_hmtx);
  // Has to run after the copy loop, which brings in all tables, including those still indexed by
  // the old glyph numbers.
  drop_glyph_indexed_tables(out_tables, tables.contains("post") ? tables["post"] : std::string_view());
  return assemble_sfnt(out_tables, 0x00010000u);
}


namespace {

// The tables of an sfnt program by tag; none when its directory is broken.
std::optional<std::map<std::string, std::string>> sfnt_tables(std::string_view sfnt) {
  auto views = sfnt_table_views(sfnt);
  if (!views) return std::nullopt;
  std::map<std::string, std::string> tables;
  for (const auto& [tag, data] : *views) tables[tag] = std::string(data);
  return tables;
}

// An INDEX at `at`: the position after it and its entries.
std::optional<std::pair<std::size_t, std::vector<std::string_view>>> cff_index(std::string_view d, std::size_t at) {
  if (at + 2 > d.size()) return std::nullopt;
  const std::size_t count = be16(d, at);
  // An empty INDEX consists of its two-byte count alone, with no offset size or offsets behind it.
  if (count == 0) return std::pair{at + 2, std::vector<std::string_view>{}};
  if (at + 3 > d.size()) return std::nullopt;
  const std::size_t off_size = static_cast<unsigned char>(d[at + 2]);
  if (off_size < 1 || off_size > 4 || at + 3 + (count + 1) * off_size > d.size()) return std::nullopt;
  auto offset = [&](std::size_t i) {
    std::size_t v = 0;
    for (std::size_t b = 0; b < off_size; ++b) v = (v << 8) | static_cast<unsigned char>(d[at + 3 + i * off_size + b]);
    return v;
  };
  // Offsets in an INDEX count from 1, so base is the byte before the data. With at = 0, two
  // entries and one-byte offsets, the offsets fill bytes 3 to 5, base is 5 and offset 1 means byte
  // 6.
  const std::size_t base = at + 3 + (count + 1) * off_size - 1;
  std::vector<std::string_view> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t a = offset(i), b = offset(i + 1);
    if (a < 1 || a > b || base + b > d.size()) return std::nullopt;
    entries.push_back(d.substr(base + a, b - a));
  }
  return std::pair{base + offset(count), std::move(entries)};
}

// What the fix of a CFF charset needs of the Top DICT `top` (at `top_at` in
// the table): whether the font is CID-keyed, where its charset operand is
// and where its CharStrings lie. None when the DICT does not parse.
struct TopDict {
  bool cid_keyed = false;
  // Position of the operand's first byte within the CFF table. It is set only for the five-byte
  // integer form, whose value can be overwritten in place without moving anything behind it.
  std::optional<std::size_t> charset_operand;
  std::optional<std::size_t> charstrings_offset;
};

// Operands come before their operator in a DICT, so the loop remembers the latest operand and uses
// it when an operator arrives.
std::optional<TopDict> walk_top_dict(std::string_view top, std::size_t top_at) {
  TopDict dict;
  std::size_t i = 0, operand_at = 0;
  std::int64_t last_integer = 0;
  bool last_is_long = false;
  while (i < top.size()) {
    const unsigned b0 = static_cast<unsigned char>(top[i]);
    if (b0 <= 21) {
      unsigned op = b0;
      if (b0 == 12) {
        if (i + 1 >= top.size()) return std::nullopt;
        // Two-byte operators are folded into one number: 12 followed by 30, the one that marks a
        // CID-keyed font, becomes 1230.
        op = 1200 + static_cast<unsigned char>(top[i + 1]);
        ++i;
      }
      if (op == 1230) dict.cid_keyed = true;
      if (op == 15 && last_is_long) dict.charset_operand = top_at + operand_at;
      if (op == 17) dict.charstrings_offset = static_cast<std::size_t>(last_integer);
      ++i;
      continue;
    }
    operand_at = i;
    last_is_long = false;
    if (b0 == 28) {
      if (i + 3 > top.size()) return std::nullopt;
      last_integer = static_cast<std::int16_t>(be16(top, i + 1));
      i += 3;
    } else if (b0 == 29) {
      if (i + 5 > top.size()) return std::nullopt;
      last_integer = static_cast<std::int32_t>(be32(top, i + 1));
      last_is_long = true;
      i += 5;
    } else if (b0 == 30) {
      // A real number is packed in half bytes and ends at the first one equal to 0xF. Its value is
      // not needed, only its length.
      ++i;
      while (i < top.size()) {
        const unsigned nibbles = static_cast<unsigned char>(top[i++]);
        if ((nibbles & 0x0F) == 0x0F || (nibbles >> 4) == 0x0F) break;
      }
    } else if (b0 >= 32 && b0 <= 246) {
      last_integer = static_cast<std::int64_t>(b0) - 139;
      ++i;
    } else if (b0 >= 247 && b0 <= 254) {
      if (i + 2 > top.size()) return std::nullopt;
      const unsigned b1 = static_cast<unsigned char>(top[i + 1]);
      // The two-byte forms cover 108 to 1131 and their negatives. Bytes 248 and 10 give 256 + 10 +
      // 108 = 374, and 251 followed by 0 gives -108.
      last_integer = b0 <= 250 ? (static_cast<std::int64_t>(b0) - 247) * 256 + b1 + 108
                               : -(static_cast<std::int64_t>(b0) - 251) * 256 - b1 - 108;
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return dict;
}

}  // namespace

// Makes the CID of each glyph equal its glyph number by adding a new charset at the end of the CFF
// table and pointing the Top DICT at it. The old charset stays in place unused, so no other offset
// in the table changes.
std::optional<std::string> make_cff_charset_identity(std::string_view sfnt) {
  auto tables = sfnt_tables(sfnt);
  if (!tables || !tables->contains("CFF ")) return std::nullopt;
  std::string cff = (*tables)["CFF "];
  if (cff.size() < 4) return std::nullopt;
  auto names = cff_index(cff, static_cast<unsigned char>(cff[2]));
  if (!names) return std::nullopt;
  auto tops = cff_index(cff, names->first);
  if (!tops || tops->second.size() != 1) return std::nullopt;
  const std::string_view top = tops->second[0];
  // The position is taken while `top` still points into the unmodified table; appending to cff
  // later may move its bytes.
  const std::size_t top_at = static_cast<std::size_t>(top.data() - cff.data());
  auto dict = walk_top_dict(top, top_at);
  if (!dict) return std::nullopt;
  const auto& [cid_keyed, charset_operand, charstrings_offset] = *dict;
  // A font that is not CID-keyed has no CIDs in its charset, so the program is returned as it is.
  if (!cid_keyed) return std::string(sfnt);
  if (!charset_operand || !charstrings_offset) return std::nullopt;
  auto charstrings = cff_index(cff, *charstrings_offset);
  if (!charstrings) return std::nullopt;
  const std::size_t glyphs = charstrings->second.size();
  // Format 2: one range from CID 1 covering every glyph after .notdef.
  std::string charset(1, '\2');
  // The range holds its first CID and the number of CIDs after it. For 10 glyphs it starts at 1
  // with 8 more, covering 1 to 9. A font with only .notdef needs no range.
  if (glyphs > 1) {
    push16(charset, 1);
    push16(charset, static_cast<std::uint32_t>(glyphs - 2));
  }
  // The + 1 skips the prefix byte of the five-byte integer. The current size is the offset at
  // which the charset starts, so this must come before the append.
  put32(cff, *charset_operand + 1, static_cast<std::uint32_t>(cff.size()));
  cff += charset;
  (*tables)["CFF "] = std::move(cff);
  // assemble_sfnt needs the adjustment field cleared before it takes the checksum of head.
  if (auto head = tables->find("head"); head != tables->end() && head->second.size() >= 12) put32(head->second, 8, 0);
  return assemble_sfnt(*tables, 0x4F54544Fu);
}

// --- Font objects

namespace {

// The box, ascent, descent and cap height are in thousandths of an em, the unit of PDF font
// descriptors; the angle is in degrees. A face that cannot be opened leaves these defaults.
struct FaceMetrics {
  bool bold = false, italic = false;
  double scale = 1;
  double bbox[4] = {0, 0, 0, 0};
  double italic_angle = 0;
  double ascent = 0, descent = 0, cap_height = 0;
};

std::int16_t s16(std::string_view d, std::size_t at) { return static_cast<std::int16_t>(be16(d, at)); }

FaceMetrics face_metrics(const PreparedFont& font) {
  FaceMetrics m;
  Face face = open_face(font.font_data.view(), font.face_index);
  if (!face) return m;
  auto hbfont = make_font(face.get(), font.variation_coordinates);
  const double upem = hb_face_get_upem(face.get());
  m.scale = 1000.0 / upem;
  const std::string os2 = table_bytes(face.get(), HB_TAG('O', 'S', '/', '2'));
  const std::string post = table_bytes(face.get(), HB_TAG('p', 'o', 's', 't'));
  const std::string head = table_bytes(face.get(), HB_TAG('h', 'e', 'a', 'd'));
  const std::string hhea = table_bytes(face.get(), HB_TAG('h', 'h', 'e', 'a'));
  const bool has_os2 = os2.size() >= 64;
  const std::uint16_t selection = has_os2 ? be16(os2, 62) : 0;
  // The angle is a signed 16.16 fixed-point number: 0xFFF40000 becomes -12.
  if (post.size() >= 8) m.italic_angle = static_cast<std::int32_t>(be32(post, 4)) / 65536.0;
  m.bold = has_os2 && (selection & 0x20);
  m.italic = (has_os2 && (selection & 0x01)) || m.italic_angle != 0;
  if (head.size() >= 44)
    for (int i = 0; i < 4; ++i) m.bbox[i] = s16(head, 36 + 2 * i) * m.scale;
  const bool varied = !font.variation_coordinates.empty();
  // Moves a default value to the chosen variation instance by adding HarfBuzz's rounded delta. A
  // sum outside the 16-bit range is discarded in favour of the default value.
  auto with_delta = [&](std::int32_t value, hb_ot_metrics_tag_t tag) -> double {
    if (!varied) return value;
    const std::int64_t sum = value + static_cast<std::int64_t>(std::lround(hb_ot_metrics_get_variation(hbfont.get(), tag)));
    return sum >= -32768 && sum <= 32767 ? static_cast<double>(sum) : static_cast<double>(value);
  };
  auto os2_field = [&](std::size_t at) -> std::int32_t { return at + 2 <= os2.size() ? s16(os2, at) : 0; };
  auto os2_u16 = [&](std::size_t at) -> std::int32_t { return at + 2 <= os2.size() ? be16(os2, at) : 0; };
  double ascender = 0, descender = 0;
  const std::uint16_t os2_version = os2.size() >= 2 ? be16(os2, 0) : 0;
  // Ascender and descender come from the OS/2 typographic fields if the font asks for it through
  // bit 0x80. Otherwise hhea decides, and a zero there falls back to the typographic field and
  // then to the clipping field, separately for each of the two.
  if (!os2.empty() && os2_version >= 4 && has_os2 && (selection & 0x80)) {
    ascender = with_delta(os2_field(68), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    descender = with_delta(os2_field(70), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
  } else {
    const std::int32_t ha = hhea.size() >= 8 ? s16(hhea, 4) : 0;
    const std::int32_t hd = hhea.size() >= 8 ? s16(hhea, 6) : 0;
    ascender = ha;
    descender = hd;
    if (ha == 0 && !os2.empty()) {
      ascender = os2_field(68) != 0 ? with_delta(os2_field(68), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER)
                                    : with_delta(os2_u16(74), HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT);
    } else {
      ascender = with_delta(ha, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    }
    if (hd == 0 && !os2.empty()) {
      // The clipping descent is stored as a positive distance below the baseline, so it is negated
      // to match the sign of the other descenders.
      descender = os2_field(70) != 0 ? with_delta(os2_field(70), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER)
                                     : -with_delta(os2_u16(76), HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT);
    } else {
      descender = with_delta(hd, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
    }
  }
  m.ascent = ascender * m.scale;
  m.descent = descender * m.scale;
  // The cap height field exists from OS/2 version 2 on; for older or shorter tables the ascent
  // stands in.
  if (os2_version >= 2 && os2.size() >= 90) {
    m.cap_height = with_delta(s16(os2, 88), HB_OT_METRICS_TAG_CAP_HEIGHT) * m.scale;
  } else {
    m.cap_height = m.ascent;
  }
  return m;
}

}  // namespace

// Writes five linked objects for each font: Type0, CID font, descriptor, font file and ToUnicode
// stream. The numbers are assigned beforehand, so an object can refer to one written later. Fonts
// without numbers are skipped.
void write_font_objects(ObjectWriter& writer, const PreparedFontSet& fonts,
                        const std::map<std::uint32_t, FontObjectNumbers>& numbers) {
  for (const auto& [font_id, font] : fonts) {
    const auto found = numbers.find(font_id);
    if (found == numbers.end()) continue;
    const FontObjectNumbers& n = found->second;
    // Metrics are read from the full font data, not from the subset that is embedded.
    const FaceMetrics m = face_metrics(font);
    const std::string base_name = pdf_name(compose_base_font_name(font, m.bold, m.italic));
    const bool cff = has_cff_outlines(font.subset_font);

    Dict type0;
    // Identity-H reads each two-byte code as the CID itself, so text must be written with the
    // glyph numbers of the embedded program.
    type0.add("Type", "/Font").add("Subtype", "/Type0").add("BaseFont", base_name).add("Encoding", "/Identity-H");
    type0.add("DescendantFonts", "[" + reference(n.cid_font) + "]").add("ToUnicode", reference(n.to_unicode));
    writer.dict_object(n.type0, type0);

    Dict cid;
    cid.add("Type", "/Font").add("Subtype", cff ? "/CIDFontType0" : "/CIDFontType2").add("BaseFont", base_name);
    Dict system_info;
    system_info.add("Registry", "(Adobe)").add("Ordering", "(Identity)").add("Supplement", "0");
    cid.add("CIDSystemInfo", std::move(system_info));
    cid.add("FontDescriptor", reference(n.descriptor)).add("DW", "0");
    // Only TrueType programs take this entry. It equates CIDs with glyph numbers, which holds once
    // the glyphs are in CID order.
    if (!cff) cid.add("CIDToGIDMap", "/Identity");
    if (!font.cid_widths.empty()) {
      std::string w = "[";
      std::size_t i = 0;
      // Consecutive CIDs share one bracket. The widths 3: 500, 4: 600 and 9: 250 become [3 [500
      // 600] 9 [250]]. A CID without an entry gets the default width 0 set above.
      while (i < font.cid_widths.size()) {
        std::size_t j = i + 1;
        while (j < font.cid_widths.size() && font.cid_widths[j].first == font.cid_widths[j - 1].first + 1) ++j;
        if (i > 0) w += ' ';
        w += std::to_string(font.cid_widths[i].first);
        w += " [";
        for (std::size_t k = i; k < j; ++k) {
          if (k > i) w += ' ';
          append_real(w, font.cid_widths[k].second);
        }
        w += ']';
        i = j;
      }
      w += ']';
      cid.add("W", std::move(w));
    }
    writer.dict_object(n.cid_font, cid);

    const bool slanted_axis = std::any_of(font.variation_coordinates.begin(), font.variation_coordinates.end(),
                                          [](const auto& c) {
                                            const std::string_view tag(c.first.data(), 4);
                                            return (tag == "slnt" || tag == "ital") && c.second != 0;
                                          });
    // The italic flag is set if the face, a synthetic slant or a non-zero slant axis calls for it,
    // whereas ItalicAngle below reports only the angle from the post table.
    const bool italic_flag = m.italic || font.synthetic_italic || slanted_axis;
    Dict descriptor;
    descriptor.add("Type", "/FontDescriptor").add("FontName", base_name).add("Flags", italic_flag ? "96" : "32");
    descriptor.add("FontBBox", "[" + format_real(m.bbox[0]) + " " + format_real(m.bbox[1]) + " " +
                                   format_real(m.bbox[2]) + " " + format_real(m.bbox[3]) + "]");
    descriptor.add("ItalicAngle", format_real(m.italic_angle));
    descriptor.add("Ascent", format_real(m.ascent)).add("Descent", format_real(m.descent));
    descriptor.add("CapHeight", format_real(m.cap_height)).add("StemV", font.bold ? "120" : "80");
    descriptor.add(cff ? "FontFile3" : "FontFile2", reference(n.font_file));
    writer.dict_object(n.descriptor, descriptor);

    Dict file;
    file.add("Filter", "/FlateDecode");
    if (cff) {
      file.add("Subtype", "/OpenType");
    } else {
      // Length1 is the size of the font program before compression, so it is taken from the subset
      // and not from the deflated stream.
      file.add("Length1", std::to_string(font.subset_font.size()));
    }
    writer.stream_object(n.font_file, file, deflate(font.subset_font));

    Dict cmap;
    cmap.add("Filter", "/FlateDecode");
    writer.stream_object(n.to_unicode, cmap, deflate(font.to_unicode_cmap));
  }
}

}  // namespace kavlo::pdf::detail
