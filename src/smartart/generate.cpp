/*
 * Turns a diagram's data, layout program, style and colours into PresentationML shapes.
 * emit_smartart_shapes checks the four parts, has layout_smartart_diagram compute shapes and
 * connectors, and writes them as text. The layout step checks the program against its family and
 * then runs that family's generator, which takes its numbers from the program (cycle1 uses fixed
 * positions) and works in a 576 by 360 reference space that placed() maps into the frame. Style
 * labels and shape bounds are checked before a shape id is taken. The first failure ends the whole
 * drawing, as a ProgramResult error.
 */
#include "smartart/generate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "base/number_text.h"
#include "base/utf8.h"
#include "dml/text/error.h"
#include "dml/text/text_body.h"
#include "smartart/names.h"
#include "smartart/profile.h"
#include "xml/writer.h"

namespace kavlo::smartart {

namespace {

using K = DiagramInstructionKind;

// The generators compute in this space of 576 by 360, and placed() scales each axis on its own, so
// a frame of another aspect ratio stretches the drawing.
constexpr double kReferenceWidth = 576.0;
constexpr double kReferenceHeight = 360.0;
// One point is 12700 EMU. Frame bounds and text insets are held in points and converted only when
// they are written.
constexpr double kPointToEmu = 12700.0;
// The node count with which search_selected evaluates conditions. It has to agree with the three
// nodes that each generator demands, or the numbers read would come from another branch than the
// one drawn.
constexpr std::uint64_t kGeneratorNodeCount = 3;


// Points to EMU, rounded half away from zero; NaN gives 0 and values beyond
// the range clamp.
std::int64_t to_emu(double points) {
  // 7.2 points give 91440 EMU, and 0.00004 points (0.508 EMU) round to 1.
  const double emu = std::round(points * kPointToEmu);
  if (std::isnan(emu)) return 0;
  // The literal is 2^63, one above the largest int64, so the test is >= and comes before the cast:
  // casting a double of that size is undefined behaviour.
  if (emu >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (emu <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(emu);
}

// Rounds like to_emu but into 32 bits, for insets, rotations and adjustment values. Infinities
// clamp to the ends of the range; NaN has to be caught first, since a clamp would pass it on to
// the cast.
std::int32_t to_int32(double value) {
  const double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// A shape at reference position and size, mapped into the frame.
GeneratedShape placed(const FrameBounds& frame, double x, double y, double w, double h) {
  // Only the position takes the frame's origin; the extents are just scaled. In a frame at x 100
  // with width 288, reference x 192 lands at 100 + 192 * 288 / 576 = 196, and a width of 192
  // becomes 96.
  GeneratedShape shape;
  shape.x = frame.x + x * frame.width / kReferenceWidth;
  shape.y = frame.y + y * frame.height / kReferenceHeight;
  shape.width = w * frame.width / kReferenceWidth;
  shape.height = h * frame.height / kReferenceHeight;
  return shape;
}

// An empty `name` asks for a constraint that has no forName at all; a forName that is present but
// empty does not match it. Otherwise both type and forName have to be equal to what is asked.
bool names_constraint(const Instruction& instruction, std::string_view type, std::string_view name) {
  if (instruction.kind != K::Constraint) return false;
  const std::string* own_type = instruction_attribute(instruction, "type");
  const std::string* for_name = instruction_attribute(instruction, "forName");
  if (own_type == nullptr || *own_type != type) return false;
  return name.empty() ? for_name == nullptr : (for_name != nullptr && *for_name == name);
}

// Depth-first search in document order that enters, of each choose, only
// the branch its conditions select for the generators' three nodes.
// `visit` returns true to stop.
template <class Visit>
ProgramResult<bool> search_selected(const Instruction& instruction, const VariableMap& variables, Visit& visit) {
  // The visitor sees an instruction before its children, which makes the first hit the first in
  // document order. Of a choose, the visitor gets the choose itself and then the children of the
  // selected branch, not the branch instruction.
  if (visit(instruction)) return true;
  if (instruction.kind == K::Choose) {
    for (const Instruction& branch : instruction.children) {
      if (branch.kind == K::If) {
        auto holds = evaluate_smartart_condition(branch.attributes, kGeneratorNodeCount, variables);
        if (!holds) return std::unexpected(std::move(holds.error()));
        // A condition that does not hold moves on to the next branch; an else is reached only when
        // each if before it has failed.
        if (!*holds) continue;
      } else if (branch.kind != K::Else) {
        return std::unexpected(std::string("SmartArt choose contains a non-branch child"));
      }
      for (const Instruction& child : branch.children) {
        auto stop = search_selected(child, variables, visit);
        // Both an error and a hit end the walk here, and the caller tells them apart by looking at
        // the result. Only a plain false lets the search go on to the next sibling.
        if (!stop || *stop) return stop;
      }
      // The first branch that holds settles the choose even when nothing was found in it. Going on
      // would mix in instructions from branches that do not apply.
      return false;
    }
    return false;
  }
  for (const Instruction& child : instruction.children) {
    auto stop = search_selected(child, variables, visit);
    if (!stop || *stop) return stop;
  }
  return false;
}

// Gathers the variables that conditions refer to, from the whole program. Each caller gathers them
// anew, with the work count starting at zero, so one search does not use up the allowance of
// another.
ProgramResult<VariableMap> program_variables(const Instruction& root) {
  VariableMap variables;
  std::uint64_t work = 0;
  if (auto collected = collect_smartart_variables(root, variables, 0, work); !collected)
    return std::unexpected(std::move(collected.error()));
  return variables;
}

// The first selected constraint of the type for the name.
ProgramResult<const Instruction*> selected_constraint(const Instruction& root, std::string_view type,
                                                      std::string_view name) {
  auto variables = program_variables(root);
  if (!variables) return std::unexpected(std::move(variables.error()));
  // Stays null when nothing matches, which is a result and not an error. A pointer that is found
  // leads into `root` and is valid only as long as the program is.
  const Instruction* found = nullptr;
  auto visit = [&](const Instruction& at) {
    if (!names_constraint(at, type, name)) return false;
    found = &at;
    return true;
  };
  auto searched = search_selected(root, *variables, visit);
  if (!searched) return std::unexpected(std::move(searched.error()));
  return found;
}

// The two failures differ in how their messages end, and find_constraint_factor decides by the
// ending `is invalid` whether to go on searching. Rewording that message changes which constraint
// is used.
ProgramResult<double> constraint_number(const std::string& text, std::string_view type, std::string_view name) {
  const std::optional<double> value = base::parse_xsd_double(text);
  if (!value)
    return std::unexpected("SmartArt constraint " + backquoted(type) + " for " + backquoted(name) + " is invalid");
  if (!std::isfinite(*value))
    return std::unexpected("SmartArt constraint " + backquoted(type) + " for " + backquoted(name) + " is not finite");
  return *value;
}

// A tile edge of matrix1: the selected constraint's factor, else its value;
// a constraint that gives neither stands for the whole reference (factor 1)
// when it has a reference type and for 0 when it has none, which is how the
// built-in definition places the tiles' outer edges.
ProgramResult<double> tile_edge(const Instruction& root, std::string_view type, std::string_view name) {
  // Any failure to read a factor, whether it is missing, malformed or not finite, falls through to
  // the value.
  auto fact = selected_constraint_value(root, type, name, "fact");
  if (fact) return fact;
  auto val = selected_constraint_value(root, type, name, "val");
  if (val) return val;
  auto constraint = selected_constraint(root, type, name);
  if (!constraint) return std::unexpected(std::move(constraint.error()));
  // At this point `val` holds an error, so returning it reports the missing constraint instead of
  // placing the edge at a default.
  if (*constraint == nullptr) return val;
  // The attribute is there but could not be used. The defaults below are meant for a constraint
  // that gives no number, so a bad number stays an error.
  if (instruction_attribute(**constraint, "fact") || instruction_attribute(**constraint, "val")) return val;
  // With an `l` that gives nothing and has no refType, and an `r` whose factor is 0.5, a tile runs
  // from reference x 0 to 288.
  return instruction_attribute(**constraint, "refType") ? 1.0 : 0.0;
}

// The name has to match exactly, and of two labels with the same name the first one counts. The
// pointer leads into the definition passed in; null means there is no such label.
const StyleLabel* find_style(const QuickStyleDefinition& style, std::string_view name) {
  for (const StyleLabel& label : style.labels)
    if (label.name == name) return &label;
  return nullptr;
}

// Works like find_style, with the first label of that name winning and null for none.
const ColorLabel* find_colors(const ColorsDefinition& colors, std::string_view name) {
  for (const ColorLabel& label : colors.labels)
    if (label.name == name) return &label;
  return nullptr;
}

// A label that exists without a shape style gets the same message as one that does not exist. Of
// the colour label only its presence is tested here; whether it has the colours needed comes out
// in build_smartart_style.
ProgramResult<void> check_generated_style_label(std::string_view label, const QuickStyleDefinition& style,
                                                const ColorsDefinition& colors) {
  const StyleLabel* found = find_style(style, label);
  if (found == nullptr || !found->has_style)
    return std::unexpected("SmartArt style label " + backquoted(label) + " has no shape style");
  if (find_colors(colors, label) == nullptr) return std::unexpected("SmartArt colour label " + backquoted(label) + " is missing");
  return {};
}

ProgramResult<void> check_generated_bounds(const std::vector<GeneratedShape>& shapes, const FrameBounds& frame) {
  // Scaling leaves tiny rounding differences, so a shape that reaches exactly to the frame's edge
  // may come out a hair beyond it. The slack, in points, is far below one EMU.
  constexpr double kSlack = 0.0000001;
  const std::string message = "SmartArt layout produced geometry outside authoritative bounds";
  // A drawing without a single shape fails as well, with the same message.
  if (shapes.empty()) return std::unexpected(message);
  for (const GeneratedShape& s : shapes) {
    // The isfinite tests keep NaN and infinity out, and an extent of zero is refused along with
    // negative ones. Edges are compared in the frame's own coordinates, after placed() has scaled
    // them.
    const bool inside = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) && s.width > 0 &&
                        std::isfinite(s.height) && s.height > 0 && s.x >= frame.x - kSlack &&
                        s.y >= frame.y - kSlack && s.x + s.width <= frame.x + frame.width + kSlack &&
                        s.y + s.height <= frame.y + frame.height + kSlack;
    if (!inside) return std::unexpected(message);
  }
  return {};
}

ProgramResult<std::string> color_xml(const dml::ColorChoice& color) {
  std::string out;
  if (!dml::write_color_choice(out, color)) return std::unexpected(std::string("cannot encode SmartArt colour choice"));
  return out;
}

// The index wraps round the list: with two colours, indices 0, 1 and 2 take the first, the second
// and the first again. The empty list is handled first because a modulo by zero is undefined;
// callers treat null as having no colour.
const dml::ColorChoice* pick(const std::vector<dml::ColorChoice>& list, std::uint32_t index) {
  return list.empty() ? nullptr : &list[index % list.size()];
}

// Sets every run size of the written body, or gives the first run one.
ProgramResult<void> apply_text_size(std::string& text, std::int32_t size) {
  // The size is in hundredths of a point, as DrawingML writes it: 3400 stands for 34 points.
  const std::string value = std::to_string(size);
  // The leading space makes the match start at an attribute name, so a longer name that merely
  // ends in these letters is not touched.
  constexpr std::string_view kPattern = " sz=\"";
  std::size_t at = text.find(kPattern);
  if (at != std::string::npos) {
    while (at != std::string::npos) {
      const std::size_t start = at + kPattern.size();
      const std::size_t end = text.find('"', start);
      if (end == std::string::npos) return std::unexpected(std::string("SmartArt text size attribute is unterminated"));
      // The new value may be longer or shorter than the old one, which shifts the text behind it.
      // The next search therefore starts from the length of the new value and not from `end`,
      // which is out of date after the replacement.
      text.replace(start, end - start, value);
      at = text.find(kPattern, start + value.size());
    }
    return {};
  }
  // No size is written anywhere in the body, so its first run gets one. The closing bracket in the
  // pattern keeps it from matching a:rPr. A body that has neither a size nor a regular run is an
  // error, and the generator that asked for it fails too.
  const std::size_t run = text.find("<a:r>");
  if (run == std::string::npos) return std::unexpected(std::string("SmartArt owned text has no regular DrawingML run"));
  // A run with properties of its own (PowerPoint writes a language on
  // nearly every run) takes the size among them: a second a:rPr would not
  // read.
  constexpr std::string_view kProperties = "<a:rPr";
  // Five is the length of `<a:r>`, so `after` is where the run's first child begins.
  const std::size_t after = run + 5;
  // The character behind the name has to end it, or a longer element name with the same beginning
  // would be taken for run properties.
  if (text.compare(after, kProperties.size(), kProperties) == 0 &&
      (text[after + kProperties.size()] == ' ' || text[after + kProperties.size()] == '/' ||
       text[after + kProperties.size()] == '>')) {
    // The size goes directly behind the element name, which works whether or not attributes
    // follow: `<a:rPr lang="en"/>` becomes `<a:rPr sz="3400" lang="en"/>`.
    text.insert(after + kProperties.size(), " sz=\"" + value + "\"");
    return {};
  }
  // Run properties have to be the first child of a run, ahead of its text, hence the insertion
  // right behind the opening tag.
  text.insert(after, "<a:rPr sz=\"" + value + "\"/>");
  return {};
}

// A paragraph counts as empty when it has no properties, items, end properties or fragments.
// Centring passes over such a paragraph and so does not give it properties it never had.
bool has_content(const dml::text::TextParagraph& paragraph) {
  return paragraph.paragraph_properties.has_value() || !paragraph.items.empty() ||
         paragraph.end_paragraph_run_properties.has_value() || !paragraph.fragments.empty();
}

}  // namespace

ProgramResult<std::optional<std::string>> build_smartart_text(const std::optional<dml::text::TextBody>& text,
                                                              const TextStyle& style) {
  // A node without text is a success with an empty optional, which callers turn into a shape
  // without a text body. An error means that there was text and it could not be written.
  if (!text) return std::optional<std::string>();
  // The changes are made to a copy, because the body belongs to the graph and is passed as const.
  dml::text::TextBody body = *text;
  dml::text::BodyProperties& properties = body.body_properties;
  std::array<std::optional<dml::text::TextCoordinate>*, 4> insets{&properties.left_inset, &properties.top_inset,
                                                                  &properties.right_inset, &properties.bottom_inset};
  // Insets come in points in the order left, top, right, bottom, and replace whatever the body
  // had. A left inset of 7.2 becomes 91440 EMU.
  for (std::size_t i = 0; i < 4; ++i) *insets[i] = dml::text::InsetEmu{to_int32(style.insets[i] * kPointToEmu)};
  // Without an anchor in the style the body keeps its own.
  if (style.anchor) properties.anchor = *style.anchor;
  if (style.shrink) {
    // Replaces any autofit of the body, and the source held for the old one is cleared with it.
    // When the style does not shrink, both stay as they were.
    properties.autofit = dml::text::TextAutofit{dml::text::NormAutofit{}};
    properties.autofit_source = std::nullopt;
  }
  // Line spacing is applied only within this branch, so a style that gives a spacing has to ask
  // for centring as well. An alignment or spacing that the paragraph already has is kept.
  if (style.centre)
    for (dml::text::TextParagraph& paragraph : body.paragraphs) {
      if (!has_content(paragraph)) continue;
      if (!paragraph.paragraph_properties.has_value()) paragraph.paragraph_properties.emplace();
      dml::text::ParagraphProperties& pp = *paragraph.paragraph_properties;
      if (!pp.alignment) pp.alignment = dml::text::TextAlignment::Ctr;
      if (style.line_spacing && !pp.line_spacing.has_value())
        pp.line_spacing.emplace(dml::text::SpacingPoints{*style.line_spacing});
    }
  std::string written;
  // The element is named p:txBody so that the text can go straight into a p:sp.
  if (auto done = dml::text::write_text_body_fragment(written, body, "p:txBody"); !done)
    return std::unexpected(dml::text::format_text_error(done.error()));
  // The encoding is checked on the finished text, so bytes that are not UTF-8 end in an error
  // message and not in the output.
  if (auto invalid = base::validate_utf8(written)) return std::unexpected(invalid->message());
  // Sizes are set last and on the written text, which reaches each sz attribute the writer
  // produced, wherever in the body it stands.
  if (auto sized = apply_text_size(written, style.size); !sized) return std::unexpected(std::move(sized.error()));
  return std::optional<std::string>(std::move(written));
}

// Completes a starting style from the program: `shrink` comes from the font size rules and
// `anchor` from the text algorithm of the node called `name`. The size, centring, insets and
// spacing are returned as the caller gave them.
ProgramResult<TextStyle> apply_text_algorithm(const Instruction& root, std::string_view name, TextStyle style) {
  auto node = check_layout_ownership(root, name, std::nullopt);
  if (!node) return std::unexpected(std::move(node.error()));
  auto variables = program_variables(root);
  if (!variables) return std::unexpected(std::move(variables.error()));
  const Instruction* algorithm = nullptr;
  bool shrinks = false;
  // A primary font size rule applies to the node when it sits among the
  // node's own instructions without naming another node, or anywhere in the
  // program naming this one. A rule whose least size does not read allows
  // no shrinking.
  auto shrink_rule = [&](const Instruction& at, bool own) {
    const std::string* type = instruction_attribute(at, "type");
    if (at.kind != K::Rule || type == nullptr || *type != "primFontSz") return;
    const std::string* for_name = instruction_attribute(at, "forName");
    // A rule without a forName counts only when found among the node's own instructions; one with
    // a forName counts wherever it was found, provided it names this node.
    if (for_name == nullptr ? !own : *for_name != name) return;
    // The rule gives points and the style hundredths of a point. For a style of 3400, a least size
    // of 5 compares as 500 and allows shrinking, while 65 compares as 6500 and does not.
    if (const std::string* val = instruction_attribute(at, "val"))
      if (auto least = constraint_number(*val, "primFontSz", name); least && *least * 100 < style.size)
        shrinks = true;
  };
  auto own = [&](const Instruction& at) {
    const std::string* type = instruction_attribute(at, "type");
    // The first text algorithm wins. The visitor still returns false, since rules that apply to
    // the node may stand behind the algorithm.
    if (at.kind == K::Algorithm && type != nullptr && *type == "tx" && algorithm == nullptr) algorithm = &at;
    shrink_rule(at, true);
    return false;
  };
  auto named = [&](const Instruction& at) {
    shrink_rule(at, false);
    return false;
  };
  // The node's own instructions: its child layout nodes carry their own
  // text algorithms and rules.
  for (const Instruction& child : (*node)->children) {
    if (child.kind == K::LayoutNode) continue;
    auto searched = search_selected(child, *variables, own);
    if (!searched) return std::unexpected(std::move(searched.error()));
  }
  // This walk covers the whole program and may meet the node's rules a second time. That does no
  // harm, because `shrinks` is only ever set to true.
  if (auto searched = search_selected(root, *variables, named); !searched)
    return std::unexpected(std::move(searched.error()));
  // Overwrites the flag the caller passed in, so the program alone decides on shrinking.
  style.shrink = shrinks;
  // Without a text algorithm the anchor stays as the caller gave it, and the centre default below
  // does not apply.
  if (algorithm == nullptr) return style;
  // Centre is the default once there is a text algorithm. Only `t` and `b` change it; any other
  // value of txAnchorVert leaves the centre in place, and the first such parameter with a value
  // ends the search.
  style.anchor = dml::text::TextAnchor::Ctr;
  for (const Instruction& param : algorithm->children) {
    const std::string* type = instruction_attribute(param, "type");
    const std::string* val = instruction_attribute(param, "val");
    if (param.kind != K::Parameter || type == nullptr || *type != "txAnchorVert" || val == nullptr) continue;
    if (*val == "t") style.anchor = dml::text::TextAnchor::T;
    else if (*val == "b") style.anchor = dml::text::TextAnchor::B;
    break;
  }
  return style;
}

// Searches the whole program without evaluating conditions, so a constraint inside a branch that
// is not selected can be found too. selected_constraint_value is the counterpart that follows the
// conditions. A constraint without a factor is passed over.
ProgramResult<double> find_constraint_factor(const Instruction& root, std::string_view type, std::string_view name) {
  std::vector<const Instruction*> stack{&root};
  while (!stack.empty()) {
    const Instruction* at = stack.back();
    stack.pop_back();
    if (names_constraint(*at, type, name)) {
      if (const std::string* fact = instruction_attribute(*at, "fact")) {
        auto value = constraint_number(*fact, type, name);
        if (value) return value;
        // A malformed factor ends the search with its error, while one that is not finite is
        // skipped and a later constraint may still supply the number. The two cases are told apart
        // by the message of constraint_number.
        if (value.error().ends_with("is invalid")) return value;
      }
    }
    // Children are pushed in reverse so that the first child is popped first. This keeps document
    // order, on which the choice among several matching constraints rests.
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) stack.push_back(&*child);
  }
  return std::unexpected("SmartArt program is missing " + backquoted(type) + " factor for " + backquoted(name));
}

// Reads one attribute of a constraint, looking only in the branches that the conditions select. An
// absent constraint and one without the attribute give the same error.
ProgramResult<double> selected_constraint_value(const Instruction& root, std::string_view type,
                                                std::string_view name, std::string_view attribute) {
  auto variables = program_variables(root);
  if (!variables) return std::unexpected(std::move(variables.error()));
  const std::string* found = nullptr;
  auto visit = [&](const Instruction& at) {
    if (!names_constraint(at, type, name)) return false;
    found = instruction_attribute(at, attribute);
    // A matching constraint that lacks the attribute does not end the search, so a later match can
    // supply it. selected_constraint differs in this: it stops at the first match, whatever
    // attributes that has.
    return found != nullptr;
  };
  auto searched = search_selected(root, *variables, visit);
  if (!searched) return std::unexpected(std::move(searched.error()));
  if (found == nullptr)
    return std::unexpected("SmartArt program is missing selected " + backquoted(type) + " " + std::string(attribute) +
                           " for " + backquoted(name));
  return constraint_number(*found, type, name);
}

// Draws for each node a full-width band and a label lying across the band's upper edge. The
// label's left edge and width come from the program; the vertical places are fixed.
ProgramResult<SmartArtDrawing> layout_list1(const SmartArtGraph& graph, const FrameBounds& frame,
                                            const Instruction& root) {
  if (graph.nodes.size() != 3)
    return std::unexpected(std::string("authentic SmartArt list requires exactly three data nodes"));
  auto margin = find_constraint_factor(root, "w", "parentLeftMargin");
  if (!margin) return std::unexpected(std::move(margin.error()));
  auto width = find_constraint_factor(root, "w", "parentText");
  if (!width) return std::unexpected(std::move(width.error()));
  const double e = *margin;
  const double c = *width;
  // Both factors are shares of the reference width, and together they may not pass its right edge.
  // A margin of 0.05 and a width of 0.7 place the label at 28.8 with a width of 403.2.
  if (!(e >= 0 && e <= 1 && c >= 0 && c <= 1 && e + c <= 1))
    return std::unexpected(std::string("SmartArt list width constraints exceed the parent bounds"));
  // The tops of the bands lie 121.433 apart, and the labels follow at the same distance. Each
  // label, 79.032 high, is centred on the top edge of its band: 5.074 + 39.516 = 44.59. A change
  // to one table or height needs the matching change in the other.
  static constexpr std::array<double, 3> kBands{44.59, 166.02300000000002, 287.456};
  static constexpr std::array<double, 3> kTexts{5.074000000000005, 126.50700000000003, 247.94000000000003};
  // One style serves all three labels, at 34 points and without centring. It is worked out once,
  // since it depends on the program and not on the node.
  auto text_style = apply_text_algorithm(
      root, "parentText", TextStyle{3400, false, {15.3, 3, 15.3, 1}, std::nullopt, std::nullopt, false});
  if (!text_style) return std::unexpected(std::move(text_style.error()));
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 3; ++i) {
    GeneratedShape band = placed(frame, 0, kBands[i], 576, 67.465);
    band.preset = "rect";
    band.style_label = "conFgAcc1";
    band.index = i;
    // The band goes in ahead of its label, because shapes later in the tree are drawn on top.
    drawing.shapes.push_back(std::move(band));
    auto text = build_smartart_text(graph.nodes[i].text, *text_style);
    if (!text) return std::unexpected(std::move(text.error()));
    GeneratedShape label = placed(frame, kReferenceWidth * e, kTexts[i], kReferenceWidth * c, 79.032);
    label.preset = "roundRect";
    label.style_label = "node1";
    label.index = i;
    // A label without text is not marked, even where the rules allow shrinking, as there is
    // nothing to shrink.
    label.shrinks = text_style->shrink && text->has_value();
    label.text = std::move(*text);
    drawing.shapes.push_back(std::move(label));
  }
  return drawing;
}

// Draws four tiles without text and, over them, a centre shape that carries the text of the first
// node. Tile edges and the size of the centre are read from the selected constraints.
ProgramResult<SmartArtDrawing> layout_matrix1(const SmartArtGraph& graph, const FrameBounds& frame,
                                              const Instruction& root) {
  if (graph.nodes.size() != 3)
    return std::unexpected(std::string("authentic SmartArt matrix requires exactly three data nodes"));
  // The centre has to give its factors; the defaults that tile_edge applies to the tiles do not
  // exist here.
  auto centre_width = selected_constraint_value(root, "w", "centerTile", "fact");
  if (!centre_width) return std::unexpected(std::move(centre_width.error()));
  auto centre_height = selected_constraint_value(root, "h", "centerTile", "fact");
  if (!centre_height) return std::unexpected(std::move(centre_height.error()));
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string name = "tile" + std::to_string(i + 1);
    std::array<double, 4> edges{};
    // The edges are positions and not extents, so width and height below are differences: r minus
    // l and b minus t. Factors 0, 0, 0.5, 0.5 give a tile of 288 by 180 at the origin. Edges that
    // coincide give an empty tile, which the bounds check refuses.
    static constexpr std::array<std::string_view, 4> kEdges{"l", "t", "r", "b"};
    for (std::size_t k = 0; k < 4; ++k) {
      auto edge = tile_edge(root, kEdges[k], name);
      if (!edge) return std::unexpected(std::move(edge.error()));
      edges[k] = *edge;
    }
    GeneratedShape tile = placed(frame, kReferenceWidth * edges[0], kReferenceHeight * edges[1],
                                 kReferenceWidth * (edges[2] - edges[0]), kReferenceHeight * (edges[3] - edges[1]));
    tile.preset = "round1Rect";
    tile.style_label = "node1";
    tile.index = i;
    // The round1Rect preset rounds its top right corner. The flips move that corner to the top
    // left for the first tile, leave it for the second, and take it to the bottom left and bottom
    // right for the third and fourth.
    tile.flip_h = i == 0 || i == 2;
    tile.flip_v = i == 2 || i == 3;
    drawing.shapes.push_back(std::move(tile));
  }
  auto text_style = apply_text_algorithm(
      root, "centerTile", TextStyle{2900, true, {8.7, 10.7, 8.7, 10.7}, 3200, std::nullopt, false});
  if (!text_style) return std::unexpected(std::move(text_style.error()));
  auto text = build_smartart_text(graph.nodes[0].text, *text_style);
  if (!text) return std::unexpected(std::move(text.error()));
  const double cw = *centre_width;
  const double ch = *centre_height;
  // Half of what the centre leaves free goes on each side. A width factor of 0.3 gives a width of
  // 172.8 at x (576 - 172.8) / 2 = 201.6.
  GeneratedShape centre = placed(frame, (kReferenceWidth - kReferenceWidth * cw) / 2,
                                 (kReferenceHeight - kReferenceHeight * ch) / 2, kReferenceWidth * cw,
                                 kReferenceHeight * ch);
  centre.preset = "roundRect";
  centre.style_label = "fgShp";
  centre.shrinks = text_style->shrink && text->has_value();
  centre.text = std::move(*text);
  // Pushed last so that it is drawn over the tiles.
  drawing.shapes.push_back(std::move(centre));
  return drawing;
}

// Turns a path of M, L, C and Z commands, separated by spaces, into a custom geometry. Coordinates
// run from 0 to 100000 on both axes, whatever the proportions of the shape, and are copied as they
// stand without parsing or escaping, so the caller has to pass plain whole numbers.
std::string custom_geometry_xml(std::string_view commands) {
  // The element declares the `a` prefix itself, so the fragment does not rely on a declaration
  // around it.
  std::string out = "<a:custGeom xmlns:a=\"" + std::string(kDrawingMlNamespace) +
                    "\"><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>"
                    "<a:pathLst><a:path w=\"100000\" h=\"100000\">";
  // The words are views into `commands`, which has to outlive them.
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < commands.size();) {
    // When no space is left, find gives npos and the minimum turns it into the end of the text.
    // Without that, `end + 1` would wrap to 0 and the loop would start over. Repeated spaces give
    // empty words, which are dropped.
    const std::size_t end = std::min(commands.find(' ', at), commands.size());
    if (end > at) words.push_back(commands.substr(at, end - at));
    at = end + 1;
  }
  auto point = [&](std::size_t i) {
    return "<a:pt x=\"" + std::string(words[i]) + "\" y=\"" + std::string(words[i + 1]) + "\"/>";
  };
  for (std::size_t i = 0; i < words.size();) {
    const std::string_view command = words[i];
    // The length tests make sure that the operands exist before point() reads them. A trailing `M
    // 0` fails the test and is passed over word by word.
    if (command == "M" && i + 2 < words.size()) {
      out += "<a:moveTo>" + point(i + 1) + "</a:moveTo>";
      i += 3;
    } else if (command == "L" && i + 2 < words.size()) {
      out += "<a:lnTo>" + point(i + 1) + "</a:lnTo>";
      i += 3;
    } else if (command == "C" && i + 6 < words.size()) {
      // A curve takes seven words: the command, two control points and the end point.
      out += "<a:cubicBezTo>" + point(i + 1) + point(i + 3) + point(i + 5) + "</a:cubicBezTo>";
      i += 7;
    } else {
      // Z closes the path and takes no operands. Any other word that lands here is skipped without
      // an error.
      if (command == "Z") out += "<a:close/>";
      ++i;
    }
  }
  return out + "</a:path></a:pathLst></a:custGeom>";
}

// Finds the factor of the sibSp constraint that names no node, walking all branches in document
// order. Here a factor that is not finite is an error like a malformed one, while
// find_constraint_factor would go on searching.
ProgramResult<double> find_global_factor(const Instruction& root) {
  std::vector<const Instruction*> stack{&root};
  while (!stack.empty()) {
    const Instruction* at = stack.back();
    stack.pop_back();
    if (names_constraint(*at, "sibSp", ""))
      if (const std::string* fact = instruction_attribute(*at, "fact")) {
        auto value = constraint_number(*fact, "sibSp", "");
        if (!value) return std::unexpected(std::string("SmartArt global constraint `sibSp` is invalid"));
        return value;
      }
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) stack.push_back(&*child);
  }
  return std::unexpected(std::string("SmartArt program is missing global `sibSp` factor"));
}

ProgramResult<double> selected_aspect_ratio(const Instruction& root) {
  auto variables = program_variables(root);
  if (!variables) return std::unexpected(std::move(variables.error()));
  // All selected values are collected, and the visitor does not stop at the first, so that a
  // second `ar` can be reported and not silently ignored.
  std::vector<const std::string*> values;
  auto visit = [&](const Instruction& at) {
    const std::string* type = instruction_attribute(at, "type");
    if (at.kind == K::Parameter && type != nullptr && *type == "ar")
      if (const std::string* val = instruction_attribute(at, "val")) values.push_back(val);
    return false;
  };
  auto searched = search_selected(root, *variables, visit);
  if (!searched) return std::unexpected(std::move(searched.error()));
  if (values.empty()) return std::unexpected(std::string("SmartArt program is missing parameter `ar`"));
  if (values.size() > 1) return std::unexpected(std::string("SmartArt program has duplicate selected parameter `ar`"));
  // Only the syntax is checked here. An infinite or NaN ratio carries through into the shapes'
  // extents, and check_generated_bounds then refuses the drawing.
  const std::optional<double> value = base::parse_xsd_double(*values.front());
  if (!value) return std::unexpected(std::string("SmartArt parameter `ar` is invalid"));
  return *value;
}

namespace {

// Places a shape that carries text, with position and size in reference units. When there is no
// text the shape is still made, and its `text` stays empty.
ProgramResult<GeneratedShape> text_shape(const FrameBounds& frame, double x, double y, double w, double h,
                                         std::string_view preset, std::string_view label, std::uint32_t index,
                                         const std::optional<dml::text::TextBody>& text, const TextStyle& style) {
  auto body = build_smartart_text(text, style);
  if (!body) return std::unexpected(std::move(body.error()));
  GeneratedShape shape = placed(frame, x, y, w, h);
  shape.preset = preset;
  shape.style_label = label;
  shape.index = index;
  shape.text = std::move(*body);
  return shape;
}

}  // namespace

// Draws a root above two children, each as a background card with a text card shifted over it, and
// one connector for each edge. All sizes derive from `g`, the width of one node column.
ProgramResult<SmartArtDrawing> layout_hierarchy1(const SmartArtGraph& graph, const FrameBounds& frame,
                                                 const Instruction& root) {
  if (graph.nodes.size() != 3 || graph.edges.size() != 2)
    return std::unexpected(std::string("authentic SmartArt hierarchy requires one root and two children"));
  std::array<double, 7> factors{};
  // The order has to match the names that take the factors apart below. The sixth entry is a blank
  // that holds the place of the global sibling spacing, which names no node and is read by
  // find_global_factor.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFactors{{{"w", "background"},
                                                                                          {"h", "background"},
                                                                                          {"l", "text"},
                                                                                          {"t", "text"},
                                                                                          {"h", "composite"},
                                                                                          {"", ""},
                                                                                          {"sp", "hierRoot1"}}};
  for (std::size_t i = 0; i < kFactors.size(); ++i) {
    auto value = i == 5 ? find_global_factor(root) : find_constraint_factor(root, kFactors[i].first, kFactors[i].second);
    if (!value) return std::unexpected(std::move(value.error()));
    factors[i] = *value;
  }
  const auto [bg_w, bg_h, tx_l, tx_t, comp_h, sib, root_sp] = factors;
  // The reference width holds two columns, the gap between them and a margin of 0.1504 columns on
  // either side, together 0.3008. With a gap factor of 0.1, g is 576 / 2.4008 = 239.92.
  const double g = kReferenceWidth / (2 + sib + 0.3008);
  // Centres the root's column: with g at 239.92, x0 is 168.04.
  const double x0 = (kReferenceWidth - g) / 2;
  const double w = bg_w * g;
  // The height factor refers to the width of the background and not to the column, hence both
  // factors.
  const double h = bg_h * bg_w * g;
  const TextStyle style{4000, true, {7.2, 8.3, 7.2, 6.1}, 4300, std::nullopt, false};
  // The children's row starts one composite height plus the gap below the root, the gap being a
  // share of that height.
  const double row = comp_h * g * (1 + root_sp);
  // The first node takes the root's place at the top and the other two go left and right, whatever
  // the edges say; the edges only decide which cards are connected. With g at 239.92 and a gap of
  // 0.1 the children start at x 36.08 and 300.
  const std::array<std::pair<double, double>, 3> corners{
      {{x0, 0}, {0.1504 * g, row}, {0.1504 * g + (1 + sib) * g, row}}};
  SmartArtDrawing drawing;
  std::array<std::size_t, 3> backgrounds{};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto [x, y] = corners[i];
    GeneratedShape background = placed(frame, x, y, w, h);
    background.preset = "roundRect";
    background.style_label = "node0";
    background.index = i;
    // The roundRect adjustment counts in 100000ths of the shorter side, so 10000 rounds the
    // corners by a tenth of it. The text card takes the same value so that both outlines match.
    background.adjustments = {{"adj", 10000}};
    // Background and text cards alternate in the list, so the backgrounds land at 0, 2 and 4.
    // Positions are kept and not pointers, because the list may move in memory as it grows.
    backgrounds[i] = drawing.shapes.size();
    drawing.shapes.push_back(std::move(background));
    // The text card has the size of its background and is shifted by the program's offsets. It
    // follows the background in the list and so covers it.
    auto text = text_shape(frame, x + tx_l * g, y + tx_t * g, w, h, "roundRect", i == 0 ? "fgAcc0" : "fgAcc2", i,
                           graph.nodes[i].text, style);
    if (!text) return std::unexpected(std::move(text.error()));
    text->adjustments = {{"adj", 10000}};
    drawing.shapes.push_back(std::move(*text));
  }
  // Edges name their nodes by id, while the backgrounds are kept by position. An id that is not
  // among the nodes makes the whole layout fail below.
  auto node_at = [&](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
      if (graph.nodes[i].id == id) return i;
    return std::nullopt;
  };
  for (const SmartArtGraphEdge& edge : graph.edges) {
    const std::optional<std::size_t> parent = node_at(edge.parent);
    if (!parent) return std::unexpected("missing hierarchy source " + backquoted(edge.parent));
    const std::optional<std::size_t> child = node_at(edge.child);
    if (!child) return std::unexpected("missing hierarchy destination " + backquoted(edge.child));
    // These references stay valid, as the loop adds to the connectors and no longer to the shapes.
    const GeneratedShape& from = drawing.shapes[backgrounds[*parent]];
    const GeneratedShape& to = drawing.shapes[backgrounds[*child]];
    GeneratedConnector connector;
    connector.preset = "bentConnector3";
    connector.style_label = "parChTrans1D1";
    // The line drops to 68148 of 100000 of the height, crosses over and drops to the child. The
    // path is drawn for a child to the right; for one to the left, emit_connector_xml mirrors it
    // with flipH.
    connector.custom_geometry = custom_geometry_xml("M 0 0 L 0 68148 L 100000 68148 L 100000 100000");
    // Runs from the middle of the parent's bottom edge to the middle of the child's top edge. The
    // cards are already placed in the frame, so these coordinates must not go through placed()
    // again.
    connector.x1 = from.x + from.width / 2;
    connector.y1 = from.y + from.height;
    connector.x2 = to.x + to.width / 2;
    connector.y2 = to.y;
    drawing.connectors.push_back(std::move(connector));
  }
  return drawing;
}

// Uses fixed places for three text boxes and three arrows and reads nothing from the program,
// which is why the function takes no root. check_cycle1_profile makes sure that the layout is the
// one these numbers belong to.
ProgramResult<SmartArtDrawing> layout_cycle1(const SmartArtGraph& graph, const FrameBounds& frame) {
  if (graph.nodes.size() != 3)
    return std::unexpected(
        std::string("PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes"));
  // The rectangle is in reference units, while the path inside it runs from 0 to 100000 on each
  // axis.
  struct Arrow {
    double x, y, w, h;
    std::string_view path;
  };
  // Top left corners of the text boxes, each 168 by 144. The second box ends at 216 + 144 = 360,
  // exactly on the lower edge, so a larger box would fail the bounds check.
  static constexpr std::array<std::pair<double, double>, 3> kTexts{{{326, 18}, {212, 216}, {98, 18}}};
  static constexpr std::array<Arrow, 3> kArrows{{
      {354.714844, 162.070312, 76.035156, 123.066407,
       "M 100000 324 C 99178 34210 74410 66180 32207 87831 L 44043 100000 L 0 88805 L 2219 56994 L 14025 69135 "
       "C 45995 51532 64562 26456 65204 0 Z"},
      {129.750001, 162.269614, 98.347706, 120.429749,
       "M 86142 100000 C 49791 82163 24808 52235 17762 18086 L 0 18304 L 29209 0 L 62772 17532 L 45049 17749 "
       "C 51690 44239 71621 67240 100000 81164 Z"},
      {237.890681, 4.234377, 95.574267, 57.816436,
       "M 0 38754 C 26534 22309 55352 18681 83087 28295 L 89504 0 L 100000 60178 L 66829 100000 L 73229 71772 "
       "C 51907 65651 29983 69049 9719 81609 Z"},
  }};
  const TextStyle style{4600, true, {7.2, 13.2, 7.2, 1.2}, 4900, std::nullopt, false};
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto text = text_shape(frame, kTexts[i].first, kTexts[i].second, 168, 144, "rect", "revTx", i,
                           graph.nodes[i].text, style);
    if (!text) return std::unexpected(std::move(text.error()));
    drawing.shapes.push_back(std::move(*text));
    GeneratedShape arrow = placed(frame, kArrows[i].x, kArrows[i].y, kArrows[i].w, kArrows[i].h);
    arrow.preset = "circularArrow";
    arrow.style_label = "node1";
    arrow.index = i;
    // The custom geometry decides the outline; the preset named above is not written when there is
    // one.
    arrow.custom_geometry = custom_geometry_xml(kArrows[i].path);
    drawing.shapes.push_back(std::move(arrow));
  }
  return drawing;
}

// Draws a large circle with the text of the first node and six smaller ones without text, at
// places read from the selected constraints. Horizontal factors are shares of a width derived from
// the aspect ratio, vertical ones of the reference height.
ProgramResult<SmartArtDrawing> layout_circle_relationship(const SmartArtGraph& graph, const FrameBounds& frame,
                                                          const Instruction& root) {
  if (graph.nodes.size() != 3)
    return std::unexpected(std::string("authentic SmartArt relationship requires exactly three data nodes"));
  auto ratio = selected_aspect_ratio(root);
  if (!ratio) return std::unexpected(std::move(ratio.error()));
  auto box = [&](std::string_view name) -> ProgramResult<std::array<double, 4>> {
    std::array<double, 4> out{};
    // Unlike the tiles of the matrix, these boxes are given by position and extent. All four
    // factors have to be there, and one that is missing fails the drawing.
    static constexpr std::array<std::string_view, 4> kEdges{"l", "t", "w", "h"};
    for (std::size_t k = 0; k < 4; ++k) {
      auto value = selected_constraint_value(root, kEdges[k], name, "fact");
      if (!value) return std::unexpected(std::move(value.error()));
      out[k] = *value;
    }
    return out;
  };
  // The width that horizontal factors refer to. A ratio of 1.2 gives 432 and leaves 144 free, so
  // `c` becomes 144 * 11 / 9 = 176; at a ratio of 1.6 nothing is free and the shift is 0.
  const double b = *ratio * kReferenceHeight;
  // Eleven ninths of the free width, as the built-in drawing places it.
  const double c = (kReferenceWidth - b) * 1.2222222222222223;
  auto parent = box("Parent");
  if (!parent) return std::unexpected(std::move(parent.error()));
  const auto [l, t, w, h] = *parent;
  SmartArtDrawing drawing;
  auto centre = text_shape(frame, l * b + c, t * kReferenceHeight, w * b, h * kReferenceHeight, "ellipse", "node0", 0,
                           graph.nodes[0].text, TextStyle{4000, true, {12, 12, 12, 12}, 4500, std::nullopt, false});
  if (!centre) return std::unexpected(std::move(centre.error()));
  drawing.shapes.push_back(std::move(*centre));
  for (std::uint32_t i = 0; i < 6; ++i) {
    // The program counts its accents from 1, the loop from 0.
    auto accent = box("Accent" + std::to_string(i + 1));
    if (!accent) return std::unexpected(std::move(accent.error()));
    const auto [al, at, aw, ah] = *accent;
    const double across = aw * b;
    const double down = ah * kReferenceHeight;
    // The lesser of the two extents serves as both, which keeps the circle round in reference
    // space. If one extent is NaN the other is taken, since what std::min gives for NaN depends on
    // the order of its arguments.
    const double side = std::isnan(across) ? down : std::isnan(down) ? across : std::min(across, down);
    GeneratedShape circle = placed(frame, al * b + c, at * kReferenceHeight, side, side);
    circle.preset = "ellipse";
    // The labels alternate: the first, third and fifth accents take node1, the others node2.
    circle.style_label = i % 2 == 0 ? "node1" : "node2";
    circle.index = i;
    drawing.shapes.push_back(std::move(circle));
  }
  return drawing;
}

// Draws three levels from top to bottom, each a trapezoid with a text box over it. The level
// height comes from the `h` constraint of the node `level`; the widths are fixed.
ProgramResult<SmartArtDrawing> layout_pyramid1(const SmartArtGraph& graph, const FrameBounds& frame,
                                               const Instruction& root) {
  if (graph.nodes.size() != 3)
    return std::unexpected(std::string("authentic SmartArt pyramid requires exactly three data nodes"));
  auto level = check_layout_ownership(root, "level", std::nullopt);
  if (!level) return std::unexpected(std::move(level.error()));
  const std::string* height = nullptr;
  // Looks only at constraint lists directly under the node and does not enter a choose. The first
  // `h` settles the matter: if it has no val the layout fails, even if another `h` follows.
  for (const Instruction& list : (*level)->children) {
    if (list.kind != K::ConstraintList) continue;
    for (const Instruction& constr : list.children) {
      const std::string* type = instruction_attribute(constr, "type");
      if (constr.kind == K::Constraint && type != nullptr && *type == "h") {
        height = instruction_attribute(constr, "val");
        if (height == nullptr) return std::unexpected(std::string("SmartArt layout node `level` is missing `h` val"));
        break;
      }
    }
    // The inner break leaves just one list; this one keeps a later list from replacing the height.
    if (height != nullptr) break;
  }
  if (height == nullptr) return std::unexpected(std::string("SmartArt layout node `level` is missing `h` val"));
  const std::optional<double> val = base::parse_xsd_double(*height);
  if (!val) return std::unexpected(std::string("SmartArt layout node `level` constraint `h` is invalid"));
  // A val of 500 makes a level 120 high, so that three of them fill the reference height of 360. A
  // larger val pushes the lowest level past the frame, and the bounds check refuses the drawing.
  const double u = *val * 120 / 500;
  // Left and right ends of each top edge, in 100000ths of the level's width. They make the slanted
  // sides meet: the second level is 384 wide, and its top from 25000 to 75000 is 192, the full
  // width of the level above. The first level has both ends at the middle, which gives the tip.
  static constexpr std::array<std::pair<int, int>, 3> kTops{{{50000, 50000}, {25000, 75000}, {16667, 83333}}};
  // The side insets of 96 on the second level equal the width of its slant, a quarter of 384, and
  // keep the text between the ends of the top edge.
  static constexpr std::array<std::array<double, 4>, 3> kInsets{{{4.4, 7, 4.4, 1}, {96, 6.4, 96, 4.4}, {4.4, 6.5, 4.4, 2.3}}};
  // Each level is 192 wider than the one above and starts 96 further left. These widths and the
  // top edges above depend on each other.
  const std::array<std::array<double, 4>, 3> boxes{{{192, 0, 192, u}, {96, u, 384, u}, {0, 2 * u, 576, u}}};
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto [x, y, w, h] = boxes[i];
    GeneratedShape shape = placed(frame, x, y, w, h);
    shape.preset = "trapezoid";
    shape.custom_geometry = custom_geometry_xml("M 0 100000 L " + std::to_string(kTops[i].first) + " 0 L " +
                                                std::to_string(kTops[i].second) + " 0 L 100000 100000 Z");
    shape.style_label = "node1";
    shape.index = i;
    drawing.shapes.push_back(std::move(shape));
    TextStyle style{4400, true, {}, 4600, std::nullopt, false};
    std::copy(kInsets[i].begin(), kInsets[i].end(), style.insets);
    // The text lies in a rectangle of its own on the level's box, added after the trapezoid so
    // that it is drawn on top.
    auto text = text_shape(frame, x, y, w, h, "rect", "revTx", i, graph.nodes[i].text, style);
    if (!text) return std::unexpected(std::move(text.error()));
    drawing.shapes.push_back(std::move(*text));
  }
  return drawing;
}

// Stands in for the program checks that the other families go through. The fixed places of
// layout_cycle1 suit one layout only, so the identifier has to be the built-in prefix followed by
// exactly this name; a missing identifier fails too.
ProgramResult<void> check_cycle1_profile(const LayoutDefinition& layout, std::uint64_t node_count) {
  if (node_count != 3)
    return std::unexpected(
        std::string("PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes"));
  if (!layout.unique_id || !layout.unique_id->starts_with(kBuiltInLayoutPrefix) ||
      layout.unique_id->substr(kBuiltInLayoutPrefix.size()) != "2005/8/layout/cycle1")
    return std::unexpected(std::string("PowerPoint 16.104 cycle1 compatibility profile requires the pinned cycle1 identity"));
  return {};
}

// Pairs layout node names with the style labels they have to carry, which layout_smartart_diagram
// checks before generating. The tables are static because the returned span only points to them; a
// local array would be gone by the time the caller reads it.
std::span<const std::pair<std::string_view, std::string_view>> layout_ownership_table(LayoutFamilyKind family) {
  using Owner = std::pair<std::string_view, std::string_view>;
  static constexpr std::array<Owner, 2> kList1{{{"parentText", "node1"}, {"childText", "conFgAcc1"}}};
  static constexpr std::array<Owner, 3> kHierarchy1{{{"background", "node0"}, {"text", "fgAcc0"}, {"text2", "fgAcc2"}}};
  static constexpr std::array<Owner, 2> kCycle1{{{"node", "revTx"}, {"sibTrans", "node1"}}};
  static constexpr std::array<Owner, 3> kCircle{{{"Parent", "node0"}, {"Child1", "node1"}, {"Accent2", "node1"}}};
  static constexpr std::array<Owner, 2> kMatrix1{{{"tile1", "node1"}, {"centerTile", "fgShp"}}};
  static constexpr std::array<Owner, 2> kPyramid1{{{"acctBkgd", "alignAcc1"}, {"levelTx", "revTx"}}};
  switch (family) {
    case LayoutFamilyKind::List1: return kList1;
    case LayoutFamilyKind::Hierarchy1: return kHierarchy1;
    case LayoutFamilyKind::Cycle1: return kCycle1;
    case LayoutFamilyKind::CircleRelationship: return kCircle;
    case LayoutFamilyKind::Matrix1: return kMatrix1;
    case LayoutFamilyKind::Pyramid1: return kPyramid1;
    case LayoutFamilyKind::Unknown: break;
  }
  // An unknown family gives an empty span, so there is nothing to check.
  return {};
}

ProgramResult<SmartArtDrawing> layout_smartart_diagram(const DiagramDataModel& data, const LayoutDefinition& layout,
                                                       const QuickStyleDefinition& style,
                                                       const ColorsDefinition& colors, const FrameBounds& frame) {
  // Written as `!(width > 0)`, the test refuses zero and negative extents alike. The generators
  // scale by these numbers, and an empty frame would make each shape empty.
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
      !std::isfinite(frame.height) || !(frame.width > 0) || !(frame.height > 0))
    return std::unexpected(std::string("SmartArt frame has non-finite or empty bounds"));
  auto graph = build_smartart_graph(data);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const LayoutFamily& family = layout.family;
  if (family.kind == LayoutFamilyKind::Unknown)
    return std::unexpected("unsupported SmartArt layout family " + backquoted(family.unknown_text));
  if (!layout.root) return std::unexpected(std::string("SmartArt layout has no projected instruction root"));
  const Instruction& root = *layout.root;
  // The checks of attributes and parameters cover all families and come before anything evaluates
  // the program.
  if (auto checked = check_instruction_attributes(root, 0); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = check_algorithm_parameters(root, false); !checked)
    return std::unexpected(std::move(checked.error()));
  // cycle1 skips the checks of profile, topology and digest; its own check follows in the switch
  // below.
  const bool cycle = family.kind == LayoutFamilyKind::Cycle1;
  if (!cycle) {
    if (auto profile = check_exact_layout_profile(family, root, graph->nodes.size()); !profile)
      return std::unexpected(std::move(profile.error()));
    if (auto topology = check_layout_topology(family, root); !topology)
      return std::unexpected(std::move(topology.error()));
    // A family without a pinned digest is generated on the strength of
    // the profile and topology checks alone; the caller says so.
    if (pinned_program_digest(family.kind))
      if (auto identity = check_layout_program_identity(family, root); !identity)
        return std::unexpected(std::move(identity.error()));
  }
  auto counters = evaluate_smartart_program(root, graph->nodes.size());
  if (!counters) return std::unexpected(std::move(counters.error()));
  // Each of the six counts has to be above zero, so a program without a single rule, for example,
  // is refused even if the generator would not have needed one.
  if (counters->layout_nodes == 0 || counters->shapes == 0 || counters->presentation_mappings == 0 ||
      counters->algorithms == 0 || counters->constraints == 0 || counters->rules == 0)
    return std::unexpected(std::string("SmartArt instruction program omits required executable semantics"));
  for (const auto& [name, label] : layout_ownership_table(family.kind))
    if (auto owned = check_layout_ownership(root, name, label); !owned)
      return std::unexpected(std::move(owned.error()));
  // A placeholder that the switch replaces. The unknown family was turned away above, so the empty
  // message is not what a caller gets to see.
  ProgramResult<SmartArtDrawing> drawing = std::unexpected(std::string());
  switch (family.kind) {
    case LayoutFamilyKind::List1: drawing = layout_list1(*graph, frame, root); break;
    case LayoutFamilyKind::Hierarchy1: drawing = layout_hierarchy1(*graph, frame, root); break;
    case LayoutFamilyKind::Cycle1:
      if (auto profile = check_cycle1_profile(layout, graph->nodes.size()); !profile)
        return std::unexpected(std::move(profile.error()));
      drawing = layout_cycle1(*graph, frame);
      break;
    case LayoutFamilyKind::CircleRelationship: drawing = layout_circle_relationship(*graph, frame, root); break;
    case LayoutFamilyKind::Matrix1: drawing = layout_matrix1(*graph, frame, root); break;
    case LayoutFamilyKind::Pyramid1: drawing = layout_pyramid1(*graph, frame, root); break;
    case LayoutFamilyKind::Unknown: break;
  }
  if (!drawing) return drawing;
  // Checking the labels here makes a missing style fail the layout as a whole, before
  // emit_smartart_shapes has taken an id or written text.
  for (const GeneratedShape& shape : drawing->shapes)
    if (auto checked = check_generated_style_label(shape.style_label, style, colors); !checked)
      return std::unexpected(std::move(checked.error()));
  for (const GeneratedConnector& connector : drawing->connectors)
    if (auto checked = check_generated_style_label(connector.style_label, style, colors); !checked)
      return std::unexpected(std::move(checked.error()));
  // Comes last because it needs the final places in the frame. This is also where factors that are
  // too large or not finite come out.
  if (auto checked = check_generated_bounds(drawing->shapes, frame); !checked)
    return std::unexpected(std::move(checked.error()));
  return drawing;
}

// Builds the p:style of a shape from the label's four references and the colours at `index`. The
// index wraps within each colour list separately, so lists of different lengths can be combined.
ProgramResult<std::string> build_smartart_style(const StyleLabel& style, const ColorLabel& colors,
                                                std::uint32_t index) {
  if (!style.line_index) return std::unexpected(std::string("SmartArt style label has no line reference"));
  if (!style.fill_index) return std::unexpected(std::string("SmartArt style label has no fill reference"));
  if (!style.effect_index) return std::unexpected(std::string("SmartArt style label has no effect reference"));
  if (!style.font_index) return std::unexpected(std::string("SmartArt style label has no font reference"));
  // Only these three names are accepted, which is also why the font can be written below without
  // escaping.
  const std::string& font = *style.font_index;
  if (font != "none" && font != "major" && font != "minor")
    return std::unexpected("unsupported SmartArt font reference " + backquoted(font));
  const dml::ColorChoice* fill = pick(colors.fill, index);
  if (fill == nullptr) return std::unexpected(std::string("SmartArt colour label has no fill colour"));
  const dml::ColorChoice* line = pick(colors.line, index);
  if (line == nullptr) return std::unexpected(std::string("SmartArt colour label has no line colour"));
  const dml::ColorChoice* effect = pick(colors.effect, index);
  // An effect without a colour takes the fill's, and text without one takes the font colour of the
  // style label. Fill and line have no such fallback and are errors above. If the text finds no
  // colour at all, the font reference is written empty.
  if (effect == nullptr) effect = fill;
  const dml::ColorChoice* text = pick(colors.text_fill, index);
  if (text == nullptr && style.font_color) text = &*style.font_color;
  std::string text_xml;
  if (text != nullptr) {
    auto written = color_xml(*text);
    if (!written) return written;
    text_xml = std::move(*written);
  }
  auto line_xml = color_xml(*line);
  if (!line_xml) return line_xml;
  auto fill_xml = color_xml(*fill);
  if (!fill_xml) return fill_xml;
  auto effect_xml = color_xml(*effect);
  if (!effect_xml) return effect_xml;
  // The four references have to stand in this order, which the schema prescribes.
  return "<p:style><a:lnRef idx=\"" + std::to_string(*style.line_index) + "\">" + *line_xml +
         "</a:lnRef><a:fillRef idx=\"" + std::to_string(*style.fill_index) + "\">" + *fill_xml +
         "</a:fillRef><a:effectRef idx=\"" + std::to_string(*style.effect_index) + "\">" + *effect_xml +
         "</a:effectRef><a:fontRef idx=\"" + font + "\">" + text_xml + "</a:fontRef></p:style>";
}

ProgramResult<std::string> emit_connector_xml(const GeneratedConnector& connector, std::uint32_t id,
                                              const std::string& style_xml, const ColorLabel& colors) {
  // The line takes the first colour of the list, matching index 0 with which the caller builds a
  // connector's style.
  const dml::ColorChoice* line = pick(colors.line, 0);
  if (line == nullptr) return std::unexpected(std::string("SmartArt colour label has no line colour"));
  auto line_xml = color_xml(*line);
  if (!line_xml) return line_xml;
  // The least extent on each axis is one EMU.
  constexpr double kLeast = 1.0 / kPointToEmu;
  std::string out = "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"SmartArt connector " +
                    std::to_string(id) + "\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm";
  // A transform holds a top left corner and an extent, not a direction, so the flips say where the
  // line starts. From (300, 100) to (200, 150) the offset is (200, 100), the extent 100 by 50, and
  // flipH is set.
  if (connector.x2 < connector.x1) out += " flipH=\"1\"";
  if (connector.y2 < connector.y1) out += " flipV=\"1\"";
  out += "><a:off x=\"" + std::to_string(to_emu(std::min(connector.x1, connector.x2))) + "\" y=\"" +
         std::to_string(to_emu(std::min(connector.y1, connector.y2))) + "\"/><a:ext cx=\"" +
         std::to_string(to_emu(std::max(std::abs(connector.x2 - connector.x1), kLeast))) + "\" cy=\"" +
         std::to_string(to_emu(std::max(std::abs(connector.y2 - connector.y1), kLeast))) + "\"/></a:xfrm>";
  // A custom geometry takes precedence, and the preset name is then not written.
  if (connector.custom_geometry) {
    out += *connector.custom_geometry;
  } else {
    out += "<a:prstGeom prst=\"";
    xml::append_attribute_escaped(out, connector.preset);
    out += "\"><a:avLst/></a:prstGeom>";
  }
  out += "<a:ln w=\"25400\"><a:solidFill>" + *line_xml + "</a:solidFill></a:ln></p:spPr>" + style_xml + "</p:cxnSp>";
  return out;
}

// Writes the whole diagram as a run of p:cxnSp and p:sp elements without a parent around them. Ids
// come from `ids` and stay taken if a later step fails. `shrinking` may be null; otherwise it
// receives the id and style label of each shape whose text may shrink.
ProgramResult<std::string> emit_smartart_shapes(const dml::Transform2D& frame, pml::UsedShapeIds& ids,
                                                const SmartArtParts& parts,
                                                std::vector<std::pair<std::uint32_t, std::string>>* shrinking) {
  // A message in a slot stands in place of the part's record. The records are dereferenced below
  // without a further test, so these four returns have to come first.
  if (const std::string* message = slot_message(parts.data)) return std::unexpected(*message);
  if (const std::string* message = slot_message(parts.layout)) return std::unexpected(*message);
  if (const std::string* message = slot_message(parts.quick_style)) return std::unexpected(*message);
  if (const std::string* message = slot_message(parts.colors)) return std::unexpected(*message);
  auto bounds = smartart_frame_bounds(frame);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  const QuickStyleDefinition& style = *slot_record(parts.quick_style);
  const ColorsDefinition& colors = *slot_record(parts.colors);
  auto drawing = layout_smartart_diagram(*slot_record(parts.data), *slot_record(parts.layout), style, colors, *bounds);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  // The style of a label with its colours at `index`.
  auto styled = [&](const std::string& label, std::uint32_t index) -> ProgramResult<std::pair<std::string, const ColorLabel*>> {
    // The lookup gives the style text and, beside it, the colour label, which a connector needs
    // again for its line. That pointer leads into `colors` and is not owned by the result.
    const StyleLabel* style_label = find_style(style, label);
    if (style_label == nullptr || !style_label->has_style)
      return std::unexpected("SmartArt style label " + backquoted(label) + " has no shape style");
    const ColorLabel* color_label = find_colors(colors, label);
    if (color_label == nullptr) return std::unexpected("SmartArt colour label " + backquoted(label) + " is missing");
    auto style_xml = build_smartart_style(*style_label, *color_label, index);
    if (!style_xml) return std::unexpected(std::move(style_xml.error()));
    return std::pair{std::move(*style_xml), color_label};
  };
  std::string out;
  // Connectors first, so that they are drawn beneath the shapes.
  for (const GeneratedConnector& connector : drawing->connectors) {
    const std::uint32_t id = pml::take_free_shape_id(ids);
    auto own = styled(connector.style_label, 0);
    if (!own) return std::unexpected(std::move(own.error()));
    auto connector_xml = emit_connector_xml(connector, id, own->first, *own->second);
    if (!connector_xml) return connector_xml;
    out += *connector_xml;
  }
  for (const GeneratedShape& shape : drawing->shapes) {
    const std::uint32_t id = pml::take_free_shape_id(ids);
    // Recorded under the id just taken, so the caller can find the shape again in the text that is
    // returned.
    if (shrinking != nullptr && shape.shrinks) shrinking->emplace_back(id, shape.style_label);
    auto own = styled(shape.style_label, shape.index);
    if (!own) return std::unexpected(std::move(own.error()));
    const std::string& style_xml = own->first;
    out += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"SmartArt node " + std::to_string(id) +
           "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm";
    // Angles are written in 60000ths of a degree, so 90 degrees become 5400000. The attribute is
    // left out when the rounded angle is 0.
    const std::int32_t rotation = to_int32(shape.rotation * 60000);
    if (rotation != 0) out += " rot=\"" + std::to_string(rotation) + "\"";
    if (shape.flip_h) out += " flipH=\"1\"";
    if (shape.flip_v) out += " flipV=\"1\"";
    out += "><a:off x=\"" + std::to_string(to_emu(shape.x)) + "\" y=\"" + std::to_string(to_emu(shape.y)) +
           "\"/><a:ext cx=\"" + std::to_string(to_emu(shape.width)) + "\" cy=\"" + std::to_string(to_emu(shape.height)) +
           "\"/></a:xfrm>";
    if (shape.custom_geometry) {
      out += *shape.custom_geometry;
    } else {
      out += "<a:prstGeom prst=\"";
      xml::append_attribute_escaped(out, shape.preset);
      out += "\"><a:avLst>";
      // Adjustments belong to the preset and are written only with it. The pair `adj` and 10000
      // becomes a guide with the formula `val 10000`.
      for (const auto& [guide, value] : shape.adjustments) {
        out += "<a:gd name=\"";
        xml::append_attribute_escaped(out, guide);
        out += "\" fmla=\"val " + std::to_string(to_int32(value)) + "\"/>";
      }
      out += "</a:avLst></a:prstGeom>";
    }
    out += "</p:spPr>";
    // The schema wants the style after the shape properties and before the text body.
    out += style_xml;
    if (shape.text) out += *shape.text;
    out += "</p:sp>";
  }
  return out;
}

}  // namespace kavlo::smartart
