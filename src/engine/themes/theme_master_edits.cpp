/*
 * Each setter wraps one payload edit in a lambda and hands it to edit_master_theme, which finds
 * the part, runs the edit on its bytes and publishes the result. The caller's document is assigned
 * only as the last step, after the staged copy has been republished, so an error at any earlier
 * point leaves it as it was.
 */
#include "engine/themes/theme_master_edits.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/themes/theme_edits.h"
#include "engine/document/theme_masters.h"

namespace kavlo::engine {
namespace {

// Rewrites one theme part's payload, given its part name and bytes.
using PayloadEdit = std::function<std::expected<std::string, KavloError>(std::string_view, std::string_view)>;

// Runs `edit` on master `master`'s theme part in a staged copy and publishes
// the copy when the payload changed.
std::expected<void, KavloError> edit_master_theme(Presentation& document, std::size_t master,
                                                  const PayloadEdit& edit, const PublishOptions& options) {
  auto part_name = master_theme_part_name(document, master);
  if (!part_name) return std::unexpected(part_name.error());
  // `payload` must stay alive until the comparison below, since both the edit and that comparison
  // read through its view.
  auto payload = part_bytes_or_missing(document.package, *part_name);
  if (!payload) return std::unexpected(payload.error());
  auto edited = edit(*part_name, payload->view());
  if (!edited) return std::unexpected(edited.error());
  // An edit that yields identical bytes counts as success and returns before the document is
  // cloned.
  if (*edited == payload->view()) return {};
  // Only the theme part's payload changes: the staged copy is republished
  // as it stands, so every part whose model did not change keeps its bytes.
  Presentation staged = clone_document(document);
  staged.package.set_part_bytes(*part_name, std::move(*edited));
  // On failure the staged copy is simply dropped and the error goes back to the caller.
  if (auto published = republish_document(staged, std::nullopt, options); !published) return published;
  document = std::move(staged);
  return {};
}

}  // namespace

std::expected<void, KavloError> set_master_theme_name(Presentation& document, std::size_t master,
                                                      std::string_view name, const PublishOptions& options) {
  // The lambda captures by reference, which holds because edit_master_theme runs it before
  // returning and does not store it.
  return edit_master_theme(
      document, master,
      [&](std::string_view part, std::string_view payload) { return edit_theme_name(part, payload, name); }, options);
}

std::expected<void, KavloError> set_master_theme_font(Presentation& document, std::size_t master, bool major,
                                                      std::string_view slot, std::string_view typeface,
                                                      const PublishOptions& options) {
  // Slot and typeface are not examined here; a refusal from edit_theme_font comes back to the
  // caller unchanged.
  return edit_master_theme(
      document, master,
      [&](std::string_view part, std::string_view payload) {
        return edit_theme_font(part, payload, major, slot, typeface);
      },
      options);
}

std::expected<void, KavloError> set_master_theme_color(Presentation& document, std::size_t master,
                                                       std::string_view slot, std::uint8_t red, std::uint8_t green,
                                                       std::uint8_t blue, const PublishOptions& options) {
  // Packs the channels in red, green, blue order and forwards to the overload below, so both forms
  // take the same path through staging and publishing.
  return set_master_theme_color(document, master, slot, dml::Rgb{red, green, blue}, options);
}

std::expected<void, KavloError> set_master_theme_color(Presentation& document, std::size_t master,
                                                       std::string_view slot, const dml::Rgb& color,
                                                       const PublishOptions& options) {
  return edit_master_theme(
      document, master,
      [&](std::string_view part, std::string_view payload) { return edit_theme_color(part, payload, slot, color); },
      options);
}

}  // namespace kavlo::engine
