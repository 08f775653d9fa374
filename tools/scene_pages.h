// Shared by the scene corpus tool and the scene bench: the pages of an
// opened deck as scene contexts. Every slide is a page with its layout and
// master; every layout is a page (in the slide's place) with its master;
// every master is a page on its own. Each page gets the theme of its
// master, the master's colour map with the page's override, the deck's
// default text style, and the image and chart relationships of its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dml/theme/theme.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "scene/build.h"
#include "scene/paint.h"
#include "scene/prepared_text.h"

namespace kavlo_tools {

using namespace kavlo;

struct ScenePage {
  std::string label;  // "slide 3", "layout 2", "master 1"
  const pml::SlidePart* page = nullptr;
  const pml::SlidePart* layout = nullptr;
  const pml::SlidePart* master = nullptr;
  std::string page_part, layout_part, master_part;
  std::optional<std::size_t> master_index;
};

struct DeckPages {
  std::vector<std::optional<dml::theme::Theme>> themes;  // by master
  std::vector<ScenePage> pages;
  double width = 720;
  double height = 540;
};

inline DeckPages deck_pages(const engine::Presentation& doc) {
  DeckPages out;
  for (std::size_t m = 0; m < doc.masters.size(); ++m) {
    std::optional<dml::theme::Theme> theme;
    if (auto name = engine::master_theme_part_name(doc, m))
      if (const base::SharedBytes* bytes = doc.package.part_bytes(*name))
        if (auto read = dml::theme::read_theme_part(*bytes)) theme = std::move(*read);
    out.themes.push_back(std::move(theme));
  }
  const auto& presentation = doc.presentation.get();
  if (presentation.slide_size) {
    out.width = static_cast<double>(presentation.slide_size->cx) / 12700.0;
    out.height = static_cast<double>(presentation.slide_size->cy) / 12700.0;
  }
  for (std::size_t i = 0; i < doc.slides.size(); ++i) {
    ScenePage p;
    p.label = "slide " + std::to_string(i + 1);
    p.page = &doc.slides[i].slide.get();
    p.page_part = doc.slides[i].part_name;
    if (auto layout = engine::layout_index_of_slide(doc, i)) {
      p.layout = &doc.layouts[*layout].layout.get();
      p.layout_part = doc.layouts[*layout].part_name;
      if (auto master = engine::layout_master_index(doc, *layout)) {
        p.master = &doc.masters[*master].master.get();
        p.master_part = doc.masters[*master].part_name;
        p.master_index = *master;
      }
    }
    out.pages.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < doc.layouts.size(); ++i) {
    ScenePage p;
    p.label = "layout " + std::to_string(i + 1);
    p.page = &doc.layouts[i].layout.get();
    p.page_part = doc.layouts[i].part_name;
    if (auto master = engine::layout_master_index(doc, i)) {
      p.master = &doc.masters[*master].master.get();
      p.master_part = doc.masters[*master].part_name;
      p.master_index = *master;
    }
    out.pages.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < doc.masters.size(); ++i) {
    ScenePage p;
    p.label = "master " + std::to_string(i + 1);
    p.page = &doc.masters[i].master.get();
    p.page_part = doc.masters[i].part_name;
    p.master_index = i;
    out.pages.push_back(std::move(p));
  }
  return out;
}

// The context of one page: the master's map with the page's own override
// (else the layout's).
inline scene::SceneContext page_context(const engine::Presentation& doc, const DeckPages& deck, const ScenePage& p) {
  scene::SceneContext context;
  if (p.master_index && deck.themes[*p.master_index]) context.theme = &*deck.themes[*p.master_index];
  const pml::SlidePart* map_owner = p.master ? p.master : p.page;
  if (map_owner->color_map) context.color_map = map_owner->color_map->resolution_map();
  for (const pml::SlidePart* part : {p.layout, p.page}) {
    if (!part || !part->color_map_override) continue;
    if (const auto* over = std::get_if<pml::OverrideColorMapping>(&part->color_map_override->mapping))
      context.color_map = dml::ColorMap{over->color_slots};
  }
  context.slide = scene::source_page(*p.page);
  if (p.layout) context.layout = scene::source_page(*p.layout);
  if (p.master) context.master = scene::source_page(*p.master);
  const auto& presentation = doc.presentation.get();
  if (presentation.default_text_style) context.default_text_style = &*presentation.default_text_style;
  return context;
}

// The hyperlink relationships of the page, its layout and its master.
inline scene::HyperlinkTargets page_hyperlinks(const engine::Presentation& doc, const ScenePage& p) {
  const auto set = [&](const std::string& part) { return part.empty() ? nullptr : doc.package.relationship_set(part); };
  return scene::collect_hyperlink_targets(set(p.page_part), set(p.layout_part), set(p.master_part));
}

}  // namespace kavlo_tools
