// The six classes of a PresentationML main document (presentation, template,
// slideshow; each with or without macros), which live only in the content
// type of the main part, and the choice of class when a deck is saved under a
// file name.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "opc/package.h"

namespace kavlo::engine {

// The odd values are the macro-enabled classes.
enum class MainPartClass : std::uint8_t {
  Presentation = 0,
  MacroEnabledPresentation = 1,
  Template = 2,
  MacroEnabledTemplate = 3,
  Slideshow = 4,
  MacroEnabledSlideshow = 5,
};

inline constexpr std::array<MainPartClass, 6> kMainPartClasses = {
    MainPartClass::Presentation,  MainPartClass::MacroEnabledPresentation,
    MainPartClass::Template,      MainPartClass::MacroEnabledTemplate,
    MainPartClass::Slideshow,     MainPartClass::MacroEnabledSlideshow,
};

// The content type of the main part, as read and as written for the class.
std::string_view main_part_content_type(MainPartClass cls);
// "pptx", "pptm", "potx", "potm", "ppsx" or "ppsm".
std::string_view main_part_extension(MainPartClass cls);
constexpr bool is_macro_enabled(MainPartClass cls) { return (static_cast<unsigned>(cls) & 1u) != 0; }

// The class whose content type equals `content_type` byte for byte: no
// parameters, no surrounding space, no case folding.
std::optional<MainPartClass> classify_main_content_type(std::string_view content_type);

// The class of the main part as the package's content-type table gives it
// now (its Override, else the Default of its extension). A type that is
// absent or not one of the six is `UnsupportedPackageClass`.
std::expected<MainPartClass, KavloError> current_main_part_class(const opc::Package& package,
                                                                 std::string_view main_part_name);

// Whether the main part has a relationship of the macro-project Type.
bool has_macro_project(const opc::Package& package, std::string_view main_part_name);

// --- Saving under a file name

// The class an extension names, compared ignoring the case of ASCII letters.
std::optional<MainPartClass> main_part_class_for_extension(std::string_view extension);

// The class that the file name at the end of `path` (operating-system bytes,
// "/" separated) chooses. None when the path ends in no plain file name,
// the name has no "." other than a leading one, nothing follows its last
// ".", or that text is not UTF-8 or names no class.
std::optional<MainPartClass> main_part_class_for_path(std::string_view path);

// The refusal of writing a deck with a macro project under a macro-free
// class: `InvalidPresentationMutation` "save", the path shown in the message.
KavloError macro_free_save_error(std::string_view path);

// What a save to `path` does with the main document class: none when the
// package is written with its current class (no class chosen, or the one it
// has), else the new class for the written copy's main part Override. Fails
// when a class is chosen and the current one is unsupported, and when a deck
// with a macro project would change to a macro-free class.
std::expected<std::optional<MainPartClass>, KavloError> choose_save_class(const opc::Package& package,
                                                                          std::string_view main_part_name,
                                                                          std::string_view path);

// Gives the main part the content type of `cls` through its Override.
void set_main_part_class(opc::Package& package, std::string_view main_part_name, MainPartClass cls);

}  // namespace kavlo::engine
