/*
 * Ties a presentation class to its main content type and its file extension through one table,
 * searched from either side. A save turns the target path into a class, compares it with the class
 * the package declares now, and gets a class back only when the content type has to change. That
 * class can then be passed to `set_main_part_class`, which rewrites the declaration in the
 * package.
 */
#include "engine/document/main_part_class.h"

#include "opc/relationships.h"
#include "pml/names.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

struct ClassInfo {
  std::string_view content_type;
  std::string_view extension;
};

// Indexed by the class value.
constexpr std::array<ClassInfo, 6> kClassInfo = {{
    {pml::kPresentationMainContentType, "pptx"},
    {pml::kMacroPresentationMainContentType, "pptm"},
    {pml::kTemplateMainContentType, "potx"},
    {pml::kMacroTemplateMainContentType, "potm"},
    {pml::kSlideshowMainContentType, "ppsx"},
    {pml::kMacroSlideshowMainContentType, "ppsm"},
}};

// Unchecked index: the class value must be 0 to 5, and the rows must stay in enumerator order, or
// a class gets another's content type and extension.
const ClassInfo& info(MainPartClass cls) { return kClassInfo[static_cast<std::size_t>(cls)]; }

// The last component of a "/" separated path, the way path libraries see it:
// empty and "." components do not count, and a path ending in ".." (or
// holding no component at all) has no file name.
std::optional<std::string_view> final_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  // With `<=`, a path ending in "/" yields one last empty segment, which is skipped:
  // "decks/a.pptx/" still gives "a.pptx".
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(pos, slash - pos);
    if (!segment.empty() && segment != ".") last = segment;
    pos = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::string_view main_part_content_type(MainPartClass cls) { return info(cls).content_type; }

std::string_view main_part_extension(MainPartClass cls) { return info(cls).extension; }

// Compares exactly, letter case included, unlike the extension lookup below.
std::optional<MainPartClass> classify_main_content_type(std::string_view content_type) {
  for (MainPartClass cls : kMainPartClasses)
    if (info(cls).content_type == content_type) return cls;
  return std::nullopt;
}

std::expected<MainPartClass, KavloError> current_main_part_class(const opc::Package& package,
                                                                 std::string_view main_part_name) {
  std::optional<std::string_view> found = package.content_types.content_type_of(main_part_name);
  // A part with no declared content type fails like one with an unknown type, but its error then
  // carries no content type.
  if (auto cls = classify_main_content_type(found.value_or(std::string_view{}))) return *cls;
  std::optional<std::string> content_type;
  if (found) content_type.emplace(*found);
  return std::unexpected(KavloError::UnsupportedPackageClass{std::move(content_type)});
}

// Goes by the main part's relationships alone; the declared content type plays no role.
bool has_macro_project(const opc::Package& package, std::string_view main_part_name) {
  const opc::RelationshipSet* set = package.relationship_set(main_part_name);
  return set != nullptr && opc::find_relationship_by_type(set->relationships, pml::rel::kVbaProject) != nullptr;
}

std::optional<MainPartClass> main_part_class_for_extension(std::string_view extension) {
  for (MainPartClass cls : kMainPartClasses)
    if (base::ascii_iequals(info(cls).extension, extension)) return cls;
  return std::nullopt;
}

std::optional<MainPartClass> main_part_class_for_path(std::string_view path) {
  std::optional<std::string_view> name = final_file_name(path);
  if (!name) return std::nullopt;
  // The last dot counts: "deck.pptx.bak" has the extension "bak", which names no class.
  const std::size_t dot = name->rfind('.');
  // No dot, or only a leading one (".pptx" is a hidden file without extension).
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name->substr(dot + 1);
  if (extension.empty() || !base::is_valid_utf8(extension)) return std::nullopt;
  return main_part_class_for_extension(extension);
}

// The path is raw bytes of which only the extension was checked as UTF-8, hence the lossy
// conversion for the message.
KavloError macro_free_save_error(std::string_view path) {
  return KavloError::InvalidPresentationMutation{
      "save", base::utf8_lossy(path) +
                  " cannot be written: the presentation carries a VBA project and the extension names a "
                  "macro-free class, save it as .pptm, .potm, or .ppsm"};
}

std::expected<std::optional<MainPartClass>, KavloError> choose_save_class(const opc::Package& package,
                                                                          std::string_view main_part_name,
                                                                          std::string_view path) {
  // A path that names no class returns before the current class is read, so an unsupported main
  // content type is no error here.
  std::optional<MainPartClass> chosen = main_part_class_for_path(path);
  if (!chosen) return std::nullopt;
  auto current = current_main_part_class(package, main_part_name);
  KAVLO_TRY(current);
  // Tested before the macro rule, so keeping the declared class is not refused.
  if (*current == *chosen) return std::nullopt;
  // Only the way from macros to no macros is refused.
  if (!is_macro_enabled(*chosen) && has_macro_project(package, main_part_name))
    return std::unexpected(macro_free_save_error(path));
  return chosen;
}

// Sets an override for this one part name, leaving other parts' content types alone.
void set_main_part_class(opc::Package& package, std::string_view main_part_name, MainPartClass cls) {
  package.content_types.set_content_type_override(main_part_name, main_part_content_type(cls));
}

}  // namespace kavlo::engine
