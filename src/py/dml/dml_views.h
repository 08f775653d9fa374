// What the formatting views share: the suffixes that name them in
// stale-handle hints, reading the fill, line and effect list of an owner
// from the live document, the fill edit cycle (a transaction for shape and
// background fills, an in-place write for line fills), the in-place line and
// effect-list stores, the gradient stop registry, the fill-type errors and
// the conversions of getter results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "owners/state.h"
#include "py/dml/dml.h"

namespace kavlo::py::dmlview {

bool is_line_owner(FormatOwnerKind kind);
// ".fill", ".line.fill", ".background.fill", ".border_left.fill", ...
std::string_view fill_suffix(FormatOwnerKind kind);
// The fill suffix without its final ".fill".
std::string_view line_suffix(FormatOwnerKind kind);

// `check_handle` with the kind word and suffix, under no claim of its own.
Status check_view(const owners::PresentationState& state, const ElementHandle& handle, std::string_view word,
                  std::string_view suffix);
// The same under a shared claim on the presentation.
Status check_view_claimed(PyObject* presentation, const ElementHandle& handle, std::string_view word,
                          std::string_view suffix);

// The owner's fill in `state` (none: no fill element), without a handle
// check. IndexError "shape index out of range" for a shape that is gone.
Result<std::optional<dml::FillChoice>> resolve_owner_fill(const owners::PresentationState& state,
                                                          const ElementHandle& handle, FormatOwnerKind kind);
// The line of a line owner (none: no line).
Result<std::optional<dml::LineProperties>> line_owner(const owners::PresentationState& state,
                                                      const ElementHandle& handle, FormatOwnerKind kind);
// Shared claim, handle check ("fill" and the fill suffix), then the fill.
Result<std::optional<dml::FillChoice>> read_owner_fill(const FormatViewPayload& view);

// Makes `fill` the owner's fill; equal fills write nothing. Line owners are
// written in place; shape and background fills publish "FillFormat.fill".
// The caller holds the exclusive claim.
Status apply_owner_fill(PyObject* presentation, const ElementHandle& handle, FormatOwnerKind kind,
                        dml::FillChoice fill);
// Exclusive claim, `apply_owner_fill`, then the owner's gradient stop
// identities are dropped.
Status replace_owner_fill(const FormatViewPayload& view, dml::FillChoice fill);
// Replaces the line of a line owner in the live document, in place.
Status store_line_in_place(owners::PresentationState& state, const ElementHandle& handle, FormatOwnerKind kind,
                           dml::LineProperties line);
// A picture fill of `image` as its own transaction ("FillFormat.picture").
Status apply_picture_fill(const FormatViewPayload& view, std::string_view image);

// The gradient stop registry of the owner and kind: the stop identities in
// stop order, none when the owner has no entry.
std::optional<std::vector<std::uint64_t>> registered_stops(const owners::PresentationState& state,
                                                           std::uint64_t owner, FormatOwnerKind kind);
void store_registered_stops(owners::PresentationState& state, std::uint64_t owner, FormatOwnerKind kind,
                            const std::vector<std::uint64_t>& identities);
void drop_registered_stops(owners::PresentationState& state, const ElementHandle& handle, FormatOwnerKind kind);

// "_NoneFill", "_NoFill", "_SolidFill", "_GradFill", "_PattFill", "_BlipFill".
std::string_view fill_type_name(const std::optional<dml::FillChoice>& fill);
PendingError no_fore_color_error(const std::optional<dml::FillChoice>& fill);
PendingError no_pattern_error(const std::optional<dml::FillChoice>& fill);
PendingError not_gradient_error(const std::optional<dml::FillChoice>& fill);

// The member of `kavlo.enum.dml.{cls}` of that value.
PyResult to_py_dml_enum(const char* cls, std::int64_t value);
// The `kavlo` package's `Length` of `emu`.
PyResult to_py_length(std::int64_t emu);

// The effect list of the handle's shape or group (none when it has none).
Result<std::optional<dml::EffectList>> read_shape_effect_list(const owners::PresentationState& state,
                                                              const ElementHandle& handle);
// Replaces it in place.
Status write_shape_effect_list(owners::PresentationState& state, const ElementHandle& handle,
                               std::optional<dml::EffectList> effects);
// Black at 40 % opacity, 4 pt blur, 3 pt away at 45 degrees, aligned top left.
dml::OuterShadow default_outer_shadow();
// Sets the colour of the shape's own outer shadow (made when missing), in
// place; unmodelled colour children of the shadow are dropped.
Status set_shadow_color(owners::PresentationState& state, const ElementHandle& handle, dml::ColorChoice colour);

// The stop identities of the view's gradient in stop order, registered on
// first use (exclusive claim taken here).
Result<std::vector<std::uint64_t>> ensure_stop_identities(const FormatViewPayload& view);
// The current index of the stop `identity` of the view's gradient;
// ValueError "gradient stop is stale after deletion or fill replacement".
Result<std::size_t> resolve_stop_index(const FormatViewPayload& view, std::uint64_t identity);
PendingError stale_stop_error();

// New view objects, made by the files of their classes.
PyResult new_color_format(ColorFormatPayload payload);
PyResult new_gradient_stops(const FormatViewPayload& view);
PyResult new_fill_format(const FormatViewPayload& view, FormatOwnerKind kind);

// The text in double quotes with backslash escapes.
std::string quoted(std::string_view text);
// The shortest decimal that reads back to `value` ("2", "1.5", "NaN", "inf").
std::string shortest(double value);

}  // namespace kavlo::py::dmlview
