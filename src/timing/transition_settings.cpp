/*
 * Translates between a parsed slide transition and the type, direction and timing settings a
 * caller sees. Fixed tables pair enum values with setting names and element names by position, so
 * their order has to follow the enums. Reading maps the effect kind to a type, then compares the
 * element's attributes with the pairs of that type's directions. Writing goes the other way: it
 * checks the settings, turns them into an effect request and hands that to write_transition with
 * the current transition, or with a freshly read empty one.
 */
#include "timing/transition_settings.h"

#include <array>
#include <vector>

#include "pml/names.h"
#include "xml/element_cursor.h"

namespace kavlo::timing {

namespace {

// Indexed by TransitionType, so the order must equal the enum's. Unsupported comes after the eight
// entries and has no slot here.
constexpr std::array<std::string_view, 8> kTypeNames = {"fade", "push", "wipe", "split", "cover", "uncover", "cut", "zoom"};
// Parallel to kTypeNames by index; the two differ at index 5, where the setting "uncover" is
// written as the element "pull".
constexpr std::array<std::string_view, 8> kTypeElements = {"fade", "push", "wipe", "split", "cover", "pull", "cut", "zoom"};
// Indexed by TransitionDirection; reordering either side would rename directions silently.
constexpr std::array<std::string_view, 14> kDirectionNames = {
    "left", "up",  "right", "down",          "left-up",        "right-up",    "left-down",
    "right-down", "in", "out", "horizontal-in", "horizontal-out", "vertical-in", "vertical-out"};

using D = TransitionDirection;
// In these four lists the first entry also serves as the type's default when attributes are read
// back, so order matters beyond display.
constexpr std::array<D, 4> kSides = {D::Left, D::Up, D::Right, D::Down};
constexpr std::array<D, 8> kSidesAndCorners = {D::Left, D::Up, D::Right, D::Down, D::LeftUp, D::RightUp, D::LeftDown, D::RightDown};
// HorizontalOut leads here, unlike in the enum, which makes a missing orient read as "horz" and a
// missing dir as "out".
constexpr std::array<D, 4> kSplits = {D::HorizontalOut, D::HorizontalIn, D::VerticalOut, D::VerticalIn};
constexpr std::array<D, 2> kZooms = {D::Out, D::In};

// The attribute pairs of a direction: (orient, dir) where orient may be empty.
std::pair<std::string_view, std::string_view> direction_pairs(D d) {
  switch (d) {
    case D::Left: return {"", "l"};
    case D::Up: return {"", "u"};
    case D::Right: return {"", "r"};
    case D::Down: return {"", "d"};
    case D::LeftUp: return {"", "lu"};
    case D::RightUp: return {"", "ru"};
    case D::LeftDown: return {"", "ld"};
    case D::RightDown: return {"", "rd"};
    case D::In: return {"", "in"};
    case D::Out: return {"", "out"};
    case D::HorizontalIn: return {"horz", "in"};
    case D::HorizontalOut: return {"horz", "out"};
    case D::VerticalIn: return {"vert", "in"};
    case D::VerticalOut: return {"vert", "out"};
  }
  // Reached only by a value outside the enum; the switch returns for every enumerator.
  return {"", ""};
}

}  // namespace

std::string joined_names(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

std::span<const std::string_view> transition_type_names() { return kTypeNames; }
std::string_view transition_type_name(TransitionType type) {
  // Unsupported must be caught first: its value is 8, one past the last index of the table.
  return type == TransitionType::Unsupported ? "unsupported" : kTypeNames[static_cast<std::size_t>(type)];
}
std::optional<TransitionType> transition_type_named(std::string_view name) {
  // The index of the match is the enum value. "unsupported" is not in the table, so it yields
  // nothing and cannot be chosen by name.
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    if (kTypeNames[i] == name) return static_cast<TransitionType>(i);
  return std::nullopt;
}
std::span<const std::string_view> transition_direction_names() { return kDirectionNames; }
std::string_view transition_direction_name(TransitionDirection d) { return kDirectionNames[static_cast<std::size_t>(d)]; }
std::optional<TransitionDirection> transition_direction_named(std::string_view name) {
  for (std::size_t i = 0; i < kDirectionNames.size(); ++i)
    if (kDirectionNames[i] == name) return static_cast<TransitionDirection>(i);
  return std::nullopt;
}

std::span<const TransitionDirection> transition_type_directions(TransitionType type) {
  switch (type) {
    case TransitionType::Push:
    case TransitionType::Wipe: return kSides;
    case TransitionType::Split: return kSplits;
    case TransitionType::Cover:
    case TransitionType::Uncover: return kSidesAndCorners;
    case TransitionType::Zoom: return kZooms;
    // Fade, Cut and Unsupported get an empty span, which callers take to mean that no direction
    // applies. The other spans view constant arrays and stay valid for the whole run.
    default: return {};
  }
}

bool transition_type_takes(TransitionType type, TransitionDirection direction) {
  for (D d : transition_type_directions(type))
    if (d == direction) return true;
  return false;
}

TransitionSettings transition_settings_of(const TransitionModel* model) {
  TransitionSettings out;
  if (model == nullptr) return out;
  out.duration = model->duration;
  out.advance_after = model->advance_after;
  out.advance_on_click = model->advance_on_click;
  // Timing attributes can stand without an effect; type and direction then stay absent.
  if (!model->effect) return out;
  const TransitionEffect& effect = *model->effect;
  std::optional<TransitionType> type;
  switch (effect.kind) {
    case TransitionEffectKind::Cut: type = TransitionType::Cut; break;
    case TransitionEffectKind::Fade: type = TransitionType::Fade; break;
    case TransitionEffectKind::Wipe: type = TransitionType::Wipe; break;
    case TransitionEffectKind::Push: type = TransitionType::Push; break;
    case TransitionEffectKind::Zoom: type = TransitionType::Zoom; break;
    case TransitionEffectKind::Split: type = TransitionType::Split; break;
    case TransitionEffectKind::Cover: type = TransitionType::Cover; break;
    case TransitionEffectKind::Pull: type = TransitionType::Uncover; break;
    // These two kinds return at once because `type` stays empty for them and is dereferenced
    // below. The name is kept so that configure_transition can quote it when it refuses the type.
    case TransitionEffectKind::Morph: out.type = TransitionTypeSetting{TransitionType::Unsupported, "morph"}; return out;
    case TransitionEffectKind::Named: out.type = TransitionTypeSetting{TransitionType::Unsupported, effect.name}; return out;
  }
  out.type = TransitionTypeSetting{*type, {}};
  const auto directions = transition_type_directions(*type);
  if (directions.empty() || effect.attributes.empty()) return out;
  // The defaults are the pairs of the type's first direction; a direction is
  // the first whose pairs match the element's values, defaults filling in.
  const auto [default_orient, default_dir] = direction_pairs(directions.front());
  // The returned view points into the model's own attribute strings, so it must not outlive the
  // model.
  auto own = [&](std::string_view name) -> std::optional<std::string_view> {
    for (const auto& [n, v] : effect.attributes)
      if (n == name) return std::string_view(v);
    return std::nullopt;
  };
  // True for split alone, whose directions combine two attributes. For the other types an orient
  // attribute is ignored.
  const bool has_orient_default = !default_orient.empty();
  // With no direction attribute written, the direction is left absent rather than reported as the
  // default, even if the element has other attributes.
  if (!own("dir") && !(has_orient_default && own("orient"))) return out;
  const std::string_view dir = own("dir").value_or(default_dir);
  const std::string_view orient = own("orient").value_or(default_orient);
  for (D d : directions) {
    const auto [o, di] = direction_pairs(d);
    // For a split with just orient="vert", dir falls back to "out" and VerticalOut matches. A
    // value that matches no pair leaves the direction absent.
    if (di == dir && (!has_orient_default || o == orient)) {
      out.direction = d;
      break;
    }
  }
  return out;
}

// All refusals about type, direction and duration come before any text is built. The current model
// is not modified; the result is a new model.
std::expected<std::optional<TransitionModel>, std::string> configure_transition(const TransitionSettings& settings,
                                                                               const TransitionModel* current) {
  const std::optional<TransitionType> type = settings.type ? std::optional(settings.type->type) : std::nullopt;
  if (type == TransitionType::Unsupported)
    return std::unexpected("transition \"" + settings.type->unsupported_name + "\" cannot be authored, use one of " +
                           joined_names(kTypeNames));
  if (settings.direction) {
    const std::string type_name = type ? std::string(transition_type_name(*type)) : std::string("no effect");
    // Testing `type` first keeps the dereference valid; a direction without a type is refused as
    // "no effect takes no direction".
    if (!type || transition_type_directions(*type).empty()) return std::unexpected(type_name + " takes no direction");
    if (!transition_type_takes(*type, *settings.direction)) {
      std::vector<std::string_view> names;
      for (D d : transition_type_directions(*type)) names.push_back(transition_direction_name(d));
      const std::string listed = joined_names(names);
      return std::unexpected(type_name + " does not take direction " +
                             std::string(transition_direction_name(*settings.direction)) + ", use one of " + listed);
    }
  }
  EffectRequest request;
  if (!type) {
    if (settings.duration) return std::unexpected(std::string("a duration needs an effect, set a transition type first"));
    // Success with an empty value: nothing is left to store, so the slide gets no transition even
    // if `current` holds one. With an advance setting present, the code goes on and request.name
    // stays empty, which asks for no effect element.
    if (!settings.advance_on_click && !settings.advance_after) return std::optional<TransitionModel>();
  } else {
    request.name = std::string(kTypeElements[static_cast<std::size_t>(*type)]);
    if (settings.direction) {
      // VerticalIn gives orient="vert" and dir="in"; Left gives just dir="l". Without a direction
      // the request carries no attributes.
      const auto [orient, dir] = direction_pairs(*settings.direction);
      if (!orient.empty()) request.attributes.emplace_back("orient", std::string(orient));
      request.attributes.emplace_back("dir", std::string(dir));
    }
  }
  // Declared outside the branch because `current` may point to it until write_transition has run.
  TransitionModel fresh;
  if (current == nullptr) {
    // write_transition edits existing source text, so a slide without a transition starts from an
    // empty element. It declares the p prefix itself, since the frames passed with it are empty.
    const std::string text = "<p:transition xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\"/>";
    auto read = read_transition(text, text, xml::NamespaceFrame{}, xml::NamespaceFrame{});
    if (!read) return std::unexpected(read.error().message());
    fresh = std::move(*read);
    current = &fresh;
  }
  // An absent timing setting is passed on as absent, which removes that attribute instead of
  // keeping the old value.
  auto written = write_transition(*current, request, settings.duration, settings.advance_on_click, settings.advance_after);
  if (!written) return std::unexpected(written.error().message());
  return std::optional<TransitionModel>(std::move(*written));
}

}  // namespace kavlo::timing
