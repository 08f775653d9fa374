/*
 * Turns a slide's kept transition text into a model, derives a new model from the requested
 * settings and the current one, and stores the new model's source text back on the slide. Both
 * setters follow the same order: read, configure, compare, then write to a staged copy that is
 * published. The caller's document is not touched before publishing, so a refusal along the way
 * leaves it unchanged.
 */
#include "engine/transitions/slide_transitions.h"

#include <string>

#include "base/propagate.h"
#include "engine/document/publish.h"
#include "timing/slide_scope.h"
#include "timing/transition.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kTransitionLabel = "set a slide transition";

// Every refusal made here carries the same label, including the index check of the plain read.
KavloError refused(std::string message) { return KavloError::InvalidSlideMutation{std::string(kTransitionLabel), std::move(message)}; }

// The slide's transition read from its kept text; a text that does not
// read is the XML error's display text.
std::expected<std::optional<timing::TransitionModel>, std::string> read_model(const pml::SlidePart& slide) {
  // A slide without a transition is a valid result, an empty optional inside a success, and not an
  // error.
  if (!slide.slide_transition) return std::optional<timing::TransitionModel>();
  auto model = timing::read_slide_transition(*slide.slide_transition, timing::slide_family_scope(slide));
  if (!model) return std::unexpected(model.error().message());
  return std::optional<timing::TransitionModel>(std::move(*model));
}

// As read for an edit: a transition that does not read refuses the edit.
std::expected<std::optional<timing::TransitionModel>, KavloError> model_of(const pml::SlidePart& slide) {
  auto model = read_model(slide);
  if (!model) return std::unexpected(refused(std::move(model.error())));
  return std::move(*model);
}

// Whether the slide's transition becomes another one.
bool differs(const std::optional<timing::TransitionModel>& before, const std::optional<timing::TransitionModel>& after) {
  if (before.has_value() != after.has_value()) return true;
  // Reached only when both are present or both absent. Two absent transitions make `before` false,
  // so nothing is dereferenced and the answer is false.
  return before && !(*before == *after);
}

// The reverse of read_model: only the model's source text is stored, so a change must already be
// in `source` to survive. An empty box leaves the slide without a transition.
base::Box<pml::SlideTransition> kept(const std::optional<timing::TransitionModel>& model) {
  if (!model) return {};
  return pml::SlideTransition{model->source};
}

}  // namespace

std::expected<std::optional<timing::TransitionModel>, KavloError> slide_transition_model(const Presentation& document,
                                                                                         std::size_t slide_index) {
  if (slide_index >= document.slides.size()) return std::unexpected(refused("slide index out of range"));
  // Reading edits nothing: a transition that does not read is a malformed
  // slide part, as the load reports one.
  auto model = read_model(document.slides[slide_index].slide.get());
  if (!model)
    return std::unexpected(
        KavloError::MalformedPart{document.slides[slide_index].part_name, std::move(model.error())});
  return std::move(*model);
}

std::expected<timing::TransitionSettings, KavloError> slide_transition_settings(const Presentation& document,
                                                                                std::size_t slide_index) {
  KAVLO_TRY_ASSIGN(const std::optional<timing::TransitionModel> model, slide_transition_model(document, slide_index));
  // A null pointer stands for a slide without a transition, which still gets settings rather than
  // an error. The pointer refers to the local model and is needed only during this call.
  return timing::transition_settings_of(model ? &*model : nullptr);
}

std::expected<std::optional<timing::TransitionModel>, KavloError> configure_slide_transition(
    const timing::TransitionSettings& settings, const timing::TransitionModel* current) {
  // Touches no document. A success may hold no model, which the setters store as the removal of
  // the transition.
  auto configured = timing::configure_transition(settings, current);
  if (!configured) return std::unexpected(refused(std::move(configured.error())));
  return std::move(*configured);
}

std::expected<bool, KavloError> set_slide_transition(Presentation& document, std::size_t slide_index,
                                                     const timing::TransitionSettings& settings) {
  if (slide_index >= document.slides.size()) return std::unexpected(refused("slide index out of range"));
  KAVLO_TRY_ASSIGN(const std::optional<timing::TransitionModel> current,
                   model_of(document.slides[slide_index].slide.get()));
  KAVLO_TRY_ASSIGN(std::optional<timing::TransitionModel> next,
                   configure_slide_transition(settings, current ? &*current : nullptr));
  // Compared before cloning, so a request that changes nothing costs no copy and publishes
  // nothing.
  if (!differs(current, next)) return false;
  Presentation staged = clone_document(document);
  staged.slides[slide_index].slide.mut().slide_transition = kept(next);
  KAVLO_TRY(publish_staged_document(document, std::move(staged)));
  return true;
}

std::expected<bool, KavloError> apply_slide_transition_to_all(Presentation& document,
                                                              const timing::TransitionSettings& settings) {
  // One copy serves all slides. If slide 2 of 0 to 4 is refused, the copy is discarded along with
  // any changes to slides 0 and 1.
  Presentation staged = clone_document(document);
  bool changed = false;
  for (std::size_t i = 0; i < staged.slides.size(); ++i) {
    // Reading from the staged copy gives the slide's original transition, because each slide is
    // written only in its own turn.
    KAVLO_TRY_ASSIGN(const std::optional<timing::TransitionModel> current, model_of(staged.slides[i].slide.get()));
    KAVLO_TRY_ASSIGN(std::optional<timing::TransitionModel> next,
                     configure_slide_transition(settings, current ? &*current : nullptr));
    // An unchanged slide is skipped without asking for write access through mut().
    if (!differs(current, next)) continue;
    staged.slides[i].slide.mut().slide_transition = kept(next);
    changed = true;
  }
  // Also the result for a document without slides, where the loop never runs.
  if (!changed) return false;
  KAVLO_TRY(publish_staged_document(document, std::move(staged)));
  return true;
}

}  // namespace kavlo::engine
