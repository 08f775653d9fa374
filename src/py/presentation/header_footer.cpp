// HeaderFooter: the date, footer and slide-number placeholders one slide
// owns (read from its shape tree on every access) and the p:hf policy it
// inherits from its layout or master. The four setters apply a complete
// request to the slide and commit under "Slide.header_footer" only when the
// slide changed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/document/presentation.h"
#include "engine/slides/slide_header_footer.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

using engine::SlideHeaderFooterState;

// Finds the slide's current index from its handle. The readers and the setters go through this on
// every access, and no index is stored in the payload.
Result<std::uint64_t> resolve(const HeaderFooterPayload& self) {
  return resolve_slide_owner(self.presentation.get(), self.handle);
}

// What the slide owns now.
Result<SlideHeaderFooterState> read_state(HeaderFooterPayload& self) {
  // The index is resolved before the shared claim on the presentation is taken, so it is checked
  // again against the slide list under that claim.
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const auto& slides = presentation_state(self.presentation.get()).document->slides;
  // With three slides, index 2 is the last one accepted and 3 raises IndexError.
  if (*index >= slides.size()) return pending(PyExc::IndexError, "slide index out of range");
  // The claim on the presentation lasts only for this function, so apply_change no longer holds it
  // when it starts its commit.
  return engine::read_header_footer_state(slides[*index].slide->common_data.shape_tree);
}

// The common frame of the getters that show slide content: it reads fresh state and lets `pick`
// choose the value. Two claims are involved, one on this HeaderFooter object that lasts through
// `pick`, and one on the presentation that lives only inside read_state.
template <class Pick>
PyResult from_state(HeaderFooterPayload& self, Pick pick) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<SlideHeaderFooterState> state = read_state(self);
  if (!state) return std::move(state).error();
  return pick(*state);
}

// The inherited policy; none when neither the layout nor the master has a p:hf.
Result<std::optional<engine::HeaderFooterPolicy>> read_policy(HeaderFooterPayload& self) {
  // Resolves and claims in the same order as read_state, but leaves the use of the index to the
  // engine, whose error is passed on as pending.
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto policy = engine::read_header_footer_policy(*presentation_state(self.presentation.get()).document,
                                                  static_cast<std::size_t>(*index));
  if (!policy) return core_error_pending(policy.error());
  // A policy without flags is folded into an empty optional here. That is why the flag getters can
  // answer `None` and policy_source_of can answer "absent" without looking at the flags
  // themselves.
  if (!policy->flags) return std::optional<engine::HeaderFooterPolicy>();
  return std::optional<engine::HeaderFooterPolicy>(std::move(*policy));
}

// `Flag` is a position in the policy's flags: 0 for the date, 1 for the footer and 2 for the slide
// number, as bound in header_footer_class. The answer has three values, `None` without a policy
// and otherwise the flag itself.
template <std::size_t Flag>
PyResult policy_flag(HeaderFooterPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  auto policy = read_policy(self);
  if (!policy) return std::move(policy).error();
  if (!*policy) return py_none();
  // The flags are dereferenced without a test because read_policy hands back a policy only when
  // they are set.
  return to_python((*(*policy)->flags)[Flag]);
}

// The view points into `policy`, so it must not outlive it; both callers copy it into a string at
// once.
std::string_view policy_source_of(const std::optional<engine::HeaderFooterPolicy>& policy) {
  return policy ? std::string_view(policy->source) : std::string_view("absent");
}

// Null for a fixed date and for no date. The pointer leads into `state` and is valid only as long
// as that object.
const engine::AutoDate* automatic(const SlideHeaderFooterState& state) {
  return std::get_if<engine::AutoDate>(&state.date);
}

// Applies `change` to the slide's current state and commits the result.
template <class Change>
Status apply_change(HeaderFooterPayload& self, Change change) {
  // Exclusive, unlike the shared claim of the getters, and held until the commit has returned, so
  // two setters cannot overlap on the same object.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<SlideHeaderFooterState> current = read_state(self);
  if (!current) return std::move(current).error();
  // Resolved a second time because read_state keeps its index to itself and the commit below needs
  // one.
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  // The request starts as a copy of what the slide owns now, so a setter changes one field and
  // sends the others back as they are. Setting the footer to "Q3" on a slide with a number and a
  // fixed date requests all three.
  engine::HeaderFooterRequest request{current->footer, current->date, current->slide_number};
  // A refusal from `change` returns here, before anything is staged or committed.
  if (Status changed = change(request, *current); !changed) return changed;

  // A second reference to the presentation, so that it stays alive through the commit
  // independently of the one in `self`.
  PyRef keep = self.presentation;
  // The edit is applied to the staged document handed to the lambda, never directly to the one
  // that read_state looked at.
  return commit_slide_wide_edit(keep.get(), labels::kSlideHeaderFooter, [&](engine::Presentation& staged) {
    return engine::set_header_footer_field(staged, static_cast<std::size_t>(*index), request);
  });
}

// --- Getters

PyResult hf_date(HeaderFooterPayload& self) {
  // A fixed date whose text is "auto" reads the same as a date field here; date_mode tells the two
  // apart.
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult {
    if (const auto* fixed = std::get_if<engine::FixedDate>(&s.date)) return to_python(fixed->text);
    if (automatic(s) != nullptr) return to_python(std::string("auto"));
    return py_none();
  });
}

PyResult hf_date_mode(HeaderFooterPayload& self) {
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult {
    // The date variant has three cases: monostate for no date, AutoDate for a field, and what
    // remains is FixedDate.
    const char* mode = std::holds_alternative<std::monostate>(s.date) ? "off" : automatic(s) ? "automatic" : "fixed";
    return to_python(std::string(mode));
  });
}

PyResult hf_date_cache(HeaderFooterPayload& self) {
  // `None` has two causes: the slide has no date field, or its field has no cached text.
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult {
    if (const auto* a = automatic(s)) return to_python(a->cache);
    return py_none();
  });
}

PyResult hf_date_format(HeaderFooterPayload& self) {
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult {
    if (const auto* a = automatic(s)) return to_python(a->format);
    return py_none();
  });
}

PyResult hf_date_present(HeaderFooterPayload& self) {
  // Tests only whether a date is there, so a fixed date with an empty text still counts as
  // present.
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult {
    return to_python(!std::holds_alternative<std::monostate>(s.date));
  });
}

PyResult hf_footer(HeaderFooterPayload& self) {
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult { return to_python(s.footer); });
}

PyResult hf_footer_present(HeaderFooterPayload& self) {
  // An empty footer text and a missing footer differ: the first gives `True` here and an empty
  // string from `footer`, the second `False` and `None`.
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult { return to_python(s.footer.has_value()); });
}

PyResult hf_slide_number(HeaderFooterPayload& self) {
  return from_state(self, [](const SlideHeaderFooterState& s) -> PyResult { return to_python(s.slide_number); });
}

PyResult hf_policy_source(HeaderFooterPayload& self) {
  // Reads only the inherited policy, so the answer does not depend on any placeholder the slide
  // owns.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  auto policy = read_policy(self);
  if (!policy) return std::move(policy).error();
  return to_python(std::string(policy_source_of(*policy)));
}

PyResult hf_source(HeaderFooterPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<SlideHeaderFooterState> state = read_state(self);
  if (!state) return std::move(state).error();
  // Any one of the three is enough, and then the policy is not read at all: a slide with nothing
  // but a slide number gives "slide". The footer is tested for presence, so an empty footer text
  // counts too.
  if (state->footer || state->slide_number || !std::holds_alternative<std::monostate>(state->date))
    return to_python(std::string("slide"));
  auto policy = read_policy(self);
  if (!policy) return std::move(policy).error();
  return to_python(std::string(policy_source_of(*policy)));
}

// --- Setters

Status set_hf_date(HeaderFooterPayload& self, PyObject* value) {
  // The value is converted before any claim is taken, so a wrong type raises without the slide
  // being looked at.
  Result<std::optional<std::string>> text = setter_optional_str(value, "value");
  if (!text) return std::move(text).error();
  return apply_change(self, [&](engine::HeaderFooterRequest& request, const SlideHeaderFooterState& now) -> Status {
    // `None` clears the date and any text but "auto" becomes a fixed date. "auto" keeps the format
    // of an existing field, so a datetime4 field stays datetime4, while a slide with a fixed date
    // or none gets datetime1. The request itself carries no cached text.
    if (!*text) request.date = std::monostate{};
    else if (**text == "auto")
      request.date = engine::AutoDate{automatic(now) ? automatic(now)->format : std::string("datetime1"), std::nullopt};
    else request.date = engine::FixedDate{**text};
    return {};
  });
}

Status set_hf_date_format(HeaderFooterPayload& self, PyObject* value) {
  Result<std::string> format = setter_str(value, "value");
  if (!format) return std::move(format).error();
  return apply_change(self, [&](engine::HeaderFooterRequest& request, const SlideHeaderFooterState& now) -> Status {
    // Only a date field has a format, so a fixed or missing date is refused here and apply_change
    // returns before its commit.
    if (automatic(now) == nullptr)
      return pending(PyExc::ValueError, "the slide has no date field, set header_footer.date = \"auto\" first");
    // The new format is passed on as given, without a check at this level, and the old cached text
    // is left out of the request.
    request.date = engine::AutoDate{*format, std::nullopt};
    return {};
  });
}

Status set_hf_footer(HeaderFooterPayload& self, PyObject* value) {
  Result<std::optional<std::string>> text = setter_optional_str(value, "value");
  if (!text) return std::move(text).error();
  return apply_change(self, [&](engine::HeaderFooterRequest& request, const SlideHeaderFooterState&) -> Status {
    // An empty optional asks for removal, while an empty string is still a footer text and is
    // passed on as one.
    request.footer = *text;
    return {};
  });
}

Status set_hf_slide_number(HeaderFooterPayload& self, PyObject* value) {
  Result<bool> flag = setter_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return apply_change(self, [&](engine::HeaderFooterRequest& request, const SlideHeaderFooterState&) -> Status {
    // Sending the value the slide already has is allowed; the setter does not compare, and the
    // commit still runs its edit.
    request.slide_number = *flag;
    return {};
  });
}

}  // namespace

const ClassDef& header_footer_class() {
  using P = HeaderFooterPayload;
  // Built on the first call and shared by later ones. The getters and setters are template
  // arguments, so each binding is fixed at compile time. The numbers given to policy_flag must
  // follow the order of the engine's flags, and slide_number and slide_number_present share one
  // getter, so the two cannot disagree.
  static const ClassDef def =
      Class<P>("HeaderFooter", "The footer, date and slide number of one slide, read and written live (`slide.header_footer`).\n\n"
          "The properties without `_policy` say what the slide itself shows; the `_policy` ones say what its "
          "layout, or its master, asks for through its header and footer flags.")
          .property<&hf_date, &set_hf_date>(
              "date",
              "`None`, the fixed date text, or `\"auto\"` for a date field.\n\n"
                  "Setting `None` removes the date, a text fixes it, and `\"auto\"` makes a\n"
                  "field that PowerPoint refreshes, keeping a compatible cached text in the\n"
                  "current `date_format`, else using `datetime1`.\n\n"
                  "A value that is no `str` or `None` raises `TypeError`.")
          .getter<&hf_date_mode>("date_mode", "How the slide shows a date: \"off\", \"fixed\" or \"automatic\" (a date field).")
          .getter<&hf_date_cache>("date_cache", "The text last shown by the slide's date field, or `None` without a date field.")
          .property<&hf_date_format, &set_hf_date_format>(
              "date_format", "The date field type, such as `datetime1`, `None` for a fixed or no date.\n\n"
                  "Assigning a field type (such as `datetime4`) changes the format of the date field; on a slide "
                  "without a date field it raises `ValueError`.")
          .getter<&hf_date_present>("date_present", "Whether the slide shows a date, fixed or automatic.")
          .property<&hf_footer, &set_hf_footer>("footer", "The footer text, `None` without a footer placeholder. Assigning a `str` sets the footer, adding the "
              "placeholder when needed; `None` removes it.")
          .getter<&hf_footer_present>("footer_present", "Whether the slide shows a footer.")
          .property<&hf_slide_number, &set_hf_slide_number>("slide_number",
                                                            "Whether the slide owns a slide-number placeholder. Assigning `True` adds one, `False` removes it.")
          .getter<&hf_slide_number>("slide_number_present", "Whether the slide shows a slide number (the same as `slide_number`).")
          .getter<&hf_source>("source", "Where the slide's header and footer come from: \"slide\" when the slide shows any of them itself, "
              "else the source of the inherited policy, as `policy_source`.")
          .getter<&hf_policy_source>("policy_source",
                                     "Legal inherited policy is independent of materialized slide-owned content. Says which part gives "
              "the policy: \"layout\", \"master\" or \"absent\" when neither has header and footer flags.")
          .getter<&policy_flag<0>>("date_policy", "Whether the layout or master asks for a date on its slides, or `None` without a policy.")
          .getter<&policy_flag<1>>("footer_policy", "Whether the layout or master asks for a footer on its slides, or `None` without a policy.")
          .getter<&policy_flag<2>>("slide_number_policy", "Whether the layout or master asks for a slide number on its slides, or `None` without a policy.")
          .build();
  return def;
}

}  // namespace kavlo::py
