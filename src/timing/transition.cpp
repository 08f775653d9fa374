/*
 * Turns a p:transition element, bare or inside an mc:AlternateContent wrapper, into a model, and
 * edits one by splicing its retained source text. Reading first picks a wrapper branch, then reads
 * the transition found there, whose effect may sit in a nested wrapper resolved the same way.
 * Writing locates the same transition through the same selection code, patches attributes in its
 * start tag, replaces or inserts the effect, and puts the result back at its old byte range. The
 * edited text is then read again to produce the returned model, so the fields and the source
 * agree. Views and offsets passed between these steps refer to the wrapper text they were taken
 * from, which must stay alive and unchanged meanwhile.
 */
#include "timing/transition.h"

#include <array>

#include "base/propagate.h"
#include "base/utf8.h"
#include "pml/names.h"
#include "timing/read_support.h"
#include "xml/writer.h"

namespace kavlo::timing {

namespace {

bool in_namespace(const xml::CursorElement& e, std::string_view uri) { return e.in(uri); }

// A choice can be selected only on the strength of these three namespaces. Adding one here changes
// which branch is both read and edited.
bool understood(std::string_view uri) {
  return uri == pml::kPresentationMlNamespace || uri == pml::kP14Namespace || uri == pml::kPowerPoint2015Namespace;
}

// Whether an mc:Choice is selected: every prefix its Requires names is
// bound, in force at it, to a namespace this reader understands.
TimingResult<bool> select_compatibility_choice(const xml::CursorElement& choice) {
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(choice.tag));
  const auto requires_ = lookup_attribute(attributes, "Requires");
  // A choice without Requires is passed over, not reported as an error.
  if (!requires_) return false;
  std::vector<std::string> prefixes;
  std::string current;
  const std::string_view text = *requires_;
  // Text that fails validation makes the choice unselected. The check comes before the loop
  // because the loop decodes character by character.
  if (base::validate_utf8(text)) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    const char32_t c = base::decode_utf8_at(text, at);
    if (base::is_unicode_whitespace(c)) {
      if (!current.empty()) prefixes.push_back(std::move(current));
      current.clear();
    } else {
      // Decoding moves at past the character, so from to at spans all its bytes, including a
      // multi-byte one. The value "p14 p15" yields the two prefixes p14 and p15.
      current.append(text.substr(from, at - from));
    }
  }
  if (!current.empty()) prefixes.push_back(std::move(current));
  // With no prefixes the loop below would reject nothing and the choice would pass, so a Requires
  // of whitespace alone is turned down here.
  if (prefixes.empty()) return false;
  for (const std::string& prefix : prefixes) {
    const auto uri = choice.scope.lookup(prefix);
    if (!uri || !understood(*uri)) return false;
  }
  return true;
}

// The selected branch of a wrapper: the first selected mc:Choice, else the
// first mc:Fallback with content. `strict` is the transition form: the
// wrapper must be mc:AlternateContent and may not end early.
struct Branch {
  // A view into the wrapper's text; offset_in later relies on that to compute positions.
  std::string_view text;  // the branch element
  xml::NamespaceFrame frame;  // the wrapper's frame
};

// Returns an empty optional, not an error, when nothing is selected. Children are taken in order,
// and the first selected Choice returns at once, so whatever follows it in the wrapper is not
// examined.
TimingResult<std::optional<Branch>> select_branch(std::string_view wrapper, const xml::NamespaceFrame& frame,
                                                  bool strict) {
  ElementText element(wrapper, frame);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("mc:AlternateContent"));
  if (strict && !(root->local == "AlternateContent" && in_namespace(*root, pml::kMarkupCompatibilityNamespace)))
    return std::unexpected(TimingError::unexpected_element(base::utf8_lossy(root->tag.name)));
  if (root->is_empty()) return std::optional<Branch>();
  std::optional<Branch> fallback;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_namespace(*child, pml::kMarkupCompatibilityNamespace)) continue;
    if (child->local == "Fallback") {
      // An empty Fallback does not use up the slot, so a later one with content can still be
      // taken.
      if (child->is_empty() || fallback) continue;
      KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
      // Only remembered for now, since a Choice further on may still be selected and takes
      // precedence.
      fallback = Branch{text, element.root_scope()};
    } else if (child->local == "Choice") {
      KAVLO_TRY_ASSIGN(const bool selected, select_compatibility_choice(*child));
      if (!selected) continue;
      // A selected Choice with no content means that there is no branch; the search does not go on
      // to a Fallback.
      if (child->is_empty()) return std::optional<Branch>();
      KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
      return std::optional<Branch>(Branch{text, element.root_scope()});
    }
  }
  // Reached only if no Choice was selected. When the wrapper is cut off, the loose form gives no
  // branch even if a Fallback was already found.
  if (element.ended()) {
    if (strict) return std::unexpected(TimingError::missing_element("closing mc:AlternateContent"));
    return std::optional<Branch>();
  }
  return fallback;
}

// Matching is exact and case-sensitive. Anything outside the table becomes Named, and
// presentation_effect then keeps the element's own name.
TransitionEffectKind classify_transition_effect(std::string_view local) {
  static constexpr std::array<std::pair<std::string_view, TransitionEffectKind>, 8> kinds = {{
      {"cut", TransitionEffectKind::Cut},
      {"fade", TransitionEffectKind::Fade},
      {"wipe", TransitionEffectKind::Wipe},
      {"push", TransitionEffectKind::Push},
      {"zoom", TransitionEffectKind::Zoom},
      {"split", TransitionEffectKind::Split},
      {"cover", TransitionEffectKind::Cover},
      {"pull", TransitionEffectKind::Pull},
  }};
  for (const auto& [name, kind] : kinds)
    if (name == local) return kind;
  return TransitionEffectKind::Named;
}

// Needs only the start tag. Attributes keep their order, and namespace declarations are left out
// because they are not settings of the effect.
TimingResult<TransitionEffect> presentation_effect(const xml::CursorElement& e) {
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(e.tag));
  TransitionEffect effect;
  effect.kind = classify_transition_effect(e.local);
  if (effect.kind == TransitionEffectKind::Named) effect.name = base::utf8_lossy(e.local);
  for (const auto& [name, value] : attributes)
    if (!xml::is_namespace_declaration(name)) effect.attributes.emplace_back(name, value);
  return effect;
}

// Of the attributes, only option is carried into the model; the others survive only in the
// retained source.
TimingResult<TransitionEffect> morph_effect(const xml::CursorElement& e) {
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(e.tag));
  TransitionEffect effect;
  effect.kind = TransitionEffectKind::Morph;
  if (auto option = lookup_attribute(attributes, "option")) effect.option = std::string(*option);
  return effect;
}

// The effect element of a selected branch, with its place in the wrapper.
TimingResult<std::optional<LocatedElement>> find_branch_effect(std::string_view wrapper, const Branch& branch,
                                                               std::optional<TransitionEffect>* effect) {
  ElementText element(branch.text, branch.frame);
  // The name given to root() is not matched against the tag: a Fallback branch passes through here
  // as well.
  KAVLO_TRY(element.root("mc:Choice"));
  std::optional<LocatedElement> found;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    std::optional<TransitionEffect> read;
    if (in_presentation_ml(*child)) {
      KAVLO_TRY_ASSIGN(read, presentation_effect(*child));
    } else if (child->local == "morph" && in_namespace(*child, pml::kPowerPoint2015Namespace)) {
      KAVLO_TRY_ASSIGN(read, morph_effect(*child));
    } else {
      continue;
    }
    // The result has room for one position, so a second effect in the branch is an error rather
    // than a silent replacement of the first.
    if (found) return std::unexpected(TimingError::invalid_value("duplicate p:effect in selected compatibility branch"));
    KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
    // Positions are relative to the wrapper, not to the branch, so callers can splice directly. An
    // effect of 12 bytes that begins 40 bytes into the wrapper gives start 40 and end 52, end
    // being one past its last byte.
    const std::size_t start = offset_in(wrapper, text);
    found = LocatedElement{text, element.root_scope(), start, start + text.size()};
    // The pointer is null when the caller wants only the position, as locate_selected_effect does.
    if (effect) *effect = std::move(read);
  }
  return found;
}

// An empty result means that no branch was selected or that the branch holds no effect. Neither is
// an error.
TimingResult<std::optional<TransitionEffect>> read_effect_choice(std::string_view wrapper, const xml::NamespaceFrame& frame) {
  KAVLO_TRY_ASSIGN(const std::optional<Branch> branch, select_branch(wrapper, frame, false));
  if (!branch) return std::optional<TransitionEffect>();
  std::optional<TransitionEffect> effect;
  KAVLO_TRY(find_branch_effect(wrapper, *branch, &effect));
  return effect;
}

// The class of a child of p:transition.
struct TransitionChild {
  enum class Kind : std::uint8_t { Effect, Wrapper, SoundAction, ExtensionList, Ignored };
  Kind kind = Kind::Ignored;
  std::optional<TransitionEffect> effect;  // Effect; Wrapper when its branch holds one
};

// Only the wrapper case reads beyond the start tag and so advances element. The other cases use
// child alone, which write_transition_effect depends on when it passes a probe.
TimingResult<TransitionChild> read_transition_effect(ElementText& element, const xml::CursorElement& child) {
  TransitionChild out;
  if (in_presentation_ml(child)) {
    if (child.local == "sndAc") {
      out.kind = TransitionChild::Kind::SoundAction;
    } else if (child.local == "extLst") {
      out.kind = TransitionChild::Kind::ExtensionList;
    } else {
      out.kind = TransitionChild::Kind::Effect;
      KAVLO_TRY_ASSIGN(out.effect, presentation_effect(child));
    }
  } else if (child.local == "morph" && in_namespace(child, pml::kPowerPoint2015Namespace)) {
    out.kind = TransitionChild::Kind::Effect;
    KAVLO_TRY_ASSIGN(out.effect, morph_effect(child));
  } else if (child.local == "AlternateContent" && in_namespace(child, pml::kMarkupCompatibilityNamespace)) {
    out.kind = TransitionChild::Kind::Wrapper;
    if (!child.is_empty()) {
      KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
      KAVLO_TRY_ASSIGN(out.effect, read_effect_choice(text, element.root_scope()));
    }
  }
  return out;
}

// Enforces the order effect, sndAc, extLst, with each at most once. Positions run from 1 to 3, so
// seen[0] stays unused and last = 0 means that nothing is stored yet. An extLst followed by sndAc
// fails because 2 is less than 3.
struct ChildSlots {
  unsigned last = 0;
  std::array<bool, 4> seen{};
  TimingResult<void> store(const TransitionChild& child) {
    if (child.kind == TransitionChild::Kind::Ignored) return {};
    // A wrapper shares this position with a plain effect, even when its branch yields none, so the
    // two cannot stand side by side.
    unsigned position = 1;
    std::string_view name = "transition effect";
    if (child.kind == TransitionChild::Kind::SoundAction) position = 2, name = "sndAc";
    if (child.kind == TransitionChild::Kind::ExtensionList) position = 3, name = "extLst";
    // Tested before the order, so effect, sndAc, effect is reported as a duplicate.
    if (seen[position]) return std::unexpected(duplicate_error(name));
    if (position < last) return std::unexpected(out_of_order_error(name));
    seen[position] = true;
    last = position;
    return {};
  }
};

// An unknown speed is kept as its text instead of failing the read. Only an absent attribute gives
// no speed.
std::optional<TransitionSpeed> parse_transition_speed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (*text == "slow") return TransitionSpeed{TransitionSpeedKind::Slow};
  if (*text == "med") return TransitionSpeed{TransitionSpeedKind::Med};
  if (*text == "fast") return TransitionSpeed{TransitionSpeedKind::Fast};
  return TransitionSpeed{std::string(*text)};
}

// The first prefixed attribute named dur whose prefix is bound to the
// PowerPoint 2010 namespace.
std::optional<std::pair<std::string_view, std::string_view>> find_p14_duration_attribute(
    const xml::AttributeList& attributes, const xml::NamespaceFrame& frame) {
  for (const auto& [name, value] : attributes) {
    const std::size_t colon = name.rfind(':');
    // An unprefixed dur is passed over, since an attribute without a prefix belongs to no
    // namespace.
    if (colon == std::string::npos || std::string_view(name).substr(colon + 1) != "dur") continue;
    const auto uri = xml::resolve_prefix(frame, name);
    // Both views point into the attribute list, so the list has to outlive the returned pair.
    if (uri && *uri == pml::kP14Namespace) return std::pair<std::string_view, std::string_view>(name, value);
  }
  return std::nullopt;
}

}  // namespace

// Here text is the p:transition element and parent the frame to read it in, while source and
// capture are what the model retains. For a bare transition the two pairs are the same; for a
// wrapped one, source is the whole wrapper and capture the frame outside it.
TimingResult<TransitionModel> read_transition(std::string_view text, std::string_view source,
                                              const xml::NamespaceFrame& parent, const xml::NamespaceFrame& capture) {
  ElementText element(text, parent);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("p:transition"));
  KAVLO_TRY(expect_presentation_element(*root, "transition"));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(root->tag));
  TransitionModel model;
  model.speed = parse_transition_speed(lookup_attribute(attributes, "spd"));
  // Looked up in the element's own scope rather than in parent, because the prefix may be declared
  // on p:transition itself, as write_transition does when it adds one.
  const auto duration = find_p14_duration_attribute(attributes, root->scope);
  KAVLO_TRY_ASSIGN(model.duration,
                   parse_optional_u64_attribute(duration ? std::optional(duration->second) : std::nullopt, "dur"));
  KAVLO_TRY_ASSIGN(model.advance_on_click,
                   parse_optional_bool_attribute(lookup_attribute(attributes, "advClick"), "advClick"));
  KAVLO_TRY_ASSIGN(model.advance_after, parse_optional_u64_attribute(lookup_attribute(attributes, "advTm"), "advTm"));
  if (!root->is_empty()) {
    ChildSlots slots;
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
      if (child == nullptr) break;
      KAVLO_TRY_ASSIGN(TransitionChild read, read_transition_effect(element, *child));
      // Order and uniqueness are checked before the effect is taken, so model.effect is set at
      // most once.
      KAVLO_TRY(slots.store(read));
      if (read.effect) model.effect = std::move(read.effect);
    }
    // A self-closed element has no closing tag to look for, so this check belongs inside the
    // non-empty case.
    if (element.ended()) return std::unexpected(TimingError::missing_element("closing p:transition"));
  }
  model.source = std::string(source);
  model.namespaces = pml::capture_namespace_scope(capture);
  return model;
}

// Uses the strict selection: another root element or a wrapper that ends early is an error. An
// empty result means that the wrapper is well formed as far as read but selects no p:transition.
TimingResult<std::optional<LocatedElement>> locate_selected_transition(std::string_view wrapper,
                                                                       const xml::NamespaceFrame& frame) {
  KAVLO_TRY_ASSIGN(const std::optional<Branch> branch, select_branch(wrapper, frame, true));
  if (!branch) return std::optional<LocatedElement>();
  ElementText element(branch->text, branch->frame);
  KAVLO_TRY(element.root("mc:Choice"));
  std::optional<LocatedElement> found;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child) || child->local != "transition") continue;
    // Two transitions in the chosen branch are refused, as it would be unclear which one to read
    // or edit.
    if (found)
      return std::unexpected(TimingError::invalid_value("duplicate p:transition in selected compatibility branch"));
    KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
    const std::size_t start = offset_in(wrapper, text);
    found = LocatedElement{text, element.root_scope(), start, start + text.size()};
  }
  return found;
}

// Gives only the position of the effect, relative to this wrapper. Selection is the loose form
// that read_effect_choice also uses, so the effect edited is the one that was read.
TimingResult<std::optional<LocatedElement>> locate_selected_effect(std::string_view wrapper,
                                                                   const xml::NamespaceFrame& frame) {
  KAVLO_TRY_ASSIGN(const std::optional<Branch> branch, select_branch(wrapper, frame, false));
  if (!branch) return std::optional<LocatedElement>();
  return find_branch_effect(wrapper, *branch, nullptr);
}

TimingResult<std::optional<TransitionModel>> read_transition_choice(std::string_view wrapper,
                                                                    const xml::NamespaceFrame& frame) {
  KAVLO_TRY_ASSIGN(const std::optional<LocatedElement> located, locate_selected_transition(wrapper, frame));
  if (!located) return std::optional<TransitionModel>();
  // The whole wrapper is passed as source, so the branches that were not selected stay in the
  // model and survive a later write.
  KAVLO_TRY_ASSIGN(TransitionModel model, read_transition(located->text, wrapper, located->frame, frame));
  return std::optional<TransitionModel>(std::move(model));
}

namespace {

TimingResult<bool> is_alternate_content_root(std::string_view text, const xml::NamespaceFrame& frame) {
  ElementText element(text, frame);
  auto root = element.root("element");
  if (!root) {
    // Text without any element counts as not wrapped, which leaves it to the caller to go on and
    // treat it as a bare transition. Other failures are passed on.
    if (std::holds_alternative<xml::PartXmlError::MissingElement>(root.error().error.value)) return false;
    return std::unexpected(std::move(root.error()));
  }
  return (*root)->local == "AlternateContent" && in_namespace(**root, pml::kMarkupCompatibilityNamespace);
}

}  // namespace

// A wrapper that selects no transition is an error here, whereas read_transition_choice reports it
// as an empty result.
TimingResult<TransitionModel> read_slide_transition(const pml::SlideTransition& kept, const xml::NamespaceFrame& scope) {
  KAVLO_TRY_ASSIGN(const bool wrapped, is_alternate_content_root(kept.source, scope));
  if (!wrapped) return read_transition(kept.source, kept.source, scope, scope);
  KAVLO_TRY_ASSIGN(std::optional<TransitionModel> model, read_transition_choice(kept.source, scope));
  if (!model) return std::unexpected(TimingError::missing_element("p:transition in mc:AlternateContent"));
  return std::move(*model);
}

// --- Writing

namespace {

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An attribute value as the XML writer escapes one: both quotes are
// references, so the value stands between either.
std::string escape_attribute_value(std::string_view value) {
  std::string out;
  xml::append_attribute_escaped(out, value);
  return out;
}

// Where the start tag of the first element of `text` ends.
TimingResult<std::pair<std::size_t, xml::Event>> first_tag(std::string_view text, std::string_view missing) {
  xml::Reader reader(text);
  // The cursor gets no outer bindings, so callers use the result only for the tag's raw name,
  // kind, attributes and extent.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  if (root == nullptr) return std::unexpected(TimingError::missing_element(std::string(missing)));
  return std::pair<std::size_t, xml::Event>(root->tag.end, root->tag);
}

// Finds the tag afresh on each call, because an earlier patch may have changed its length. A
// missing value removes the attribute.
TimingResult<std::string> patch_first_tag(std::string_view text, std::string_view name,
                                          std::optional<std::string_view> value, std::string_view missing) {
  KAVLO_TRY_ASSIGN(const auto tag, first_tag(text, missing));
  return patch_start_tag_attribute(text, tag.first, name, value);
}

// The same eight names that classify_transition_effect knows; an effect read as Named cannot be
// authored.
constexpr std::array<std::string_view, 8> kAuthoredEffects = {"cut", "fade", "push", "wipe",
                                                             "pull", "zoom", "split", "cover"};

TimingResult<std::string> build_transition_effect_element(const EffectRequest& request) {
  // No name means no effect. The empty string then removes the old element when spliced in, or
  // adds nothing.
  if (!request.name) return std::string();
  if (std::find(kAuthoredEffects.begin(), kAuthoredEffects.end(), *request.name) == kAuthoredEffects.end())
    return std::unexpected(TimingError::invalid_value("unsupported authored transition"));
  // The element declares p itself, so it is valid at any place in the text, whatever prefix the
  // surrounding elements use for that namespace.
  std::string out = "<p:" + *request.name + " xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\"";
  for (const auto& [name, value] : request.attributes) out += " " + name + "=\"" + escape_attribute_value(value) + "\"";
  out += "/>";
  return out;
}

// If the request lists a name twice, the first value wins. The view refers to the request's own
// string.
std::optional<std::string_view> first_pair(const EffectRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.attributes)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

// If the element already has the requested name, only dir and orient are patched and its other
// attributes, children and prefix stay. Changing the name builds a new element, which is allowed
// only where nothing else would be lost. A self-closed wipe with only dir can become push; one
// with a further attribute cannot.
TimingResult<std::string> write_transition_direction(std::string_view text, const EffectRequest& request) {
  if (!request.name) return std::string();
  KAVLO_TRY_ASSIGN(const auto tag, first_tag(text, "transition effect"));
  const xml::Event& ev = tag.second;
  if (xml::local_name_after_last_colon(ev.name) != *request.name) {
    const TimingError payload =
        TimingError::invalid_value("transition type change cannot discard retained effect payload");
    // An element with a separate closing tag may have content, so it is refused without looking
    // inside.
    if (ev.kind == xml::EventKind::StartTag) return std::unexpected(payload);
    KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(ev));
    for (const auto& [name, value] : attributes)
      if (name != "dir" && name != "orient" && !name.starts_with("xmlns")) return std::unexpected(payload);
    return build_transition_effect_element(request);
  }
  // A direction that the request leaves out is removed from the element, not kept.
  KAVLO_TRY_ASSIGN(std::string out, patch_first_tag(text, "dir", first_pair(request, "dir"), "transition effect"));
  KAVLO_TRY_ASSIGN(out, patch_first_tag(out, "orient", first_pair(request, "orient"), "transition effect"));
  return out;
}

TimingError unselected_choice_error() {
  return TimingError::invalid_value("cannot edit an unselected transition choice");
}

// Replaces the existing effect, or inserts one if there is none. It handles the first effect or
// wrapper it meets and returns, copying everything after it unchanged.
TimingResult<std::string> write_transition_effect(std::string_view input, const xml::NamespaceFrame& frame,
                                                  const EffectRequest& request) {
  std::string text(input);
  {
    KAVLO_TRY_ASSIGN(const auto tag, first_tag(text, "transition"));
    // A self-closed transition is opened up first, so that it has an inside and a closing tag to
    // insert before.
    if (tag.second.kind == xml::EventKind::EmptyTag) {
      // The tag's end lies just past its two final characters. A self-closed p:transition without
      // attributes is 15 bytes long, so close is 13, right after the name.
      const std::size_t close = tag.second.end - 2;  // its "/>"
      text = text.substr(0, close) + "></" + std::string(tag.second.name) + ">" + text.substr(tag.second.end);
    }
  }
  ElementText element(text, frame);
  KAVLO_TRY(element.root("transition"));
  std::optional<std::size_t> insert_at;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    const std::size_t start = child->tag.start;
    const bool wrapper = child->local == "AlternateContent" && in_namespace(*child, pml::kMarkupCompatibilityNamespace);
    const bool empty = child->is_empty();
    const std::string_view tag_text = std::string_view(text).substr(start, child->tag.end - start);
    // The probe covers only the start tag. Classifying through it leaves element where it is,
    // ready to give the child's full text below.
    ElementText probe(tag_text, element.root_scope());
    TransitionChild kind;
    // A wrapper must not go through read_transition_effect here: that would ask the probe for the
    // wrapper's content, which the probe does not hold.
    if (!wrapper) {
      KAVLO_TRY_ASSIGN(kind, read_transition_effect(probe, *child));
    } else {
      kind.kind = TransitionChild::Kind::Wrapper;
    }
    if (kind.kind == TransitionChild::Kind::Ignored) continue;
    if (kind.kind == TransitionChild::Kind::SoundAction || kind.kind == TransitionChild::Kind::ExtensionList) {
      // Marks the first sndAc or extLst, since an effect has to stand before both to pass
      // ChildSlots when the result is read again.
      if (!insert_at) insert_at = start;
      continue;
    }
    // For a self-closed child the tag is the whole element; otherwise the full text replaces it.
    std::string_view child_text = tag_text;
    if (!empty) {
      KAVLO_TRY_ASSIGN(child_text, element.child_text());
    }
    const std::size_t end = start + child_text.size();
    std::string replaced;
    if (wrapper) {
      // A wrapper already occupies the effect's place, so if it offers no selected effect to edit,
      // the write fails instead of adding a second effect beside it.
      if (empty) return std::unexpected(unselected_choice_error());
      KAVLO_TRY_ASSIGN(const std::optional<LocatedElement> located, locate_selected_effect(child_text, element.root_scope()));
      if (!located) return std::unexpected(unselected_choice_error());
      KAVLO_TRY_ASSIGN(const std::string edited, write_transition_direction(located->text, request));
      // The located offsets count from the start of child_text, so the splice is done there before
      // the wrapper goes back into text.
      replaced = std::string(child_text.substr(0, located->start)) + edited + std::string(child_text.substr(located->end));
    } else {
      KAVLO_TRY_ASSIGN(replaced, write_transition_direction(child_text, request));
    }
    return text.substr(0, start) + replaced + text.substr(end);
  }
  // Checked before closing_start(), which is needed below as an insertion point and presupposes
  // that a closing tag was reached.
  if (element.ended()) return std::unexpected(TimingError::missing_element("closing transition"));
  KAVLO_TRY_ASSIGN(const std::string added, build_transition_effect_element(request));
  const std::size_t at = insert_at ? *insert_at : element.closing_start();
  return text.substr(0, at) + added + text.substr(at);
}

}  // namespace

// Sets, adds or removes one attribute and leaves every other byte as it was. The text must begin
// with the tag's opening bracket, and tag_end must lie just past its closing one. Names are
// compared as written, prefix included, so dur does not match p14:dur.
TimingResult<std::string> patch_start_tag_attribute(std::string_view text, std::size_t tag_end, std::string_view name,
                                                    std::optional<std::string_view> value) {
  const TimingError malformed = TimingError::invalid_value("malformed start-tag attribute");
  std::size_t at = 1;
  while (at < tag_end && !is_tag_space(text[at]) && text[at] != '/' && text[at] != '>') ++at;
  if (at >= tag_end) {
    // Removing an attribute from a tag that has no room for any is already done; only setting one
    // is an error.
    if (value) return std::unexpected(TimingError::invalid_value("missing start-tag terminator"));
    return std::string(text);
  }
  std::size_t insert = tag_end;
  for (;;) {
    while (at < tag_end && is_tag_space(text[at])) ++at;
    if (at >= tag_end) break;
    if (text[at] == '/' || text[at] == '>') {
      // A new attribute goes directly before the slash or bracket that ends the tag, after any
      // trailing whitespace.
      insert = at;
      break;
    }
    const std::size_t name_start = at;
    while (at < tag_end && !is_tag_space(text[at]) && text[at] != '/' && text[at] != '=' && text[at] != '>') ++at;
    if (at >= tag_end) return std::unexpected(malformed);
    const std::string_view found = text.substr(name_start, at - name_start);
    while (at < tag_end && is_tag_space(text[at])) ++at;
    if (at >= tag_end || text[at] != '=') return std::unexpected(malformed);
    ++at;
    while (at < tag_end && is_tag_space(text[at])) ++at;
    if (at >= tag_end || (text[at] != '"' && text[at] != '\''))
      return std::unexpected(TimingError::invalid_value("unquoted start-tag attribute"));
    const char quote = text[at];
    const std::size_t value_start = at + 1;
    // The search stops at tag_end, so a missing closing quote cannot pair up with one later in the
    // document. Inside the quotes, a slash or bracket is skipped as part of the value.
    const std::size_t close = text.substr(0, tag_end).find(quote, value_start);
    if (close == std::string_view::npos)
      return std::unexpected(TimingError::invalid_value("unterminated start-tag attribute"));
    if (found == name) {
      // Only the characters between the quotes are exchanged; the original quotes and spacing
      // remain.
      if (value)
        return std::string(text.substr(0, value_start)) + escape_attribute_value(*value) +
               std::string(text.substr(close));
      // Cuts from the name through the closing quote. The whitespace before the name stays, which
      // does no harm inside a tag.
      return std::string(text.substr(0, name_start)) + std::string(text.substr(close + 1));
    }
    at = close + 1;
  }
  if (!value) return std::string(text);
  return std::string(text.substr(0, insert)) + " " + std::string(name) + "=\"" + escape_attribute_value(*value) +
         "\"" + std::string(text.substr(insert));
}

// Each missing argument removes its attribute, and a request without a name removes the effect;
// none of them means "leave as it is". Callers that want to keep a value must pass it again. The
// speed is not an argument and stays as the source has it.
TimingResult<TransitionModel> write_transition(const TransitionModel& model, const EffectRequest& request,
                                               std::optional<std::uint64_t> duration,
                                               std::optional<bool> advance_on_click,
                                               std::optional<std::uint64_t> advance_after) {
  const xml::NamespaceFrame frame = xml::build_namespace_map(model.namespaces);
  KAVLO_TRY_ASSIGN(const bool wrapped, is_alternate_content_root(model.source, frame));
  std::string_view target = model.source;
  xml::NamespaceFrame around = frame;
  // The byte range of the transition in model.source. It remains valid to the end because the
  // edits are made on a copy.
  std::size_t range_start = 0, range_end = model.source.size();
  if (wrapped) {
    KAVLO_TRY_ASSIGN(const std::optional<LocatedElement> located, locate_selected_transition(model.source, frame));
    if (!located) return std::unexpected(TimingError::missing_element("selected transition"));
    target = located->text;
    around = located->frame;
    range_start = located->start;
    range_end = located->end;
  }
  ElementText element(target, around);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("transition"));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(root->tag));
  const xml::NamespaceFrame element_frame = root->scope;
  std::string text(target);
  std::string duration_name;
  if (const auto existing = find_p14_duration_attribute(attributes, element_frame)) {
    // Reusing the existing qualified name makes the patch below replace or remove that very
    // attribute instead of adding a second duration.
    duration_name = std::string(existing->first);
  } else {
    const std::string decoded = base::utf8_lossy(target);
    std::string prefix;
    // Takes the first number whose prefix is neither written anywhere in the transition nor bound
    // around it. If fx208dur0 is taken, fx208dur1 is tried next. This keeps the new declaration
    // from changing the meaning of a prefix already in use.
    for (unsigned n = 0;; ++n) {
      prefix = "fx208dur" + std::to_string(n);
      if (decoded.find(prefix + ":") != std::string::npos) continue;
      if (element_frame.lookup(prefix)) continue;
      break;
    }
    // Without a duration no declaration is added, and the removal below then finds no such
    // attribute and changes nothing.
    if (duration) {
      KAVLO_TRY_ASSIGN(text, patch_first_tag(text, "xmlns:" + prefix, pml::kP14Namespace, "transition"));
    }
    duration_name = prefix + ":dur";
  }
  // These strings have names because the patch calls take views of them.
  const std::string duration_text = duration ? std::to_string(*duration) : std::string();
  const std::string after_text = advance_after ? std::to_string(*advance_after) : std::string();
  KAVLO_TRY_ASSIGN(text, patch_first_tag(text, duration_name,
                                         duration ? std::optional<std::string_view>(duration_text) : std::nullopt,
                                         "transition"));
  KAVLO_TRY_ASSIGN(text, patch_first_tag(text, "advClick",
                                         advance_on_click ? std::optional<std::string_view>(*advance_on_click ? "1" : "0")
                                                          : std::nullopt,
                                         "transition"));
  KAVLO_TRY_ASSIGN(text, patch_first_tag(text, "advTm",
                                         advance_after ? std::optional<std::string_view>(after_text) : std::nullopt,
                                         "transition"));
  KAVLO_TRY_ASSIGN(text, write_transition_effect(text, around, request));
  std::string source = wrapped ? model.source.substr(0, range_start) + text + model.source.substr(range_end) : text;
  if (wrapped) {
    // Reading the result back checks the edit and fills the model by the same rules as any other
    // read. It uses the outer frame, as the source is again the whole wrapper.
    KAVLO_TRY_ASSIGN(std::optional<TransitionModel> reread, read_transition_choice(source, frame));
    if (!reread) return std::unexpected(TimingError::missing_element("p:transition in mc:AlternateContent"));
    return std::move(*reread);
  }
  return read_transition(source, source, frame, frame);
}

}  // namespace kavlo::timing
