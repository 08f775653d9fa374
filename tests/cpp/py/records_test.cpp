// Result records: every read converts the stored value afresh, records
// compare by value where their class compares, and nothing ties a record
// to the object it came from.
#include <cmath>
#include <limits>

#include "py/slide/layout.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"
#include "py/slide/slide.h"
#include "python_fixture.h"

namespace kavlo::py {
namespace {

using testing::PyTest;

// Baseline shared by the autofit and fit-report tests, which assert these literals, so a change
// here must be matched in their snippets. `cell`, `name`, `line_spacing_reduction` and
// `point_size` are left unset on purpose: the tests expect them to read as None. Each call returns
// a new object, so a test can alter its own without touching another's.
AutofitUpdateRecord sample_update() {
  AutofitUpdateRecord update;
  update.owner_part = "/ppt/slides/slide1.xml";
  update.child_path = {0, 2};
  update.owner_kind = "slide";
  update.slide_index = 0;
  update.shape_id = 4;
  update.mode = "normal";
  update.status = "updated";
  update.font_scale = 92500;
  // The negative second value checks that bounds keep their sign and order: the snippet expects
  // (1, -2, 3, 4).
  update.old_bounds = {1, -2, 3, 4};
  update.new_bounds = {5, 6, 7, 8};
  update.changed = true;
  update.diagnostics = {"measured", "written"};
  return update;
}

// Initialised by position, so reordering the record's fields changes what these values mean. The
// two flags differ so that a mix-up of `width_fits` (True) and `fits` (False) shows up in the
// assertions.
FitTrialRecord sample_trial() { return FitTrialRecord{{1.5, 2.5, 100.0, 50.0}, 48.0, 12.0, 0.9, true, false}; }

TEST_F(PyTest, MediaInfoReadsAbsentTrimsAsNoneAndZeroAsZero) {
  MediaInfoRecord media;
  media.slide_index = 2;
  media.shape_id = 7;
  media.kind = "video";
  media.part_name = "/ppt/media/media1.mp4";
  // Zero is a set value here, while `trim_start_ms` stays unset. A conversion that tested the
  // number instead of its presence would turn both into None.
  media.trim_end_ms = 0;
  media.volume = 80000;
  media.looped = true;
  media.trigger = "on_click";
  // This field takes a ready Python object rather than a C++ value, so the snippet can demand the
  // same object on two reads with `is`.
  media.diagnostics = eval("(('missing_poster', None),)");
  bind("m", make_media_info(media));
  // The `type(...) is int` check is needed because False == 0 in Python: the comparison alone
  // would accept a bool.
  run("assert (m.slide_index, m.shape_id, m.kind, m.volume) == (2, 7, 'video', 80000)\n"
      "assert m.part_name == '/ppt/media/media1.mp4' and m.content_type is None and m.target is None\n"
      "assert m.poster_relationship_id is None\n"
      "assert m.trim_start_ms is None and m.trim_end_ms == 0 and type(m.trim_end_ms) is int\n"
      "assert m.looped is True and m.show_when_stopped is False and m.trigger == 'on_click'\n"
      "assert m.diagnostics is m.diagnostics and m.diagnostics == (('missing_poster', None),)\n"
      "assert type(m).__doc__.startswith('An immutable media inventory snapshot in slide draw order.')\n");
}

TEST_F(PyTest, EmbeddedFontRecordsKeepSignedBytesAndStoredObjects) {
  // UINT64_MAX must come out as 2**64 - 1; a conversion through a signed 64-bit integer would give
  // -1. The empty PyRef at the end stands for absent data and reads as None.
  EmbeddedFontFaceRecord face{"bold", "rId3", std::nullopt, "compressed_eot", UINT64_MAX, PyRef()};
  // The tuple is built once and stored, so `t.faces is t.faces` holds, unlike sequences kept as
  // C++ vectors, which are converted again on each read.
  PyRef faces = tuple_of({make_embedded_font_face(face)});
  EmbeddedTypefaceRecord typeface{"Carlito", "020F0502020204030204", -1, std::nullopt, faces};
  bind("t", make_embedded_typeface(typeface));
  run("assert t.typeface == 'Carlito' and t.panose == '020F0502020204030204'\n"
      "assert t.pitch_family == -1 and t.charset is None\n"
      "assert t.faces is t.faces and len(t.faces) == 1\n"
      "f = t.faces[0]\n"
      "assert (f.kind, f.relationship_id, f.part_name, f.format) == ('bold', 'rId3', None, 'compressed_eot')\n"
      "assert f.stored_len == 2**64 - 1 and f.data is None\n");

  EmbeddedFontFaceRecord decoded{"regular", "rId2", "/ppt/fonts/font1.fntdata", "sfnt", 4, eval("b'true'")};
  bind("g", make_embedded_font_face(decoded));
  // The `else` branch runs when the assignment raised nothing, which turns a writable attribute
  // into a failure.
  run("assert g.data == b'true' and g.data is g.data\n"
      "try:\n    g.data = b''\nexcept AttributeError:\n    pass\nelse:\n    raise AssertionError('data was writable')\n");
  // The two ends of the signed byte range, -128 and 127. The struct is reused with new values, and
  // `u` is made from it after both are set.
  typeface.charset = -128;
  typeface.pitch_family = 127;
  bind("u", make_embedded_typeface(typeface));
  run("assert (u.charset, u.pitch_family) == (-128, 127)");
}

TEST_F(PyTest, NestedRecordsAndSequencesAreNewOnEveryRead) {
  bind("trial", make_fit_trial(sample_trial()));
  ChartSeriesRecord series{"Sales", {1.0, 2.5, -0.0}};
  bind("series", make_chart_series(series));
  // Holding `a` and `b` together makes `is not` compare two live objects. The append changes just
  // the list that one read returned, so the next read still yields the original three numbers.
  run("a, b = trial.usable, trial.usable\n"
      "assert a is not b and a == b and (a.x, a.y, a.width, a.height) == (1.5, 2.5, 100.0, 50.0)\n"
      "assert trial.width_fits is True and trial.fits is False and trial.font_scale == 0.9\n"
      "values = series.values\n"
      "values.append(9.0)\n"
      "assert series.values == [1.0, 2.5, -0.0] and type(series.values) is list\n"
      "assert series.name == 'Sales'\n");
}

TEST_F(PyTest, AutofitUpdateConvertsEveryKindOfValue) {
  bind("u", make_autofit_update(sample_update()));
  AutofitUpdateRecord cell = sample_update();
  // A pair becomes a tuple, (2, 1), whereas `child_path` becomes a list; the snippet checks both
  // types.
  cell.cell = std::pair<std::uint64_t, std::uint64_t>{2, 1};
  // Clearing the index gives None in `c`, while `u` keeps index 0, so slide 0 and no slide stay
  // distinct.
  cell.slide_index.reset();
  cell.point_size = 18;
  bind("c", make_autofit_update(cell));
  run("assert u.cell is None and c.cell == (2, 1) and type(c.cell) is tuple\n"
      "assert u.child_path == [0, 2] and u.child_path is not u.child_path\n"
      "assert u.old_bounds == (1, -2, 3, 4) and u.new_bounds == (5, 6, 7, 8)\n"
      "assert u.diagnostics == ('measured', 'written') and type(u.diagnostics) is tuple\n"
      "assert u.name is None and u.line_spacing_reduction is None and u.point_size is None\n"
      "assert (u.font_scale, u.shape_id, u.slide_index) == (92500, 4, 0)\n"
      "assert c.slide_index is None and c.point_size == 18\n"
      "assert (u.owner_part, u.owner_kind, u.mode, u.status, u.changed) == "
      "('/ppt/slides/slide1.xml', 'slide', 'normal', 'updated', True)\n"
      "assert u != c and u == u\n");
}

TEST_F(PyTest, FitReportsCopyTheirUpdatesAndTrials) {
  FitFrameReportRecord frame;
  frame.update = sample_update();
  frame.context = "uninstantiated";
  frame.overflow = true;
  // Copied before the trials are filled in, so `frame` keeps them unset and the two frames in the
  // report compare unequal.
  FitFrameReportRecord with_trials = frame;
  with_trials.quantized_trial = sample_trial();
  with_trials.persisted_trial = sample_trial();
  with_trials.needed_scale = 85000;
  with_trials.measured_font_scale = 0.5;
  bind("f", make_fit_frame_report(frame));
  bind("report", make_fit_report(FitReportRecord{{frame, with_trials}, {"fonts missing"}}));
  bind("refresh", make_autofit_refresh_result(AutofitRefreshResultRecord{true, {sample_update()}, {}}));
  // `first` stays referenced while the frame is read again, so the identity check cannot be fooled
  // by a freed object's address being reused.
  run("assert f.quantized_trial is None and f.persisted_trial is None\n"
      "assert f.update == f.update and f.update is not f.update and f.update.status == 'updated'\n"
      "assert f.needed_scale is None and f.measured_font_scale is None and f.context == 'uninstantiated'\n"
      "first = report.frames[0]\n"
      "assert first == report.frames[0] and first is not report.frames[0]\n"
      "second = report.frames[1]\n"
      "assert second.quantized_trial.usable.width == 100.0 and second.needed_scale == 85000\n"
      "assert second.measured_font_scale == 0.5 and second != first\n"
      "assert report.diagnostics == ('fonts missing',)\n"
      "assert refresh.changed is True and len(refresh.updates) == 1 and refresh.diagnostics == ()\n");
}

TEST_F(PyTest, TextLayoutRecordsNestLines) {
  TextFrameLayoutRecord frame;
  frame.slide_index = 1;
  frame.autofit = "none";
  frame.frame = {0, 0, 720, 540};
  // The usable box is the frame less 7.2 on the left and right and 3.6 at the top and bottom: 720
  // - 14.4 = 705.6 and 540 - 7.2 = 532.8.
  frame.usable = {7.2, 3.6, 705.6, 532.8};
  frame.font_scale = 1.0;
  frame.height = 43.2;
  frame.lines = {TextLineLayoutRecord{0, "Title", {7.2, 3.6, 100, 40}, 36.0, 40.0}};
  bind("layout", make_text_frame_layout(frame));
  // `layout` was already made with height 43.2. The second record holds a NaN, which is unequal to
  // itself, so `nan == nan` must be False; an equality that returned early for the same object
  // would give True.
  frame.height = std::numeric_limits<double>::quiet_NaN();
  bind("nan", make_text_frame_layout(frame));
  run("line = layout.lines[0]\n"
      "assert (line.paragraph_index, line.text, line.baseline, line.font_size) == (0, 'Title', 36.0, 40.0)\n"
      "assert line.bounds.width == 100 and layout.shape_id is None and layout.name is None\n"
      "assert layout.lines == layout.lines and layout.lines is not layout.lines\n"
      "assert layout.diagnostics == () and layout.overflow is False and layout.slide_index == 1\n"
      "assert nan != nan and not (nan == nan)\n");
}

TEST_F(PyTest, ValueClassesCompareByValueOnly) {
  bind("a", make_validation_issue({"orphan_media", "OrphanMedia { part: \"/ppt/media/image9.png\" }"}));
  bind("b", make_validation_issue({"orphan_media", "OrphanMedia { part: \"/ppt/media/image9.png\" }"}));
  // Differs from `a` in the message alone, so equality has to look past the shared code.
  bind("c", make_validation_issue({"orphan_media", "OrphanMedia { part: \"/x.png\" }"}));
  bind("box", make_bounding_box({1, 2, 3, 4}));
  CommentReplyRecord reply{"r1", "a1", std::nullopt, "2024-01-01T00:00:00Z", "yes"};
  bind("reply", make_comment_reply(reply));
  // Same five values as `reply` but another class: the two must still be unequal.
  bind("author", make_comment_author({"r1", "a1", std::nullopt, "2024-01-01T00:00:00Z", "yes"}));
  // Ordering and hashing must raise TypeError. The inner `eval` is Python's own and finds `a` and
  // `b` because the snippet's globals are its default namespace.
  run("assert a == b and a is not b and not (a != b) and a != c\n"
      "assert a != a.message and not (a == a.message)\n"
      "for op in ('<', '<=', '>', '>='):\n"
      "    try:\n        eval('a ' + op + ' b')\n    except TypeError:\n        pass\n"
      "    else:\n        raise AssertionError(op)\n"
      "assert box != (1.0, 2.0, 3.0, 4.0)\n"
      "assert reply != author\n"
      "for value in (a, box, reply, author):\n"
      "    try:\n        hash(value)\n    except TypeError:\n        pass\n"
      "    else:\n        raise AssertionError(type(value))\n");
}

TEST_F(PyTest, SectionsAndCommentsExposeTheirSequences) {
  bind("s", make_section({"{5A1C-0}", "Intro", {0, 1}, {256, 999}}));
  bind("same", make_section({"{5A1C-0}", "Intro", {0, 1}, {256, 999}}));
  // One slide id differs, 998 against 999. The repr lists `slide_indices` but not `slide_ids`, so
  // this shows that equality covers a field the repr omits.
  bind("other_ids", make_section({"{5A1C-0}", "Intro", {0, 1}, {256, 998}}));
  // The apostrophe makes Python's quoting switch to double quotes, so the expected repr has
  // name="it's".
  bind("empty", make_section({"", "it's", {}, {}}));
  CommentRecord comment{"1", "a1", "resolved", "2024", "Check", {{"r1", "a1", std::nullopt, "2024", "ok"}}};
  bind("comment", make_comment(comment));
  bind("twin", make_comment(comment));
  // Edited after `comment` and `twin` were made. If the records shared this struct instead of
  // holding their own copy, `comment` would equal `changed`.
  comment.replies[0].text = "no";
  bind("changed", make_comment(comment));
  run("assert s.slide_indices == (0, 1) and s.slide_ids == (256, 999) and type(s.slide_ids) is tuple\n"
      "assert repr(s) == \"Section(id='{5A1C-0}', name='Intro', slide_indices=[0, 1])\", repr(s)\n"
      "assert repr(empty) == 'Section(id=\\'\\', name=\"it\\'s\", slide_indices=[])', repr(empty)\n"
      "assert s == same and s != other_ids\n"
      "r = comment.replies\n"
      "assert r == comment.replies and r is not comment.replies and r[0] is not comment.replies[0]\n"
      "assert r[0].status is None and comment.status == 'resolved'\n"
      "assert comment == twin and comment != changed\n");
}

TEST_F(PyTest, PropertyAndExportRecordsHoldWhatTheyWereGiven) {
  // A bare object() equals nothing but itself, so the `is` check proves that the record returns
  // the stored object and no conversion of it.
  PyRef value = eval("object()");
  bind("value", value);
  bind("prop", make_custom_property({std::nullopt, -5, "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}", "raw", value}));
  // The explicit length 5 keeps the trailing NUL. Without it the string would end at the NUL and
  // the asset would lose its last byte.
  bind("export", make_presentation_text_export({"# Deck", {{"image1.png", OwnedBytes{std::string("\x89PNG\0", 5)}}},
                                                {"slide 1: picture kept as a link"}}));
  bind("image", make_image({OwnedBytes{std::string("GIF89a")}, "image/gif", "gif"}));
  // `kind.__doc__` is read through the type, not the instance, so it gives the attribute's own
  // documentation instead of that of the string 'raw'.
  run("assert prop.value is value and prop.name is None and prop.pid == -5 and prop.kind == 'raw'\n"
      "assert export.text == '# Deck' and export.assets == (('image1.png', b'\\x89PNG\\x00'),)\n"
      "assert export.assets is not export.assets\n"
      "assert export.diagnostics == ('slide 1: picture kept as a link',)\n"
      "assert image.blob == b'GIF89a' and type(image.blob) is bytes and image.ext == 'gif'\n"
      "assert image.content_type == 'image/gif'\n"
      "assert type(prop).kind.__doc__.startswith('The stored value type: \"lpstr\"')\n");
}

}  // namespace
}  // namespace kavlo::py
