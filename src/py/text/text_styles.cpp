// MasterTextStyles and TextStyleList: the title, body and other styles of
// a slide master, and their levels 1 to 9 as Paragraph views whose format
// and font members edit the level.
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// Passed to check_text_handle as the kind and suffix of the view being checked: kStylesKind for
// the object with all styles, kStyleKind for a single style. Both share one suffix, because both
// are reached through the master's text_styles.
constexpr std::string_view kStylesKind = "master text styles";
constexpr std::string_view kStyleKind = "master text style";
constexpr std::string_view kSuffix = ".text_styles";

// Style is the index stored in the MasterTextStyle path segment; the getters below bind 0 to
// title, 1 to body and 2 to other, so changing a number there redirects the property to another
// style.
template <std::uint64_t Style>
PyResult styles_style(MasterTextStylesPayload& self) {
  if (Status checked = check_text_handle(self, kStylesKind, kSuffix); !checked) return std::move(checked).error();
  // A copy is extended, because self must go on naming the styles as a whole for its next getter.
  ElementHandle handle = self.handle;
  handle.path = handle.path.with(SegmentKind::MasterTextStyle, Style);
  PyRef made = new_object<TextStyleListPayload>(text_style_list_class(), TextView{self.presentation, std::move(handle)});
  if (!made) return error_set;
  return made;
}

// Takes a zero-based level and does not check its range: list_level and list_getitem must bring it
// within 0 to 8 first.
PyResult level_view(TextStyleListPayload& self, std::uint64_t index) {
  if (Status checked = check_text_handle(self, kStyleKind, kSuffix); !checked) return std::move(checked).error();
  return make_paragraph(self, index, false);
}

PyResult list_level(TextStyleListPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"level", nullptr};
  PyObject* level_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:level", keywords, &level_arg)) return error_set;
  Result<std::uint64_t> level = arg_u64(level_arg, "level");
  if (!level) return std::move(level).error();
  // Zero has to be refused before the subtraction below, which is unsigned and would wrap. Level 1
  // becomes index 0 and level 9 becomes index 8.
  if (*level < 1 || *level > 9) return pending(PyExc::ValueError, "level must be from 1 through 9");
  return level_view(self, *level - 1);
}

// The length is constant, yet the handle is still checked, so len() on a view that fails the check
// reports the error instead of 9.
Result<Py_ssize_t> list_len(TextStyleListPayload& self) {
  if (Status checked = check_text_handle(self, kStyleKind, kSuffix); !checked) return std::move(checked).error();
  return 9;
}

PyResult list_getitem(TextStyleListPayload& self, PyObject* key) {
  Result<std::int64_t> index = arg_i64(key, "index");
  if (!index) return std::move(index).error();
  // Negative indices count from the end: -1 becomes 8 and -9 becomes 0, while -10 becomes -1 and
  // is refused. Indexing starts at 0 and level() at 1, so styles[0] and level(1) name the same
  // level.
  std::int64_t i = *index < 0 ? *index + 9 : *index;
  if (i < 0 || i > 8) return pending(PyExc::IndexError, "text style level index out of range");
  return level_view(self, static_cast<std::uint64_t>(i));
}

PyResult list_font(TextStyleListPayload& self) {
  if (Status checked = check_text_handle(self, kStyleKind, kSuffix); !checked) return std::move(checked).error();
  ElementHandle handle = self.handle;
  // Paragraph 0 under the style is its first level, the same index that level(1) passes on.
  handle.path = handle.path.with(SegmentKind::Paragraph, 0);
  return make_font(TextView{self.presentation, std::move(handle)});
}

}  // namespace

// The handle keeps the master's own path. A style getter later appends the style segment, and the
// font or level view is addressed below that.
PyResult make_master_text_styles(PyObject* presentation, ElementHandle master) {
  PyRef made = new_object<MasterTextStylesPayload>(master_text_styles_class(),
                                                   TextView{PyRef::borrow(presentation), std::move(master)});
  if (!made) return error_set;
  return made;
}

PyResult slide_master_text_styles(SlideMasterPayload& master) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(master));
  if (!own) return std::move(own).error();
  {
    // The presentation claim lives only in this block and is released before the Python object is
    // made, since creating one can run other Python code. The claim on the master object itself is
    // held until return.
    Result<SharedClaim> claim = claim_presentation_shared(master.presentation.get());
    if (!claim) return std::move(claim).error();
    if (auto checked = check_handle(presentation_state(master.presentation.get()), master.handle, "slide master");
        !checked)
      return std::move(checked.error());
  }
  return make_master_text_styles(master.presentation.get(), master.handle);
}

const ClassDef& master_text_styles_class() {
  using P = MasterTextStylesPayload;
  // Built on the first call and kept for the life of the process, so later calls return the same
  // definition.
  static const ClassDef def =
      Class<P>("MasterTextStyles", "Master title, body and other styles, bound to the existing physical owner.\n\n"
          "The text styles of a slide master (`master.text_styles`): `title` for titles, `body` for body "
          "placeholders and `other` for other text, each a `TextStyleList` of nine levels.")
          .getter<&styles_style<0>>("title", "The title style, a `TextStyleList`.")
          .getter<&styles_style<1>>("body", "The body style, a `TextStyleList`.")
          .getter<&styles_style<2>>("other", "The style of other text (text boxes, tables), a `TextStyleList`.")
          .build();
  return def;
}

const ClassDef& text_style_list_class() {
  using P = TextStyleListPayload;
  static const ClassDef def =
      Class<P>("TextStyleList", "Nine master levels with the existing paragraph-format editing interface.\n\n"
          "One master text style with its nine outline levels; `level(n)` gives the paragraph formatting of "
          "level `n` (1 to 9), which reads and writes as a `Paragraph`'s does.")
          .method<&list_level>("level", "level($self, level)\n--\n\n"
              "Returns the paragraph formatting of level `level`, from 1 through 9; another level raises "
              "`ValueError`.")
          .len<&list_len>()
          .getitem<&list_getitem>()
          .getter<&list_font>("font", "The first level's direct font, without materializing absent defaults. A live `Font`.")
          .build();
  return def;
}

}  // namespace kavlo::py
