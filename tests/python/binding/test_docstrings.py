"""The documentation the extension's classes carry, as `help()` shows it.

Members documented with a fixed text carry exactly that text (for a method,
the text after its signature head), or begin with it where more follows;
members whose text is a description carry its key phrases. Every public
class and member of the extension and of the pure-Python package has a
docstring, every method shows its parameters in `help()`, and
`help(kavlo.Presentation)` reads as a guide to the class.
"""
import builtins
import importlib
import inspect
import pydoc
import re

import pytest

import kavlo
from kavlo import _kavlo as m


class Prefix(str):
    """The documentation begins with this text (its first lines are fixed)."""


class Words(tuple):
    """The documentation is a description that holds each of these phrases."""

    def __new__(cls, *phrases):
        return super().__new__(cls, phrases)


class Flow(tuple):
    """The documentation has these paragraphs, their lines wrapped freely."""

    def __new__(cls, *paragraphs):
        return super().__new__(cls, paragraphs)


def paragraphs(text):
    return [" ".join(p.split()) for p in text.strip().split("\n\n")]


DOCUMENTED = [
    # The presentation.
    ("Presentation", "validate", Prefix("Returns every package and PresentationML invariant violation.")),
    ("Presentation", "to_pdfa", Prefix("Archival PDF from one caller-font bundle with the selected exact profile.")),
    ("Presentation", "to_handout_pdf", Prefix("Audience handout PDF. Legal absent masters use read-only neutral defaults.")),
    ("Presentation", "render_slides",
     Prefix("Renders slides as PNG or JPEG images, one per slide, or as one\n"
     "multi-page TIFF. `slides` picks zero-based slides, all by default.\n"
     "`quality` (JPEG, 90 by default) and `transparent` (PNG) raise for\n"
     "another format rather than being ignored.")),
    ("Presentation", "try_replace_text", Prefix("Replaces literal text in slides and speaker notes and returns the count.")),
    ("Presentation", "replace_text", Prefix("Alias for the checked literal replacement operation.")),
    ("Presentation", "replace_all", Prefix("Applies an ordered counted batch and publishes one owner revision.")),
    ("Presentation", "fit_report", Prefix("Read-only fit facts from the shared native solver, with caller fonts.")),
    ("Presentation", "refresh_autofit", Prefix("Explicit authoring transaction. Existing content handles keep their paths.")),
    ("Presentation", "sections", Prefix("The presentation sections in order, empty without sections.")),
    ("Presentation", "set_sections",
     Prefix("Replaces the sections with `(name, slide_indices)` pairs. The\n"
     "sections must take every slide once, in slide order, as PowerPoint\n"
     "requires, and an empty list removes them. A section keeps the id of\n"
     "a current section with the same name.")),
    ("Presentation", "sign", Prefix("Sign current content with DER or one unencrypted PKCS#8/X.509 PEM block.")),
    ("Presentation", "verify_signatures", Prefix("Verify current content. Identity does not assert certificate-chain trust.")),
    # Slides, layouts, masters.
    ("SlideCollection", "add_slide_at", Prefix("Inserts a new slide at a final zero-based position, including append.")),
    ("SlideCollection", "duplicate",
     "Duplicates one slide of this presentation with its notes right after\nthe source, and returns the new slide."),
    ("SlideCollection", "move", Prefix("Moves the slide at `from_` so that it ends up at index `to`.")),
    ("SlideCollection", "remove", Prefix("Removes one slide of this presentation with its notes and owned media.")),
    ("Slide", "notes_text", Prefix("Replaces the speaker notes, creating the notes slide when absent.")),
    ("Slide", "slide_layout",
     Prefix("Moves the slide to another layout of this presentation.\n\n"
     "Placeholders the new layout does not place keep the geometry they\n"
     "inherited, and the revision advances once.")),
    ("Slide", "follow_master_background", Prefix("Whether the slide inherits its background from its layout and master.")),
    ("Slide", "resolve_comment", Prefix("Marks one comment thread resolved. A reply id is an unknown id.")),
    ("Slide", "remove_comment", Prefix("Removes one comment thread with its replies, or one reply.")),
    ("Slide", "try_replace_text", Flow(
        "Replaces literal text on this slide, and in its speaker notes when `notes` is true, and returns the count.",
        "The contract is `Presentation.try_replace_text` restricted to this slide: with `expect`, a count that "
        "differs raises and leaves the presentation and its revision as they were, and the revision advances once "
        "only when something was replaced. The native call works on a copy of this slide alone.")),
    ("SlideMaster", "theme", Prefix("The theme this master uses, read when accessed.")),
    ("SlideMaster", "slide_layouts", Prefix("The layouts this master owns, as `prs.slide_layouts` members.")),
    ("Background", "fill", Prefix("The slide's own background fill. Reading it never changes the slide.")),
    ("SlideLayoutCollection", "index", Prefix("Returns the zero-based index of a layout of this presentation.")),
    ("SlideLayoutCollection", "remove", Prefix("Removes an unused layout only after the complete inbound graph is checked.")),
    ("SlideLayoutCollection", "duplicate", Prefix("Duplicates one layout into a fresh part owned by the same master.")),
    ("HeaderFooter", "date", Prefix("`None`, the fixed date text, or `\"auto\"` for a date field.")),
    ("HeaderFooter", "date", Words("`None`", "fixed", "\"auto\"", "PowerPoint refreshes", "`date_format`",
                                   "`datetime1`")),
    ("HeaderFooter", "date_format", Prefix("The date field type, such as `datetime1`, `None` for a fixed or no date.")),
    ("HeaderFooter", "footer", Prefix("The footer text, `None` without a footer placeholder.")),
    ("HeaderFooter", "slide_number", Prefix("Whether the slide owns a slide-number placeholder.")),
    ("HeaderFooter", "policy_source", Prefix("Legal inherited policy is independent of materialized slide-owned content.")),
    # Shapes.
    ("ShapeCollection", "add_group_shape", Prefix("Appends an empty group, which its own `shapes` collection populates.")),
    ("ShapeCollection", "move", Words("`from_`", "z-order index `to`", "later shapes draw")),
    ("ShapeCollection", "remove", Words("Removes one shape", "package parts only it used")),
    ("ShapeCollection", "add_movie", Words("video", "audio", "`poster_frame_image`", "black frame",
                                           "`mime_type`", "file extension")),
    ("Shape", "xml", "The shape element serialized on its own, as bytes."),
    ("Shape", "rotation", "Clockwise rotation in degrees, normalized to `0.0 <= rotation < 360.0`."),
    ("Shape", "effective_geometry",
     "Left, top, width and height as rendering places the shape.\n\n"
     "A placeholder without its own transform reports the one it inherits\n"
     "from its layout and master, where `left` and the other properties\n"
     "report `None`."),
    ("Shape", "crop_left", Prefix("The share of the image cropped from the picture's left edge.")),
    ("Shape", "crop_top", Prefix("The share of the image cropped from the picture's top edge.")),
    ("Shape", "crop_right", Prefix("The share of the image cropped from the picture's right edge.")),
    ("Shape", "crop_bottom", Prefix("The share of the image cropped from the picture's bottom edge.")),
    ("Shape", "auto_shape_type", Prefix("The `MSO_SHAPE` member of an auto shape's preset geometry.")),
    ("Shape", "auto_shape_type", Words("picture reports its mask", "`ValueError`",
                                       "Replaces the preset geometry and resets its adjustments to defaults.")),
    ("Shape", "theme_effect_index",
     "The theme effect style index the shape's `p:style` references, or `None` without one. Writing 0 removes the "
     "theme's effect, such as the shadow of a connector from `add_connector`. The setter takes an `int` only: "
     "`None` is refused, because dropping `p:style` would leave a connector without a direct line invisible."),
    ("Shape", "shadow", Prefix("The shadow of a shape, picture, connector, or group.\n")),
    ("Shape", "shadow", Words("graphic frame", "`NotImplementedError`")),
    ("Shape", "replace_image", Prefix("Replaces the picture's image, keeping its position, size, and crop.")),
    ("Shape", "insert_picture", Prefix("Replaces this picture placeholder and returns the new picture owner.")),
    ("ShapeClickAction", "target_slide",
     Prefix("The slide the click action jumps to, or `None` for any other action.\n\n")),
    ("ShapeClickAction", "target_slide", Words("jump to", "`None` removes it", "relationship",
                                               "nothing else on the")),
    # Text.
    ("TextFrame", "fit_text", Prefix("Formats one checked owner without changing text topology.")),
    ("TextStyleList", "font", Prefix("The first level's direct font, without materializing absent defaults.")),
    ("Run", "text",
     Prefix("Replaces this run's text in place. No run, break, or paragraph is\n"
     "added or removed for any value, so the revision does not advance.")),
    ("Hyperlink", "address", Prefix("The address the run's click hyperlink opens, or `None` without one.\n\n")),
    ("Hyperlink", "address", Words("`None` or the empty string", "relationship of the old hyperlink",
                                   "nothing\nelse on the slide uses it")),
    ("Hyperlink", "target_slide",
     Prefix("The checked named slide-jump target, or None for another click action.\n\n"
     "Replaces the click target with an owned slide, or clears it for None.")),
    ("Paragraph", "bullet_char", Prefix("Compatibility spelling for the same checked bullet choice.")),
    ("Paragraph", "auto_number",
     Prefix("The auto-numbering scheme of a numbered paragraph, such as\n"
     "`arabicPeriod` (1. 2. 3.), `alphaLcParenR` (a) b) c)), or\n"
     "`romanUcPeriod` (I. II. III.), or `None` when the paragraph is not\n"
     "numbered. Assigning a scheme numbers the paragraph, keeping a start\n"
     "value already set, and `None` removes the numbering.")),
    ("Paragraph", "auto_number_start",
     Prefix("The number of the first paragraph of an auto-numbered list, from 1\nto 32767, or `None` to start at 1.")),
    ("Paragraph", "bullet_color",
     "The sRGB colour of the bullet or number as an `RGBColor`, or `None`\n"
     "when it follows the text or uses another kind of colour."),
    ("Paragraph", "bullet_size",
     Prefix("The bullet or number size as a fraction of the text size, from 0.25\n"
     "to 4.0. `None` means no percentage value, including retained point-size\n"
     "values. Assigning `None` removes only the explicit size owner.")),
    ("Paragraph", "bullet_font",
     Prefix("The typeface of a bullet character, such as `Wingdings`, or `None`\nwhen it follows the text.")),
    ("Font", "spacing",
     Prefix("The character spacing as a `Length`, positive to expand and negative\nto condense, or `None` to inherit.")),
    ("Font", "baseline",
     Prefix("The vertical offset as a fraction of the font size: positive raises\n"
     "the text (0.3 is PowerPoint's superscript), negative lowers it (-0.25\n"
     "is its subscript), and `None` inherits.")),
    ("Font", "language",
     Prefix("The language tag of the text, such as `en-US` or `fr-FR`, which\n"
     "proofing and hyphenation use, or `None` to inherit.")),
    ("Font", "east_asian_name", "The East Asian typeface (`a:ea`), or `None` to inherit."),
    ("Font", "complex_script_name",
     "The complex-script typeface (`a:cs`), used for Arabic, Hebrew, Thai\n"
     "and other complex scripts, or `None` to inherit."),
    # Formatting.
    ("FillFormat", "solid", Prefix("Sets a solid fill, keeping an existing solid fill and its colour.")),
    ("FillFormat", "background", Prefix("Sets an explicit no-fill, so what lies behind shows through.")),
    ("FillFormat", "patterned",
     Prefix("Sets a pattern fill, five percent black dots on white, keeping an\nexisting pattern fill as it is.")),
    ("FillFormat", "picture", Prefix("Uses a stretched image owned by this shape, cell or slide background.")),
    ("FillFormat", "transparency", Prefix("The transparent fraction of a solid fill, from zero to one.")),
    ("FillFormat", "pattern",
     Prefix("The preset of a pattern fill as an `MSO_PATTERN_TYPE` member, or\n`None` when the fill names none.")),
    ("FillFormat", "gradient", Words("linear gradient", "accent 1", "top to", "existing gradient unchanged")),
    ("FillFormat", "gradient_angle", Words("linear gradient", "degrees", "counter-clockwise", "positive x axis",
                                           "0.0 <= angle < 360.0")),
    ("FillFormat", "gradient_path", Words("path gradient", "`circle`", "`rect`", "`shape`", "None", "radiate",
                                          "centre", "left to right")),
    ("FillFormat", "gradient_stops", Prefix("The stops of a gradient fill, in document order.")),
    ("FillFormat", "back_color", Prefix("The background colour of a pattern fill.")),
    ("LineFormat", "color", Prefix("Returns the line colour. Setting its `rgb` makes the line fill solid.")),
    ("LineFormat", "dash_style",
     Prefix("Returns the preset dash, or `None` without one or with a custom dash.\n\n"
     "Writes `a:prstDash`. `None` removes a preset or custom dash.")),
    ("LineFormat", "head_end", Prefix("Returns the `a:headEnd`, the end at the first point of the line.")),
    ("LineFormat", "tail_end", Prefix("Returns the `a:tailEnd`, the end at the last point of the line.")),
    ("LineEndFormat", "type", Prefix("Writes `type`. `NONE` writes `type=\"none\"`, as PowerPoint scripting does.")),
    ("ShadowFormat", "inherit", Prefix("Whether the shape takes its effects from the theme.")),
    ("ShadowFormat", "visible", Prefix("Whether the shape has an outer shadow of its own.")),
    ("ShadowFormat", "alpha", Prefix("The shadow opacity from 0.0, transparent, to 1.0, opaque.")),
    ("ShadowFormat", "direction", Words("degrees", "clockwise", "positive x axis")),
    ("ShadowFormat", "align", Words("tl", "ctr", "br")),
    # Tables.
    ("RowCollection", "add_row",
     "Inserts a row before `index`, or appends one, and returns it.\n\n"
     "The row copies the height and cell formatting, without the text, of\n"
     "the row above it, or of the first row when it becomes the first, and\n"
     "the table frame grows by its height. The revision advances once."),
    ("RowCollection", "remove",
     "Removes one row of this table and shrinks the table frame by its\nheight. The revision advances once."),
    ("ColumnCollection", "add_column",
     "Inserts a grid column before `index`, or appends one, and returns it.\n\n"
     "The column copies the width and cell formatting, without the text, of\n"
     "the column left of it, or of the first column when it becomes the\n"
     "first, and the table frame grows by its width. The revision advances\n"
     "once."),
    ("ColumnCollection", "remove",
     "Removes one column of this table and shrinks the table frame by its\nwidth. The revision advances once."),
    ("Row", "height",
     "The stored row height, a minimum that PowerPoint grows to fit text.\n\n"
     "Sets the row height and keeps the table frame height equal to the sum\nof its rows."),
    ("Cell", "border_left", Prefix("The `a:lnL` border as a live `LineFormat`.")),
    ("Cell", "border_right", Prefix("The `a:lnR` border as a live `LineFormat`.")),
    ("Cell", "border_top", Prefix("The `a:lnT` border as a live `LineFormat`.")),
    ("Cell", "border_bottom", Prefix("The `a:lnB` border as a live `LineFormat`.")),
    ("Cell", "vertical_anchor", Prefix("Direct a:tcPr anchor, independent of TextFrame a:bodyPr.")),
    ("Cell", "split", Prefix("Splits this merge origin back into its grid cells.")),
    ("Cell", "merge", Words("Merges the rectangle", "`other_cell`", "text of the spanned", "top-left origin")),
]

def member(owner, name):
    return inspect.getattr_static(getattr(m, owner), name)


@pytest.mark.parametrize("owner,name,expected", DOCUMENTED,
                         ids=[f"{o}.{n}-{i}" for i, (o, n, _) in enumerate(DOCUMENTED)])
def test_member_carries_its_documentation(owner, name, expected):
    doc = member(owner, name).__doc__
    assert isinstance(doc, str), f"{owner}.{name} has no documentation"
    if isinstance(expected, Prefix):
        assert doc.startswith(expected), doc
    elif isinstance(expected, Words):
        missing = [phrase for phrase in expected if phrase not in doc]
        assert not missing, (missing, doc)
    elif isinstance(expected, Flow):
        assert paragraphs(doc) == list(expected), doc
    else:
        assert doc == expected


def methods(cls):
    for name, value in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(value, staticmethod):
            value = value.__func__
        if inspect.ismethoddescriptor(value) or inspect.isbuiltin(value):
            yield name, value


CLASSES = [getattr(m, name) for name in m.__all__]


@pytest.mark.parametrize("cls", CLASSES, ids=m.__all__)
def test_every_method_has_a_text_signature(cls):
    unsigned = [name for name, value in methods(cls) if value.__text_signature__ is None]
    assert unsigned == []
    for name, value in methods(cls):
        inspect.signature(value)


def test_help_shows_each_member_of_presentation_with_its_signature():
    text = pydoc.plain(pydoc.render_doc(kavlo.Presentation))
    assert "Presentation(path=None)" in text
    for name, value in methods(kavlo.Presentation):
        assert f"{name}{inspect.signature(value)}" in text, name
        assert f"{name}(...)" not in text, name
        if value.__doc__:
            assert value.__doc__.splitlines()[0] in text, name
    for name, value in vars(kavlo.Presentation).items():
        if inspect.isgetsetdescriptor(value) and not name.startswith("_"):
            assert re.search(r"^ \|  " + re.escape(name) + r"$", text, re.M), name
            if value.__doc__:
                assert value.__doc__.splitlines()[0] in text, name


def public_members(cls):
    """The public attributes a class defines itself, as (name, descriptor)."""
    for name, value in vars(cls).items():
        if name.startswith("_"):
            continue
        yield name, value


def docstring(value):
    if isinstance(value, (staticmethod, classmethod)):
        value = value.__func__
    return getattr(value, "__doc__", None)


def blank(doc):
    return not isinstance(doc, str) or not doc.strip()


EXTENSION_CLASSES = sorted((name for name in dir(m) if isinstance(getattr(m, name), type)))


@pytest.mark.parametrize("name", EXTENSION_CLASSES)
def test_every_extension_class_and_member_has_a_docstring(name):
    cls = getattr(m, name)
    assert not blank(cls.__doc__), f"{name} has no docstring"
    missing = [member for member, value in public_members(cls) if blank(docstring(value))]
    assert missing == [], f"{name} members without a docstring: {missing}"


PURE_MODULES = ["kavlo", "kavlo.util", "kavlo.exceptions", "kavlo.dml", "kavlo.dml.color", "kavlo.enum",
                "kavlo.enum.lang", "kavlo.enum.text", "kavlo.enum.dml", "kavlo.enum.chart", "kavlo.enum.shapes",
                "kavlo.cli"]


@pytest.mark.parametrize("module_name", PURE_MODULES)
def test_every_public_definition_of_the_package_has_a_docstring(module_name):
    module = importlib.import_module(module_name)
    assert not blank(module.__doc__), module_name
    missing = []
    for name, value in vars(module).items():
        if name.startswith("_") or getattr(value, "__module__", None) != module_name:
            continue
        if not (inspect.isclass(value) or inspect.isfunction(value)):
            continue
        if blank(value.__doc__):
            missing.append(name)
        if inspect.isclass(value):
            for member, attribute in public_members(value):
                if isinstance(attribute, (property, staticmethod, classmethod)) or inspect.isfunction(attribute):
                    if blank(docstring(attribute)):
                        missing.append(f"{name}.{member}")
    assert missing == [], f"{module_name}: {missing}"


def test_a_missing_docstring_is_found():
    # The walk above must see methods, properties and plain attributes of
    # the extension's classes, not only the class itself.
    kinds = {type(value).__name__ for name in EXTENSION_CLASSES for _, value in public_members(getattr(m, name))}
    assert {"method_descriptor", "getset_descriptor"} <= kinds
    assert blank(None) and blank("  \n") and not blank("Text.")


def test_help_of_presentation_reads_as_a_guide():
    text = pydoc.plain(pydoc.render_doc(kavlo.Presentation))
    guide = paragraphs(kavlo.Presentation.__doc__)
    # What a Presentation is, how to open, create and save one, and where to go next.
    assert guide[0].startswith("A PowerPoint deck"), guide[0]
    for phrase in ('Presentation("deck.pptx")', "Presentation()", "Presentation.from_bytes", "save(path)",
                   "to_bytes()", "`slides`", "`slide_layouts`", "`render_slides`", "`to_pdf`",
                   "`kavlo.PackageError`", "`FileNotFoundError`"):
        assert phrase in kavlo.Presentation.__doc__, phrase
    for line in kavlo.Presentation.__doc__.splitlines():
        assert line.strip() in text, line


GUIDE_OWNERS = ("Presentation", "SlideCollection", "Slide")


def resolves(name):
    head, *rest = name.split(".")
    roots = [getattr(m, owner) for owner in GUIDE_OWNERS] + [kavlo, kavlo.util, builtins]
    if head == "kavlo":
        head, *rest = rest
        roots = [kavlo]
    for root in roots:
        value = getattr(root, head, None)
        for part in rest:
            value = getattr(value, part, None)
        if value is not None:
            return True
    return False


def test_the_presentation_guide_names_only_members_that_exist():
    names = re.findall(r"`([A-Za-z_][\w.]*)", kavlo.Presentation.__doc__)
    assert len(set(names)) > 10, names
    unknown = sorted({name for name in names if not resolves(name)})
    assert unknown == []


@pytest.mark.parametrize("name,expected", [("slides", True), ("kavlo.util.Inches", True), ("Presentation.save", True),
                                           ("add_slide", True), ("OSError", True), ("no_such_member", False), ("kavlo.nowhere", False)])
def test_guide_names_resolve_as_expected(name, expected):
    assert resolves(name) is expected


def stub_class_docstrings():
    import ast
    from pathlib import Path
    tree = ast.parse((Path(kavlo.__file__).parent / "_kavlo.pyi").read_text())
    return {node.name: ast.get_docstring(node, clean=False) for node in tree.body if isinstance(node, ast.ClassDef)}


def test_the_stubs_carry_each_class_docstring():
    stubs = stub_class_docstrings()
    differing = [name for name in m.__all__ if stubs.get(name) != getattr(m, name).__doc__]
    assert differing == []
