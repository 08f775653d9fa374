// The font database of one render or fit call over a deck: the built-in
// faces, the deck's embedded fonts when the deck asks for them to be used,
// and the caller's fonts.
#pragma once

#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {

// The embedded faces the deck's embedded font list points to, one per font
// part (part names compared without regard to ASCII case), each with the
// typeface names that reference it in list order. Faces without a font part
// or without decodable bytes are left out.
std::expected<std::vector<text::DocumentFace>, KavloError> gather_document_faces(const Presentation& document);

// A database of the built-in faces, the deck's embedded faces (only when
// the presentation carries embedTrueTypeFonts with a true value) and
// `caller_fonts`. An embedTrueTypeFonts value other than true, 1, false or
// 0 (surrounding white space aside) is InvalidFontEmbedding; embedded
// fonts the database cannot take are Render "embedded fonts: ..."; caller
// fonts it cannot take are left out.
std::expected<text::FontDatabase, KavloError> build_font_database(const Presentation& document,
                                                                  std::vector<text::CallerFont> caller_fonts);

}  // namespace kavlo::engine
