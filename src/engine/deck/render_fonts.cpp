/*
 * Collects the faces a render may use and builds the font database from them. The presentation's
 * flag is read first; only when it is true is the embedded-font inventory decoded, reduced to one
 * face per part and checked for faces the renderer cannot load. Those become notes on the finished
 * database, while an unreadable flag, an oversized inventory or a failed build ends the call with
 * an error.
 */
#include "engine/deck/render_fonts.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/ascii.h"
#include "engine/deck/deck_settings.h"
#include "engine/deck/embedded_fonts.h"
#include "engine/document/presentation.h"
#include "pml/parts/presentation_part.h"
#include "text/error.h"
#include "text/fonts/face_check.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

// Whether the deck asks for its embedded fonts to be used: absent is no;
// a value other than the four Boolean spellings is an error naming it.
std::expected<bool, KavloError> embedded_fonts_wanted(const Presentation& document) {
  const std::string_view name = presentation_flag_attribute(PresentationFlag::EmbedTrueTypeFonts);
  const auto& attributes = document.presentation->root_attributes;
  const auto value = pml::parse_font_boolean(attributes, name);
  // An absent attribute parses as an empty optional, hence false. Only a failed parse goes on to
  // look up the raw text for the message.
  if (value) return value->value_or(false);
  const auto found = std::find_if(attributes.begin(), attributes.end(),
                                  [&](const pml::RetainedAttribute& a) { return a.name == name; });
  const std::string text = found == attributes.end() ? std::string() : found->value;
  return std::unexpected(
      KavloError::InvalidFontEmbedding{"invalid embedded font Boolean " + std::string(name) + ": " + text});
}

}  // namespace

std::expected<std::vector<text::DocumentFace>, KavloError> gather_document_faces(const Presentation& document) {
  auto inventory = list_embedded_fonts(document);
  KAVLO_TRY(inventory);
  std::vector<text::DocumentFace> faces;
  std::unordered_map<std::string, std::size_t> by_part;
  for (const EmbeddedTypefaceRecord& typeface : *inventory) {
    for (const EmbeddedFaceRecord& face : typeface.faces) {
      if (!face.part_name || !face.data) continue;
      // The map holds each part's index in `faces`. If typefaces A and B both lead to one part, A
      // adds the face at index 0 and B finds that 0 and only adds its name.
      const auto [slot, fresh] = by_part.try_emplace(base::ascii_lower(*face.part_name), faces.size());
      if (fresh) faces.push_back({{}, *face.data});
      std::vector<std::string>& names = faces[slot->second].names;
      // A typeface whose regular and bold share a part is named once.
      if (std::find(names.begin(), names.end(), typeface.typeface) == names.end()) names.push_back(typeface.typeface);
    }
  }
  return faces;
}

std::expected<text::FontDatabase, KavloError> build_font_database(const Presentation& document,
                                                                  std::vector<text::CallerFont> caller_fonts) {
  const auto wanted = embedded_fonts_wanted(document);
  if (!wanted) return std::unexpected(wanted.error());
  std::vector<text::DocumentFace> faces;
  std::vector<std::string> skipped;
  // With the flag off nothing is decoded, so broken or oversized embedded fonts cannot fail the
  // render.
  if (*wanted) {
    auto gathered = gather_document_faces(document);
    KAVLO_TRY(gathered);
    // A face the renderer cannot load is left out of the render, named
    // among its diagnostics, so that the rest of the deck still renders.
    for (text::DocumentFace& face : *gathered) {
      if (auto unusable = text::unusable_face_reason(face.data.view())) {
        // front() is valid because gather_document_faces gives each face at least one name.
        skipped.push_back("embedded font '" + face.names.front() + "' skipped: " + *unusable);
        continue;
      }
      faces.push_back(std::move(face));
    }
  }
  auto db = text::build_font_database(std::move(faces), std::move(caller_fonts));
  if (!db) return std::unexpected(KavloError::Render{"embedded fonts: " + text::format_layout_error(db.error())});
  db->skipped_face_notes = std::move(skipped);
  return std::move(*db);
}

}  // namespace kavlo::engine
