/*
 * Checks slide transitions in three stages: reading XML into a TransitionModel, turning a model
 * into TransitionSettings and back, and editing existing XML with as few changed bytes as
 * possible. Most tests compare complete strings, so attribute order, quotes and leftover spaces
 * are part of what is expected. The helper model reads text that must be valid, and configured
 * applies settings to an optional current transition and reduces the result to one string.
 * Settings describe the complete wanted state: an unset field removes what the transition had for
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "pml/names.h"
#include "timing/transition.h"
#include "timing/transition_settings.h"

namespace transition_test {

using namespace kavlo::timing;

namespace {

// These three begin with a space so that they can be strung together behind a tag name. Their
// order in a test string matters, since the results are compared byte by byte.
const std::string kP = " xmlns:p=\"" + std::string(kavlo::pml::kPresentationMlNamespace) + "\"";
const std::string kP14 = " xmlns:p14=\"" + std::string(kavlo::pml::kP14Namespace) + "\"";
const std::string kMc = " xmlns:mc=\"" + std::string(kavlo::pml::kMarkupCompatibilityNamespace) + "\"";

// The frame is empty, so the transition text has to declare the prefixes it uses itself.
TimingResult<TransitionModel> read(const std::string& text) {
  kavlo::xml::NamespaceFrame frame;
  return read_slide_transition(kavlo::pml::SlideTransition{text}, frame);
}

std::string error_of(const std::string& text) {
  auto r = read(text);
  return r ? std::string("ok") : r.error().message();
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one. After a failure the caller receives a default model.
TransitionModel model(const std::string& text) {
  auto r = read(text);
  // The streamed message is evaluated only if the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : TransitionModel{};
}

// The source after configuring `settings` on the transition `text` (none:
// the slide has no transition), or the refusal.
std::string configured(const TransitionSettings& settings, const std::optional<std::string>& text) {
  // Declared outside the if so that the model outlives the call below, which receives a pointer to
  // it.
  std::optional<TransitionModel> current;
  if (text) current = model(*text);
  // A null pointer is how a slide without a transition is expressed.
  auto r = configure_transition(settings, current ? &*current : nullptr);
  // The result has two layers. An outer failure is a refusal with its reason; a success holding
  // nothing means the slide should end up with no transition; otherwise the edited model carries
  // the new XML in source.
  if (!r) return "error: " + r.error();
  if (!*r) return "none";
  return (*r)->source;
}

TransitionSettings of_type(TransitionType type, std::optional<TransitionDirection> direction = std::nullopt) {
  TransitionSettings s;
  // The second member is a name and stays empty for the supported types. The morph case further
  // down fills it together with Unsupported.
  s.type = TransitionTypeSetting{type, {}};
  s.direction = direction;
  return s;
}

}  // namespace

// Mixes odd but accepted spellings: the capitalised Slow is kept as a string and +700 reads as
// 700. The p:sndAc and p:extLst after the effect must not count as further effects.
TEST(TransitionReader, ReadsAttributesAndEffect) {
  auto m = model("<p:transition" + kP + kP14 + " spd=\"Slow\" p14:dur=\"+700\" advClick=\"1\" advTm=\"2000\">"
                 "<p:fade thruBlk=\"1\" xmlns:q=\"urn:q\"/><p:sndAc/><p:extLst/></p:transition>");
  EXPECT_EQ(m.speed, TransitionSpeed{std::string("Slow")});
  EXPECT_EQ(m.duration, 700u);
  EXPECT_EQ(m.advance_on_click, true);
  EXPECT_EQ(m.advance_after, 2000u);
  ASSERT_TRUE(m.effect);
  EXPECT_EQ(m.effect->kind, TransitionEffectKind::Fade);
  // The fade also declares a namespace. That declaration is not an effect attribute, so only
  // thruBlk remains.
  ASSERT_EQ(m.effect->attributes.size(), 1u);
  EXPECT_EQ(m.effect->attributes[0], (std::pair<std::string, std::string>("thruBlk", "1")));

  auto named = model("<p:transition" + kP + "><p:circle dir=\"u\"/></p:transition>");
  // An effect without a kind of its own is still read, as Named plus its element name, so circle
  // is not lost.
  EXPECT_EQ(named.effect->kind, TransitionEffectKind::Named);
  EXPECT_EQ(named.effect->name, "circle");
  // Two near misses that read without an error but set nothing: dur without the p14 namespace is
  // no duration, and p14:vortex placed directly in the transition is no effect.
  auto p14_only = model("<p:transition" + kP + kP14 + " dur=\"9\"><p14:vortex/></p:transition>");
  EXPECT_FALSE(p14_only.effect);
  EXPECT_FALSE(p14_only.duration);
  auto empty = model("<p:transition" + kP + "/>");
  EXPECT_FALSE(empty.effect);
  EXPECT_EQ(empty.source, "<p:transition" + kP + "/>");
}

TEST(TransitionReader, SelectsACompatibilityBranch) {
  // The p14 prefix is declared on mc:Choice, while p and mc come from the wrapper. The inner
  // transition can only be read if bindings from both outer elements are carried down.
  const std::string choice = "<mc:Choice" + kP14 + " Requires=\"p14\"><p:transition p14:dur=\"1200\"><p:push dir=\"u\"/>"
                             "</p:transition></mc:Choice>";
  const std::string fallback = "<mc:Fallback><p:transition><p:fade/></p:transition></mc:Fallback>";
  const std::string wrapper = "<mc:AlternateContent" + kMc + kP + ">" + choice + fallback + "</mc:AlternateContent>";
  auto m = model(wrapper);
  // The push and the 1200 ms both come from the Choice, because p14 is a namespace the reader
  // supports; the fade in the Fallback is ignored.
  EXPECT_EQ(m.effect->kind, TransitionEffectKind::Push);
  EXPECT_EQ(m.duration, 1200u);
  // Although one branch was selected, source holds the whole wrapper. The writer needs this to
  // leave the other branch in place.
  EXPECT_EQ(m.source, wrapper);
  const std::string unknown = "<mc:AlternateContent" + kMc + kP + "><mc:Choice xmlns:x=\"urn:x\" Requires=\"x\">"
                              "<p:transition><p:push/></p:transition></mc:Choice>" + fallback + "</mc:AlternateContent>";
  // Requires names a prefix bound to urn:x, which is not supported, so the Fallback supplies the
  // effect.
  EXPECT_EQ(model(unknown).effect->kind, TransitionEffectKind::Fade);
  const std::string effect_wrapper = "<p:transition" + kP + "><mc:AlternateContent" + kMc + "><mc:Choice" + kP14 +
                                     " Requires=\"p14\"><p:wipe dir=\"d\"/></mc:Choice><mc:Fallback><p:fade/>"
                                     "</mc:Fallback></mc:AlternateContent></p:transition>";
  // The same selection has to work one level down, where the wrapper surrounds only the effect
  // inside a p:transition.
  EXPECT_EQ(model(effect_wrapper).effect->kind, TransitionEffectKind::Wipe);
}

TEST(TransitionReader, Refusals) {
  // The empty p14:dur message ends in a space because the refused value itself is empty, and it
  // names the attribute without its prefix. Two different effects, fade then wipe, still count as
  // a duplicate, since the rule is one effect per transition. An effect after p:sndAc is an order
  // error.
  const std::pair<std::string, std::string> cases[] = {
      {"<p:x" + kP + "/>", "unexpected element: p:x"},
      {"<p:transition" + kP + " advTm=\"-1\"/>", "invalid value: invalid @advTm value -1"},
      {"<p:transition" + kP + " advClick=\"True\"/>", "invalid value: invalid @advClick value True"},
      {"<p:transition" + kP + kP14 + " p14:dur=\"\"/>", "invalid value: invalid @dur value "},
      {"<p:transition" + kP + "><p:sndAc/><p:fade/></p:transition>", "invalid value: p:transition effect is out of schema order"},
      {"<p:transition" + kP + "><p:fade/><p:wipe/></p:transition>", "invalid value: duplicate p:transition effect"},
      {"<p:transition" + kP + "><p:fade/>", "missing required element: closing p:transition"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(TransitionSettings, TypeAndDirectionTable) {
  // With no current transition there is no surrounding scope to rely on, so the written
  // p:transition declares p itself. The new effect element declares it again, as the expected
  // strings show.
  const std::string fresh = "<p:transition" + kP + ">";
  struct Case {
    TransitionType type;
    std::optional<TransitionDirection> direction;
    std::string expected;  // the new transition written for a slide without one, or the refusal
  };
  using T = TransitionType;
  using D = TransitionDirection;
  // Names and XML do not always match: Uncover is written as p:pull, and a split direction is
  // divided over two attributes, so HorizontalOut becomes orient="horz" dir="out". A direction a
  // type does not support is refused with the permitted ones listed in order; fade and cut accept
  // none.
  const Case cases[] = {
      {T::Fade, std::nullopt, fresh + "<p:fade" + kP + "/></p:transition>"},
      {T::Push, D::Left, fresh + "<p:push" + kP + " dir=\"l\"/></p:transition>"},
      {T::Wipe, D::Down, fresh + "<p:wipe" + kP + " dir=\"d\"/></p:transition>"},
      {T::Split, D::HorizontalOut, fresh + "<p:split" + kP + " orient=\"horz\" dir=\"out\"/></p:transition>"},
      {T::Split, D::VerticalIn, fresh + "<p:split" + kP + " orient=\"vert\" dir=\"in\"/></p:transition>"},
      {T::Cover, D::RightDown, fresh + "<p:cover" + kP + " dir=\"rd\"/></p:transition>"},
      {T::Uncover, D::LeftUp, fresh + "<p:pull" + kP + " dir=\"lu\"/></p:transition>"},
      {T::Cut, std::nullopt, fresh + "<p:cut" + kP + "/></p:transition>"},
      {T::Zoom, D::In, fresh + "<p:zoom" + kP + " dir=\"in\"/></p:transition>"},
      {T::Zoom, D::Up, "error: zoom does not take direction up, use one of out, in"},
      {T::Push, D::LeftUp, "error: push does not take direction left-up, use one of left, up, right, down"},
      {T::Split, D::Left,
       "error: split does not take direction left, use one of horizontal-out, horizontal-in, vertical-out, vertical-in"},
      {T::Fade, D::Left, "error: fade takes no direction"},
      {T::Cut, D::In, "error: cut takes no direction"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(configured(of_type(c.type, c.direction), std::nullopt), c.expected)
        << transition_type_name(c.type);
    // A refusal contains no XML, so there is nothing to read back.
    if (c.expected.starts_with("error")) continue;
    // What is written reads back as the same settings.
    auto written = model(c.expected);
    // Closes the loop from settings to XML to model to settings, so a mapping changed only in the
    // writer or only in the reader fails here.
    const TransitionSettings back = transition_settings_of(&written);
    EXPECT_EQ(back.type->type, c.type);
    EXPECT_EQ(back.direction, c.direction);
  }
  // The next three cases set one field without a type. Direction and duration belong to an effect
  // and are refused, while advancing on click is meaningful without one.
  TransitionSettings none;
  none.direction = D::Left;
  EXPECT_EQ(configured(none, std::nullopt), "error: no effect takes no direction");
  TransitionSettings duration;
  duration.duration = 500;
  EXPECT_EQ(configured(duration, std::nullopt), "error: a duration needs an effect, set a transition type first");
  TransitionSettings click;
  click.advance_on_click = false;
  // An explicit false is written as 0 and differs from unset. Even without any content the writer
  // produces separate start and end tags.
  EXPECT_EQ(configured(click, std::nullopt), "<p:transition" + kP + " advClick=\"0\"></p:transition>");
  // No setting at all removes the transition, sound and extensions included.
  EXPECT_EQ(configured(TransitionSettings{}, "<p:transition" + kP + "><p:fade/><p:sndAc/></p:transition>"), "none");
  TransitionSettings morph;
  // Unsupported carries the original name so that the refusal can quote it, followed by the eight
  // types that can be written.
  morph.type = TransitionTypeSetting{T::Unsupported, "morph"};
  EXPECT_EQ(configured(morph, std::nullopt),
            "error: transition \"morph\" cannot be authored, use one of fade, push, wipe, split, cover, uncover, cut, zoom");
}

TEST(TransitionSettings, ReadsDirectionsWithTheirDefaults) {
  // A split with only orient="vert" reads as VerticalOut, because a missing dir counts as out. A
  // push without dir stays unset instead of being given a default, and an unknown value such as x
  // reads as no direction without an error.
  const std::pair<std::string, std::optional<TransitionDirection>> cases[] = {
      {"<p:push/>", std::nullopt},
      {"<p:push dir=\"u\"/>", TransitionDirection::Up},
      {"<p:split orient=\"vert\"/>", TransitionDirection::VerticalOut},
      {"<p:zoom dir=\"in\"/>", TransitionDirection::In},
      {"<p:cover dir=\"x\"/>", std::nullopt},
      {"<p:fade thruBlk=\"1\"/>", std::nullopt},
  };
  for (const auto& [effect, direction] : cases) {
    auto m = model("<p:transition" + kP + ">" + effect + "</p:transition>");
    EXPECT_EQ(transition_settings_of(&m).direction, direction) << effect;
  }
  auto pull = model("<p:transition" + kP + "><p:pull/></p:transition>");
  // The reverse of the table above: p:pull is shown as Uncover.
  EXPECT_EQ(transition_settings_of(&pull).type->type, TransitionType::Uncover);
}

TEST(TransitionWriter, EditsKeepEveryOtherByte) {
  // Duration under a fresh prefix even when p14 is bound; the second edit reuses it.
  const std::string base = "<p:transition" + kP + kP14 + " spd=\"fast\" advClick='0'><p:fade/><p:sndAc><p:stSnd/></p:sndAc></p:transition>";
  // The type matches the fade already present, so the effect and the sound behind it must come
  // through untouched while two attributes change.
  TransitionSettings s = of_type(TransitionType::Fade);
  s.duration = 500;
  s.advance_on_click = true;
  // The existing advClick keeps its position and its single quotes. The duration is appended at
  // the end of the start tag along with the declaration for its own prefix, and spd stays because
  // these settings do not touch it.
  EXPECT_EQ(configured(s, base),
            "<p:transition" + kP + kP14 + " spd=\"fast\" advClick='1' xmlns:fx208dur0=\"" +
                std::string(kavlo::pml::kP14Namespace) +
                "\" fx208dur0:dur=\"500\"><p:fade/><p:sndAc><p:stSnd/></p:sndAc></p:transition>");
  const std::string with_p14 = "<p:transition" + kP + kP14 + " p14:dur=\"300\"><p:push dir=\"u\"/></p:transition>";
  TransitionSettings push = of_type(TransitionType::Push, TransitionDirection::Down);
  // The settings carry no duration, so p14:dur is removed, but the space in front of it remains
  // and gives the odd " >". Since the type is unchanged, dir is patched from u to d in the
  // existing element and no new namespace declaration appears.
  EXPECT_EQ(configured(push, with_p14), "<p:transition" + kP + kP14 + " ><p:push dir=\"d\"/></p:transition>");
  // A type change over an empty effect carrying only a direction makes a new element, before p:sndAc.
  const std::string pushed = "<p:transition" + kP + "><p:push dir=\"u\"/><p:sndAc/></p:transition>";
  EXPECT_EQ(configured(of_type(TransitionType::Wipe), pushed),
            "<p:transition" + kP + "><p:wipe" + kP + "/><p:sndAc/></p:transition>");
  const std::string faded = "<p:transition" + kP + "><p:fade thruBlk=\"1\"/></p:transition>";
  // Replacing this fade would lose thruBlk, which settings cannot express, so the change is
  // refused. The push above could be replaced because it had nothing but a direction.
  EXPECT_EQ(configured(of_type(TransitionType::Cut), faded),
            "error: invalid value: transition type change cannot discard retained effect payload");
  // Asking for the type that is already there changes nothing, so thruBlk survives and the output
  // equals the input.
  EXPECT_EQ(configured(of_type(TransitionType::Fade), faded), faded);
  // A new effect lands before p:sndAc; the empty transition gains an end tag.
  EXPECT_EQ(configured(of_type(TransitionType::Zoom), "<p:transition" + kP + "><p:sndAc/></p:transition>"),
            "<p:transition" + kP + "><p:zoom" + kP + "/><p:sndAc/></p:transition>");
  TransitionSettings after;
  after.advance_after = 5000;
  // To add advTm the self-closing tag is opened, which is why an end tag appears in the result.
  EXPECT_EQ(configured(after, "<p:transition" + kP + "/>"), "<p:transition" + kP + " advTm=\"5000\"></p:transition>");
  // Only the selected branch of a wrapper changes.
  const std::string fallback = "<mc:Fallback><p:transition><p:fade/></p:transition></mc:Fallback>";
  const std::string wrapper = "<mc:AlternateContent" + kMc + kP + "><mc:Choice" + kP14 +
                              " Requires=\"p14\"><p:transition p14:dur=\"1200\"><p:push dir=\"u\"/></p:transition>"
                              "</mc:Choice>" + fallback + "</mc:AlternateContent>";
  // Inside the Choice the unset duration is dropped and dir goes from u to l. The wrapper tags and
  // the Fallback keep their exact bytes.
  EXPECT_EQ(configured(of_type(TransitionType::Push, TransitionDirection::Left), wrapper),
            "<mc:AlternateContent" + kMc + kP + "><mc:Choice" + kP14 +
                " Requires=\"p14\"><p:transition ><p:push dir=\"l\"/></p:transition></mc:Choice>" + fallback +
                "</mc:AlternateContent>");
  const std::string p14_effect = "<p:transition" + kP + "><mc:AlternateContent" + kMc + "><mc:Choice" + kP14 +
                                 " Requires=\"p14\"><p14:vortex/></mc:Choice></mc:AlternateContent></p:transition>";
  // The only Choice holds an effect in the p14 namespace and there is no Fallback, so no effect is
  // available to edit. The writer refuses instead of adding a fade next to the wrapper.
  EXPECT_EQ(configured(of_type(TransitionType::Fade), p14_effect),
            "error: invalid value: cannot edit an unselected transition choice");
}

TEST(TransitionWriter, PatchesStartTags) {
  const std::string tag = "<p:x a='0' b=\"1\">body</p:x>";
  // One past the closing bracket, which is the start-tag length the patch function expects. Text
  // behind it, here body, has to stay as it is.
  const std::size_t end = tag.find('>') + 1;
  EXPECT_EQ(*patch_start_tag_attribute(tag, end, "a", "1"), "<p:x a='1' b=\"1\">body</p:x>");
  // The line feed is written as a character reference because an XML parser would turn a raw one
  // in an attribute into a space.
  EXPECT_EQ(*patch_start_tag_attribute(tag, end, "b", "&<\"\n"), "<p:x a='0' b=\"&amp;&lt;&quot;&#10;\">body</p:x>");
  // Both kinds of quote are escaped, whichever kind surrounds the value.
  EXPECT_EQ(*patch_start_tag_attribute(tag, end, "a", "'\""), "<p:x a='&apos;&quot;' b=\"1\">body</p:x>");
  EXPECT_EQ(*patch_start_tag_attribute(tag, end, "c", "2"), "<p:x a='0' b=\"1\" c=\"2\">body</p:x>");
  // A nullopt removes the attribute but not the space before it, so two spaces remain.
  EXPECT_EQ(*patch_start_tag_attribute(tag, end, "a", std::nullopt), "<p:x  b=\"1\">body</p:x>");
  // The length 6 covers the whole self-closing tag; the new attribute has to go before the slash.
  EXPECT_EQ(*patch_start_tag_attribute("<p:x/>", 6, "c", "2"), "<p:x c=\"2\"/>");
  // The request is for b, but the broken attribute is a. Earlier attributes are therefore checked
  // while searching, and a malformed one stops the patch.
  const std::pair<std::string, std::string> bad[] = {
      {"<p:x a b=\"1\">", "invalid value: malformed start-tag attribute"},
      {"<p:x a=1 b=\"1\">", "invalid value: unquoted start-tag attribute"},
      {"<p:x a=\"1>", "invalid value: unterminated start-tag attribute"},
  };
  for (const auto& [text, message] : bad) {
    auto r = patch_start_tag_attribute(text, text.size(), "b", "2");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), message);
  }
}

}  // namespace transition_test
