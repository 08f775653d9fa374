/*
 * Fills the gaps of a local shape-properties model from an inherited one and returns the result
 * read back from freshly written text. Both models first go through detach, which puts namespace
 * declarations on their typed children and refuses a model whose attributes, text or comments
 * would get lost. The typed fields are merged next, then the retained fragments, steered by a set
 * of schema groups the local side already occupies. That set has to be filled from the local model
 * before inherited fragments are looked at. Failures travel up as values, and neither argument is
 * changed.
 */
#include "dml/shape_properties_merge.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "dml/child_walk.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::dml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;
using Error = ShapePropertiesError;
template <class T>
using R = ShapePropertiesResult<T>;

Error refuse(std::string text) { return Error::from_xml(PartXmlError::invalid_value(std::move(text))); }

bool is_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// The first binding with the prefix wins. The result is a view into `bindings`, so it must not
// outlive them; nothing is returned for an unbound prefix, which callers treat differently from an
// empty URI.
std::optional<std::string_view> lookup(const NamespaceBindings& bindings, std::string_view prefix) {
  for (const auto& [p, uri] : bindings)
    if (p == prefix) return std::string_view(uri);
  return std::nullopt;
}

// The parent's bindings plus those the tag declares. A tag's own name has to be resolved against
// these, since a declaration also applies to the element that carries it.
R<NamespaceBindings> tag_bindings(const Event& tag, const NamespaceBindings& parent) {
  auto own = resolve_property_bindings(tag, parent);
  if (!own) return std::unexpected(Error::from_xml(std::move(own.error())));
  return std::move(*own);
}

// The qualified names of a tag's attributes.
R<std::vector<std::string_view>> attribute_names(const Event& tag) {
  std::vector<std::string_view> names;
  auto cursor = tag.attributes(false);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(Error::from_xml(PartXmlError::from_attr(std::move(next.error()))));
    if (!*next) return names;
    names.push_back((*next)->name);
  }
}

// The tag's raw text with a declaration for each binding it does not declare
// itself, and an empty default namespace when the bindings name none.
R<std::string> declare_bindings(const Event& tag, const NamespaceBindings& bindings) {
  auto names = attribute_names(tag);
  KAVLO_TRY(names);
  auto has = [&](std::string_view name) { return std::find(names->begin(), names->end(), name) != names->end(); };
  // An empty tag ends in two characters, a start tag in one. Cutting there lets the declarations
  // follow the tag's own attributes before the original ending is put back.
  const std::size_t close = tag.kind == EventKind::EmptyTag ? 2 : 1;
  std::string out(tag.raw.substr(0, tag.raw.size() - close));
  bool default_bound = false;
  for (const auto& [prefix, uri] : bindings) {
    default_bound = default_bound || prefix.empty();
    const std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    // A declaration the tag already has is skipped, because XML forbids two attributes of the same
    // name on one element.
    if (!has(name)) put_attribute(out, name, uri);
  }
  // Without this, unprefixed names would fall into whatever default namespace surrounds the
  // element's new place; an empty xmlns keeps them in none.
  if (!default_bound && !has("xmlns")) put_attribute(out, "xmlns", "");
  out.append(tag.raw.substr(tag.raw.size() - close));
  return out;
}

// Rewrites every typed DrawingML child of the outermost element (and all
// below it) so that it declares the bindings it relies on.
R<std::string> declare_in_typed_children(std::string_view base, const NamespaceBindings& bindings) {
  xml::Reader reader(base);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // [k]: the bindings in force inside the open element at level k - 1, and
  // whether its tags are rewritten ([0]: around the outermost element).
  std::vector<NamespaceBindings> scopes{bindings};
  std::vector<bool> rewritten{false};
  std::string out;
  // End of the part of `base` already copied; everything between rewritten tags goes over byte for
  // byte.
  std::size_t copied = 0;
  while (true) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(Error::from_xml(std::move(element.error())));
    if (*element == nullptr) break;
    const Event* e = &(*element)->tag;
    // Cutting off closed elements leaves the parent's bindings at the back. The outermost element
    // is at level 0 and sees one entry; its children are at level 1 and see two.
    scopes.resize((*element)->level + 1);
    rewritten.resize((*element)->level + 1);
    auto own = tag_bindings(*e, scopes.back());
    KAVLO_TRY(own);
    // Two entries mean a direct child of the outermost element. A child without a typed kind is
    // left alone here; inherited ones get their declarations later, in carry_fragment.
    const bool typed_child = scopes.size() == 2 && is_drawingml_element(e->name, *own) &&
                             typed_shape_property_kind(xml::local_name_of(e->name)) != 0;
    // The flag passes from parent to child, so every descendant of a typed child is rewritten too
    // and can stand as separate text with its bindings.
    const bool rewrite = rewritten.back() || typed_child;
    if (rewrite) {
      auto tag = declare_bindings(*e, *own);
      KAVLO_TRY(tag);
      out.append(base.substr(copied, e->start - copied));
      out.append(*tag);
      copied = e->end;
    }
    if (e->kind == EventKind::StartTag) {
      scopes.push_back(std::move(*own));
      rewritten.push_back(rewrite);
    }
  }
  out.append(base.substr(copied));
  return out;
}

// Fails when an element below the outermost one declares a namespace.
R<void> check_no_nested_declarations(std::string_view source) {
  xml::Reader reader(source);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  while (true) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(Error::from_xml(std::move(element.error())));
    if (*element == nullptr) return {};
    const Event* e = &(*element)->tag;
    // Level 0 may declare namespaces, since those belong to the model's bindings(). Declarations
    // further down are not in that list, so a rebuilt model could not be resolved with it.
    if ((*element)->level >= 1) {
      auto names = attribute_names(*e);
      KAVLO_TRY(names);
      for (auto name : *names)
        if (is_declaration(name)) return std::unexpected(refuse("edited inherited shape properties have nested namespace authority"));
    }
  }
}

// Builds the element from the model even when it is unchanged, under the fixed name a:spPr,
// whatever the source called it.
R<std::string> write_dml(const ShapeProperties& properties) {
  std::string out;
  KAVLO_TRY(write_shape_properties(out, properties, "a:spPr"));
  return out;
}

// (namespace URI, local name) of an attribute.
R<std::pair<std::string, std::string>> resolve_attribute_name(std::string_view name, const NamespaceBindings& bindings) {
  const std::size_t colon = name.find(':');
  // An unprefixed attribute is in no namespace, even where a default one is declared, hence the
  // empty URI.
  if (colon == std::string_view::npos) return std::pair{std::string(), std::string(name)};
  std::string_view prefix = name.substr(0, colon);
  std::string local(name.substr(colon + 1));
  // The xml prefix is bound by the XML standard without a declaration, so it is settled before the
  // lookup that would refuse it.
  if (prefix == "xml") return std::pair{std::string(xml::kXmlNamespace), std::move(local)};
  auto uri = lookup(bindings, prefix);
  if (!uri) return std::unexpected(refuse("unbound inherited shape-property attribute prefix"));
  return std::pair{std::string(*uri), std::move(local)};
}

// The lengths keep keys unambiguous, since a URI may itself contain the separators used around it.
// URI "urn:x" with local name "ln" gives "5:urn:x2:ln".
std::string name_key(std::string_view uri, std::string_view local) {
  return std::to_string(uri.size()) + ":" + std::string(uri) + std::to_string(local.size()) + ":" + std::string(local);
}

// Bytes as decimal numbers: "Hi" gives "[72, 105]". The cast keeps bytes above 127 from coming out
// negative where char is signed.
std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

// Whether an attribute of a DrawingML element is one the transform writer
// may leave out when it holds its default.
bool defaulted_transform_attribute(std::string_view name) { return name == "rot" || name == "flipH" || name == "flipV"; }

// Counts attributes by owner and name; values take no part. Declarations are skipped because
// detach adds some itself, and the transform attributes because a default left out on writing
// would otherwise look like a loss.
R<void> add_tag_metadata(const Event& tag, const NamespaceBindings& own, const std::string& key,
                         NamespaceMetadata& out) {
  std::string_view prefix = xml::prefix_of(tag.name);
  const bool drawing = lookup(own, prefix).value_or("") == kDrawingMlUri;
  auto cursor = tag.attributes(false);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(Error::from_xml(PartXmlError::from_attr(std::move(next.error()))));
    if (!*next) return {};
    std::string_view name = (*next)->name;
    if (is_declaration(name) || (drawing && defaulted_transform_attribute(name))) continue;
    auto resolved = resolve_attribute_name(name, own);
    KAVLO_TRY(resolved);
    ++out[key + "@" + name_key(resolved->first, resolved->second)];
  }
}

// The schema group of a local name, or -1.
int schema_group(std::string_view local) { return shape_property_schema_position(local) - 1; }

// The case numbers are the groups schema_group returns, so the two must stay in step. Either
// geometry field is enough to occupy group 1; groups above 4 have no typed field.
bool typed_fields_present(const ShapePropertiesContent& c, int group) {
  switch (group) {
    case 0: return c.transform.has_value();
    case 1: return c.custom_geometry || c.preset_geometry;
    case 2: return c.fill.has_value();
    case 3: return c.line.has_value();
    case 4: return c.effects.has_value();
    default: return false;
  }
}

// A model whose typed children carry their own declarations, refused when
// its source holds anything the model cannot reproduce.
R<ShapeProperties> detach(const ShapeProperties& p) {
  auto written = write_dml(p);
  KAVLO_TRY(written);
  const std::string_view source = p.source();
  std::string_view base = *written;
  // The source bytes serve as base only while the model still equals them. A model built in memory
  // has no source, and an edited one no longer matches its own, so both go on with the text just
  // written.
  if (p.unchanged()) {
    if (!source.empty()) base = source;
  } else if (!source.empty()) {
    KAVLO_TRY(check_no_nested_declarations(source));
  }
  auto rewritten = declare_in_typed_children(base, p.bindings());
  KAVLO_TRY(rewritten);
  auto read = read_shape_properties(*rewritten, p.bindings());
  KAVLO_TRY(read);
  // Counted from the source even for an edited model, so that something only the source holds
  // leads to a refusal.
  auto before = collect_namespace_metadata(source.empty() ? std::string_view(*written) : std::string_view(source),
                                           p.bindings());
  KAVLO_TRY(before);
  NamespaceBindings after_bindings = p.bindings();
  // write_dml uses the prefix a, but the source may have bound DrawingML to another one; without
  // this entry the written names could be refused as unbound.
  if (!lookup(after_bindings, "a")) after_bindings.emplace_back("a", std::string(kDrawingMlUri));
  auto rewritten_text = write_dml(*read);
  KAVLO_TRY(rewritten_text);
  auto after = collect_namespace_metadata(*rewritten_text, after_bindings);
  KAVLO_TRY(after);
  // The check runs one way: a count of 2 before and 1 after is refused, while 1 before and 2 after
  // passes, as the writer may add attributes.
  for (const auto& [key, count] : *before) {
    auto it = after->find(key);
    if (count > (it == after->end() ? 0 : it->second))
      return std::unexpected(refuse("unrepresentable opaque metadata in inherited shape properties at " + key));
  }
  return std::move(*read);
}

// An inherited fragment made to stand in the local model: its first tag
// declares the inherited bindings.
R<std::string> carry_fragment(const std::string& fragment, const NamespaceBindings& bindings) {
  xml::Reader reader(fragment);
  auto first = first_event_of<Error>(reader, Error::from_xml);
  KAVLO_TRY(first);
  // With no tag in front there is nothing to hang declarations on, so the text passes unchanged.
  if (!first->is_element()) return fragment;
  auto tag = declare_bindings(*first, bindings);
  KAVLO_TRY(tag);
  // The first tag is enough, because its declarations stay in scope for everything inside it.
  return fragment.substr(0, first->start) + *tag + fragment.substr(first->end);
}

R<void> merge_attributes(const ShapeProperties& local, const ShapeProperties& inherited, bool same_bindings,
                         ShapePropertiesContent& into) {
  for (const auto& a : inherited.content().attributes) {
    if (is_declaration(a.name)) continue;
    auto name = resolve_attribute_name(a.name, inherited.bindings());
    KAVLO_TRY(name);
    const RetainedAttribute* found = nullptr;
    for (const auto& b : local.content().attributes) {
      if (is_declaration(b.name)) continue;
      auto other = resolve_attribute_name(b.name, local.bindings());
      KAVLO_TRY(other);
      // Names are compared by URI and local part, so two prefixes for the same namespace still
      // match.
      if (*other == *name) {
        found = &b;
        break;
      }
    }
    if (found) {
      // The local bwMode wins silently. Any other attribute present on both sides must have the
      // same value under the same bindings, since a value may itself contain a prefix.
      if (a.name == "bwMode") continue;
      if (found->value != a.value || !same_bindings)
        return std::unexpected(refuse("conflicting inherited opaque shape-property attribute"));
      continue;
    }
    if (a.name != "bwMode" && !same_bindings)
      return std::unexpected(refuse("unrepresentable inherited shape-property namespace authority"));
    // The attribute keeps its inherited spelling. That is correct because either the bindings are
    // equal or it is bwMode, which has no prefix.
    into.attributes.push_back(a);
  }
  return {};
}

// A local transform is completed piece by piece: one with only `off` keeps it and takes `ext` from
// the inherited side. Its remaining fields, such as rotation, are not touched; they are inherited
// only when the local transform is absent altogether.
void merge_transform(const std::optional<Transform2D>& inherited, std::optional<Transform2D>& into) {
  if (!inherited) return;
  if (!into) {
    into = inherited;
    return;
  }
  for (auto field : {&Transform2D::off, &Transform2D::ext, &Transform2D::ch_off, &Transform2D::ch_ext})
    if (!((*into).*field)) (*into).*field = (*inherited).*field;
}

// The inherited fragments whose group the local model does not show, and
// the ungrouped ones the local model does not hold already.
R<void> merge_fragments(const ShapeProperties& local, const ShapeProperties& inherited, bool same_bindings,
                        std::set<int>& groups, ShapePropertiesContent& into) {
  std::set<std::string_view> local_texts;
  for (const auto& f : local.content().fragments) local_texts.insert(f.bytes);
  for (const auto& f : inherited.content().fragments) {
    auto group = classify_shape_property_item(f.bytes, inherited.bindings());
    KAVLO_TRY(group);
    if (*group) {
      // The insert tests and claims the group in one step. A group in the set is skipped, and the
      // first inherited fragment of a free group takes it, so a second one of that group is
      // skipped too.
      if (!groups.insert(**group).second) continue;
    } else if (!local_texts.empty() && same_bindings && local_texts.count(f.bytes)) {
      // Equal text means the same thing only under equal bindings; otherwise the fragment is
      // carried over although its twin is present.
      continue;
    }
    auto carried = carry_fragment(f.bytes, inherited.bindings());
    KAVLO_TRY(carried);
    into.fragments.push_back({std::move(*carried), f.slot});
  }
  // Inherited fragments were appended behind the local ones, while the content has to hold its
  // fragments in slot order.
  sort_fragments(into.fragments);
  return {};
}

}  // namespace

// The order of the bindings does not matter, and for a repeated prefix the last URI counts.
bool namespace_bindings_equal(const NamespaceBindings& a, const NamespaceBindings& b) {
  std::map<std::string_view, std::string_view> ma, mb;
  for (const auto& [p, u] : a) ma[p] = u;
  for (const auto& [p, u] : b) mb[p] = u;
  return ma == mb;
}

ShapePropertiesResult<NamespaceMetadata> collect_namespace_metadata(std::string_view text,
                                                                    const NamespaceBindings& bindings) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // [k]: the bindings in force inside the open element at level k - 1, and
  // its metadata key ([0]: around the outermost element).
  std::vector<NamespaceBindings> scopes{bindings};
  std::vector<std::string> owners{std::string()};
  NamespaceMetadata out;
  // Content between tags belongs to the innermost open element.
  auto on_other = [&](const Event& e) {
    // The reader's depth tells how many elements are still open. Taking the smaller size means the
    // lists only shrink here and never gain empty entries.
    owners.resize(std::min(owners.size(), reader.depth() + 1));
    scopes.resize(owners.size());
    switch (e.kind) {
      case EventKind::Text:
      case EventKind::EntityRef:
      case EventKind::CharRef:
        // White space between elements is not counted. References are judged by their raw text, so
        // one that stands for a space still counts.
        if (!blank(e.raw)) ++out[owners.back() + "!text:" + byte_list(e.raw)];
        break;
      case EventKind::CData: ++out[owners.back() + "!cdata:" + byte_list(e.raw)]; break;
      case EventKind::Comment: ++out[owners.back() + "!comment:" + byte_list(e.raw)]; break;
      case EventKind::ProcessingInstruction: ++out[owners.back() + "!pi:" + byte_list(e.raw)]; break;
      default: break;
    }
  };
  while (true) {
    auto element = cursor.next_element(on_other);
    if (!element) return std::unexpected(Error::from_xml(std::move(element.error())));
    if (*element == nullptr) return out;
    const Event* e = &(*element)->tag;
    scopes.resize((*element)->level + 1);
    owners.resize((*element)->level + 1);
    auto own = tag_bindings(*e, scopes.back());
    KAVLO_TRY(own);
    std::string_view prefix = xml::prefix_of(e->name);
    auto uri = lookup(*own, prefix);
    // An unprefixed name without a default namespace is legal and gets an empty URI; only an
    // unbound prefix is refused.
    if (!uri && !prefix.empty()) return std::unexpected(refuse("unbound shape-property metadata owner"));
    std::string key;
    // The outermost element keeps an empty key, so p:spPr in a source compares equal to the a:spPr
    // written for it.
    if (owners.size() > 1) key = owners.back() + "/" + name_key(uri.value_or(""), xml::local_name_of(e->name));
    KAVLO_TRY(add_tag_metadata(*e, *own, key, out));
    if (e->kind == EventKind::StartTag) {
      scopes.push_back(std::move(*own));
      owners.push_back(std::move(key));
    }
  }
}

ShapePropertiesResult<std::optional<int>> classify_shape_property_item(std::string_view fragment,
                                                                       const NamespaceBindings& bindings) {
  xml::Reader reader(fragment);
  auto first = first_event_of<Error>(reader, Error::from_xml);
  KAVLO_TRY(first);
  // Only the first event decides: a fragment that opens with a comment has no group, whatever
  // follows.
  if (!first->is_element()) return std::optional<int>();
  auto own = tag_bindings(*first, bindings);
  KAVLO_TRY(own);
  if (!is_drawingml_element(first->name, *own)) return std::optional<int>();
  const int group = schema_group(xml::local_name_of(first->name));
  // A DrawingML name without a schema position gives -1 and ends up as nothing, like a foreign
  // element; position 3 gives group 2.
  return group >= 0 ? std::optional<int>(group) : std::nullopt;
}

ShapePropertiesResult<ShapeProperties> merge_inherited_shape_properties(const ShapeProperties& local,
                                                                        const ShapeProperties& inherited) {
  auto merged = detach(local);
  KAVLO_TRY(merged);
  auto source = detach(inherited);
  KAVLO_TRY(source);
  // `p` stays the local content as passed in, while `l` is filled up. What the local side had must
  // be asked of `p`.
  const ShapePropertiesContent& p = local.content();
  const ShapePropertiesContent& i = source->content();
  ShapePropertiesContent& l = merged->edit();
  const bool same_bindings = namespace_bindings_equal(local.bindings(), source->bindings());
  KAVLO_TRY(merge_attributes(local, *source, same_bindings, l));
  merge_transform(i.transform, l.transform);
  // Geometry is inherited as a pair: one local geometry field blocks both inherited ones, which
  // would compete with it.
  if (!l.custom_geometry && !l.preset_geometry) {
    l.custom_geometry = i.custom_geometry;
    l.preset_geometry = i.preset_geometry;
  }
  if (!l.line) l.line = i.line;
  std::set<int> groups;
  for (const auto& f : p.fragments) {
    auto group = classify_shape_property_item(f.bytes, local.bindings());
    KAVLO_TRY(group);
    if (*group) groups.insert(**group);
  }
  // A local fill or effect may sit among the retained fragments instead of the typed field. Its
  // group then blocks the inherited one, which would otherwise be written beside it.
  if (!l.fill && !groups.count(2)) l.fill = i.fill;
  if (!l.effects && !groups.count(4)) l.effects = i.effects;
  // This asks `p`, not `l`: geometry just inherited must not occupy group 1, or the preset
  // fragment kept beside an inherited custom geometry would be dropped.
  for (int g = 0; g <= 4; ++g)
    if (typed_fields_present(p, g)) groups.insert(g);
  KAVLO_TRY(merge_fragments(local, *source, same_bindings, groups, l));
  auto text = write_dml(*merged);
  KAVLO_TRY(text);
  auto reread = read_shape_properties(*text, local.bindings());
  KAVLO_TRY(reread);
  const ShapePropertiesContent& f = reread->content();
  // Transform, fill and line must survive the round trip, because the caller gets the reread model
  // and not the one merged in memory.
  if (f.transform != l.transform || f.fill != l.fill || f.line != l.line)
    return std::unexpected(refuse("inherited shape properties changed during reparse"));
  return std::move(*reread);
}

}  // namespace kavlo::dml
