#include "smartart/generate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "base/utf8.h"
#include "dml/text/error.h"
#include "dml/text/text_body.h"
#include "smartart/profile.h"
#include "xml/writer.h"

namespace kavlo::smartart {

namespace {

using K = DiagramInstructionKind;

constexpr double kReferenceWidth = 576.0;
constexpr double kReferenceHeight = 360.0;
constexpr double kPointToEmu = 12700.0;
constexpr std::uint64_t kGeneratorNodeCount = 3;


// Points to EMU, rounded half away from zero; NaN gives 0 and values beyond
// the range clamp.
std::int64_t to_emu(double points) {
  const double emu = std::round(points * kPointToEmu);
  if (std::isnan(emu)) return 0;
  if (emu >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (emu <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(emu);
}

std::int32_t to_int32(double value) {
  const double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// A shape at reference position and size, mapped into the frame.
GeneratedShape placed(const FrameBounds& frame, double x, double y, double w, double h) {
  GeneratedShape shape;
  shape.x = frame.x + x * frame.width / kReferenceWidth;
  shape.y = frame.y + y * frame.height / kReferenceHeight;
  shape.width = w * frame.width / kReferenceWidth;
  shape.height = h * frame.height / kReferenceHeight;
  return shape;
}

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
  if (visit(instruction)) return true;
  if (instruction.kind == K::Choose) {
    for (const Instruction& branch : instruction.children) {
      if (branch.kind == K::If) {
        auto holds = evaluate_smartart_condition(branch.attributes, kGeneratorNodeCount, variables);
        if (!holds) return std::unexpected(std::move(holds.error()));
        if (!*holds) continue;
      } else if (branch.kind != K::Else) {
        return std::unexpected(std::string("SmartArt choose contains a non-branch child"));
      }
      for (const Instruction& child : branch.children) {
        auto stop = search_selected(child, variables, visit);
        if (!stop || *stop) return stop;
      }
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
  auto fact = selected_constraint_value(root, type, name, "fact");
  if (fact) return fact;
  auto val = selected_constraint_value(root, type, name, "val");
  if (val) return val;
  auto constraint = selected_constraint(root, type, name);
  if (!constraint) return std::unexpected(std::move(constraint.error()));
  if (*constraint == nullptr) return val;
  if (instruction_attribute(**constraint, "fact") || instruction_attribute(**constraint, "val")) return val;
  return instruction_attribute(**constraint, "refType") ? 1.0 : 0.0;
}

const StyleLabel* find_style(const QuickStyleDefinition& style, std::string_view name) {
  for (const StyleLabel& label : style.labels)
    if (label.name == name) return &label;
  return nullptr;
}

const ColorLabel* find_colors(const ColorsDefinition& colors, std::string_view name) {
  for (const ColorLabel& label : colors.labels)
    if (label.name == name) return &label;
  return nullptr;
}

ProgramResult<void> check_generated_style_label(std::string_view label, const QuickStyleDefinition& style,
                                                const ColorsDefinition& colors) {
  const StyleLabel* found = find_style(style, label);
  if (found == nullptr || !found->has_style)
    return std::unexpected("SmartArt style label " + backquoted(label) + " has no shape style");
  if (find_colors(colors, label) == nullptr) return std::unexpected("SmartArt colour label " + backquoted(label) + " is missing");
  return {};
}

ProgramResult<void> check_generated_bounds(const std::vector<GeneratedShape>& shapes, const FrameBounds& frame) {
  constexpr double kSlack = 0.0000001;
  const std::string message = "SmartArt layout produced geometry outside authoritative bounds";
  if (shapes.empty()) return std::unexpected(message);
  for (const GeneratedShape& s : shapes) {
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

const dml::ColorChoice* pick(const std::vector<dml::ColorChoice>& list, std::uint32_t index) {
  return list.empty() ? nullptr : &list[index % list.size()];
}

// Sets every run size of the written body, or gives the first run one.
ProgramResult<void> apply_text_size(std::string& text, std::int32_t size) {
  const std::string value = std::to_string(size);
  constexpr std::string_view kPattern = " sz=\"";
  std::size_t at = text.find(kPattern);
  if (at != std::string::npos) {
    while (at != std::string::npos) {
      const std::size_t start = at + kPattern.size();
      const std::size_t end = text.find('"', start);
      if (end == std::string::npos) return std::unexpected(std::string("SmartArt text size attribute is unterminated"));
      text.replace(start, end - start, value);
      at = text.find(kPattern, start + value.size());
    }
    return {};
  }
  const std::size_t run = text.find("<a:r>");
  if (run == std::string::npos) return std::unexpected(std::string("SmartArt owned text has no regular DrawingML run"));
  // A run with properties of its own (PowerPoint writes a language on
  // nearly every run) takes the size among them: a second a:rPr would not
  // read.
  constexpr std::string_view kProperties = "<a:rPr";
  const std::size_t after = run + 5;
  if (text.compare(after, kProperties.size(), kProperties) == 0 &&
      (text[after + kProperties.size()] == ' ' || text[after + kProperties.size()] == '/' ||
       text[after + kProperties.size()] == '>')) {
    text.insert(after + kProperties.size(), " sz=\"" + value + "\"");
    return {};
  }
  text.insert(after, "<a:rPr sz=\"" + value + "\"/>");
  return {};
}

bool has_content(const dml::text::TextParagraph& paragraph) {
  return paragraph.paragraph_properties.has_value() || !paragraph.items.empty() ||
         paragraph.end_paragraph_run_properties.has_value() || !paragraph.fragments.empty();
}

}  // namespace

ProgramResult<std::optional<std::string>> build_smartart_text(const std::optional<dml::text::TextBody>& text,
                                                              const TextStyle& style) {
  if (!text) return std::optional<std::string>();
  dml::text::TextBody body = *text;
  dml::text::BodyProperties& properties = body.body_properties;
  std::array<std::optional<dml::text::TextCoordinate>*, 4> insets{&properties.left_inset, &properties.top_inset,
                                                                  &properties.right_inset, &properties.bottom_inset};
  for (std::size_t i = 0; i < 4; ++i) *insets[i] = dml::text::InsetEmu{to_int32(style.insets[i] * kPointToEmu)};
  if (style.anchor) properties.anchor = *style.anchor;
  if (style.shrink) {
    properties.autofit = dml::text::TextAutofit{dml::text::NormAutofit{}};
    properties.autofit_source = std::nullopt;
  }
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
  if (auto done = dml::text::write_text_body_fragment(written, body, "p:txBody"); !done)
    return std::unexpected(dml::text::format_text_error(done.error()));
  if (auto invalid = base::validate_utf8(written)) return std::unexpected(invalid->message());
  if (auto sized = apply_text_size(written, style.size); !sized) return std::unexpected(std::move(sized.error()));
  return std::optional<std::string>(std::move(written));
}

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
    if (for_name == nullptr ? !own : *for_name != name) return;
    if (const std::string* val = instruction_attribute(at, "val"))
      if (auto least = constraint_number(*val, "primFontSz", name); least && *least * 100 < style.size)
        shrinks = true;
  };
  auto own = [&](const Instruction& at) {
    const std::string* type = instruction_attribute(at, "type");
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
  if (auto searched = search_selected(root, *variables, named); !searched)
    return std::unexpected(std::move(searched.error()));
  style.shrink = shrinks;
  if (algorithm == nullptr) return style;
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

ProgramResult<double> find_constraint_factor(const Instruction& root, std::string_view type, std::string_view name) {
  std::vector<const Instruction*> stack{&root};
  while (!stack.empty()) {
    const Instruction* at = stack.back();
    stack.pop_back();
    if (names_constraint(*at, type, name)) {
      if (const std::string* fact = instruction_attribute(*at, "fact")) {
        auto value = constraint_number(*fact, type, name);
        if (value) return value;
        if (value.error().ends_with("is invalid")) return value;
      }
    }
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) stack.push_back(&*child);
  }
  return std::unexpected("SmartArt program is missing " + backquoted(type) + " factor for " + backquoted(name));
}

ProgramResult<double> selected_constraint_value(const Instruction& root, std::string_view type,
                                                std::string_view name, std::string_view attribute) {
  auto variables = program_variables(root);
  if (!variables) return std::unexpected(std::move(variables.error()));
  const std::string* found = nullptr;
  auto visit = [&](const Instruction& at) {
    if (!names_constraint(at, type, name)) return false;
    found = instruction_attribute(at, attribute);
    return found != nullptr;
  };
  auto searched = search_selected(root, *variables, visit);
  if (!searched) return std::unexpected(std::move(searched.error()));
  if (found == nullptr)
    return std::unexpected("SmartArt program is missing selected " + backquoted(type) + " " + std::string(attribute) +
                           " for " + backquoted(name));
  return constraint_number(*found, type, name);
}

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
  if (!(e >= 0 && e <= 1 && c >= 0 && c <= 1 && e + c <= 1))
    return std::unexpected(std::string("SmartArt list width constraints exceed the parent bounds"));
  static constexpr std::array<double, 3> kBands{44.59, 166.02300000000002, 287.456};
  static constexpr std::array<double, 3> kTexts{5.074000000000005, 126.50700000000003, 247.94000000000003};
  auto text_style = apply_text_algorithm(
      root, "parentText", TextStyle{3400, false, {15.3, 3, 15.3, 1}, std::nullopt, std::nullopt, false});
  if (!text_style) return std::unexpected(std::move(text_style.error()));
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 3; ++i) {
    GeneratedShape band = placed(frame, 0, kBands[i], 576, 67.465);
    band.preset = "rect";
    band.style_label = "conFgAcc1";
    band.index = i;
    drawing.shapes.push_back(std::move(band));
    auto text = build_smartart_text(graph.nodes[i].text, *text_style);
    if (!text) return std::unexpected(std::move(text.error()));
    GeneratedShape label = placed(frame, kReferenceWidth * e, kTexts[i], kReferenceWidth * c, 79.032);
    label.preset = "roundRect";
    label.style_label = "node1";
    label.index = i;
    label.shrinks = text_style->shrink && text->has_value();
    label.text = std::move(*text);
    drawing.shapes.push_back(std::move(label));
  }
  return drawing;
}

ProgramResult<SmartArtDrawing> layout_matrix1(const SmartArtGraph& graph, const FrameBounds& frame,
                                              const Instruction& root) {
  if (graph.nodes.size() != 3)
    return std::unexpected(std::string("authentic SmartArt matrix requires exactly three data nodes"));
  auto centre_width = selected_constraint_value(root, "w", "centerTile", "fact");
  if (!centre_width) return std::unexpected(std::move(centre_width.error()));
  auto centre_height = selected_constraint_value(root, "h", "centerTile", "fact");
  if (!centre_height) return std::unexpected(std::move(centre_height.error()));
  SmartArtDrawing drawing;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string name = "tile" + std::to_string(i + 1);
    std::array<double, 4> edges{};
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
  GeneratedShape centre = placed(frame, (kReferenceWidth - kReferenceWidth * cw) / 2,
                                 (kReferenceHeight - kReferenceHeight * ch) / 2, kReferenceWidth * cw,
                                 kReferenceHeight * ch);
  centre.preset = "roundRect";
  centre.style_label = "fgShp";
  centre.shrinks = text_style->shrink && text->has_value();
  centre.text = std::move(*text);
  drawing.shapes.push_back(std::move(centre));
  return drawing;
}

ProgramResult<SmartArtDrawing> layout_smartart_diagram(const DiagramDataModel& data, const LayoutDefinition& layout,
                                                       const QuickStyleDefinition& style,
                                                       const ColorsDefinition& colors, const FrameBounds& frame) {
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
  if (auto checked = check_instruction_attributes(root, 0); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = check_algorithm_parameters(root, false); !checked)
    return std::unexpected(std::move(checked.error()));
  if (!pinned_program_digest(family.kind))
    return std::unexpected("SmartArt " + backquoted(family.name()) +
                           " has no pinned built-in program: no genuine definition of it was at hand to pin");
  if (auto profile = check_exact_layout_profile(family, root, graph->nodes.size()); !profile)
    return std::unexpected(std::move(profile.error()));
  if (auto topology = check_layout_topology(family, root); !topology)
    return std::unexpected(std::move(topology.error()));
  if (auto identity = check_layout_program_identity(family, root); !identity)
    return std::unexpected(std::move(identity.error()));
  auto counters = evaluate_smartart_program(root, graph->nodes.size());
  if (!counters) return std::unexpected(std::move(counters.error()));
  if (counters->layout_nodes == 0 || counters->shapes == 0 || counters->presentation_mappings == 0 ||
      counters->algorithms == 0 || counters->constraints == 0 || counters->rules == 0)
    return std::unexpected(std::string("SmartArt instruction program omits required executable semantics"));
  using Owner = std::pair<std::string_view, std::string_view>;
  static constexpr std::array<Owner, 2> kList1{{{"parentText", "node1"}, {"childText", "conFgAcc1"}}};
  static constexpr std::array<Owner, 2> kMatrix1{{{"tile1", "node1"}, {"centerTile", "fgShp"}}};
  const bool list = family.kind == LayoutFamilyKind::List1;
  for (const Owner& owner : list ? kList1 : kMatrix1)
    if (auto owned = check_layout_ownership(root, owner.first, owner.second); !owned)
      return std::unexpected(std::move(owned.error()));
  auto drawing = list ? layout_list1(*graph, frame, root) : layout_matrix1(*graph, frame, root);
  if (!drawing) return drawing;
  for (const GeneratedShape& shape : drawing->shapes)
    if (auto checked = check_generated_style_label(shape.style_label, style, colors); !checked)
      return std::unexpected(std::move(checked.error()));
  if (auto checked = check_generated_bounds(drawing->shapes, frame); !checked)
    return std::unexpected(std::move(checked.error()));
  return drawing;
}

ProgramResult<std::string> build_smartart_style(const StyleLabel& style, const ColorLabel& colors,
                                                std::uint32_t index) {
  if (!style.line_index) return std::unexpected(std::string("SmartArt style label has no line reference"));
  if (!style.fill_index) return std::unexpected(std::string("SmartArt style label has no fill reference"));
  if (!style.effect_index) return std::unexpected(std::string("SmartArt style label has no effect reference"));
  if (!style.font_index) return std::unexpected(std::string("SmartArt style label has no font reference"));
  const std::string& font = *style.font_index;
  if (font != "none" && font != "major" && font != "minor")
    return std::unexpected("unsupported SmartArt font reference " + backquoted(font));
  const dml::ColorChoice* fill = pick(colors.fill, index);
  if (fill == nullptr) return std::unexpected(std::string("SmartArt colour label has no fill colour"));
  const dml::ColorChoice* line = pick(colors.line, index);
  if (line == nullptr) return std::unexpected(std::string("SmartArt colour label has no line colour"));
  const dml::ColorChoice* effect = pick(colors.effect, index);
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
  return "<p:style><a:lnRef idx=\"" + std::to_string(*style.line_index) + "\">" + *line_xml +
         "</a:lnRef><a:fillRef idx=\"" + std::to_string(*style.fill_index) + "\">" + *fill_xml +
         "</a:fillRef><a:effectRef idx=\"" + std::to_string(*style.effect_index) + "\">" + *effect_xml +
         "</a:effectRef><a:fontRef idx=\"" + font + "\">" + text_xml + "</a:fontRef></p:style>";
}

ProgramResult<std::string> emit_smartart_shapes(const dml::Transform2D& frame, pml::UsedShapeIds& ids,
                                                const SmartArtParts& parts,
                                                std::vector<std::pair<std::uint32_t, std::string>>* shrinking) {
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
  std::string out;
  for (const GeneratedShape& shape : drawing->shapes) {
    const std::uint32_t id = pml::take_free_shape_id(ids);
    if (shrinking != nullptr && shape.shrinks) shrinking->emplace_back(id, shape.style_label);
    const StyleLabel* style_label = find_style(style, shape.style_label);
    if (style_label == nullptr || !style_label->has_style)
      return std::unexpected("SmartArt style label " + backquoted(shape.style_label) + " has no shape style");
    const ColorLabel* color_label = find_colors(colors, shape.style_label);
    if (color_label == nullptr) return std::unexpected("SmartArt colour label " + backquoted(shape.style_label) + " is missing");
    auto style_xml = build_smartart_style(*style_label, *color_label, shape.index);
    if (!style_xml) return style_xml;
    out += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"SmartArt node " + std::to_string(id) +
           "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm";
    const std::int32_t rotation = to_int32(shape.rotation * 60000);
    if (rotation != 0) out += " rot=\"" + std::to_string(rotation) + "\"";
    if (shape.flip_h) out += " flipH=\"1\"";
    if (shape.flip_v) out += " flipV=\"1\"";
    out += "><a:off x=\"" + std::to_string(to_emu(shape.x)) + "\" y=\"" + std::to_string(to_emu(shape.y)) +
           "\"/><a:ext cx=\"" + std::to_string(to_emu(shape.width)) + "\" cy=\"" + std::to_string(to_emu(shape.height)) +
           "\"/></a:xfrm><a:prstGeom prst=\"";
    xml::append_attribute_escaped(out, shape.preset);
    out += "\"><a:avLst>";
    for (const auto& [guide, value] : shape.adjustments) {
      out += "<a:gd name=\"";
      xml::append_attribute_escaped(out, guide);
      out += "\" fmla=\"val " + std::to_string(to_int32(value)) + "\"/>";
    }
    out += "</a:avLst></a:prstGeom></p:spPr>";
    out += *style_xml;
    if (shape.text) out += *shape.text;
    out += "</p:sp>";
  }
  return out;
}

}  // namespace kavlo::smartart
