"""The type stubs shipped with the package against the extension they describe.

Every class and member the extension registers has a stub and no stub names
a member the extension lacks; the stubs, the pure-Python package and code
written against the API type-check under `mypy --strict`.
"""
from __future__ import annotations

import ast
import importlib.util
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import kavlo
import kavlo._kavlo as extension

ROOT = Path(__file__).resolve().parents[3]
STUBS = ROOT / "python" / "kavlo" / "_kavlo.pyi"
SPECIAL = {"__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "__repr__", "__eq__",
           "__ne__", "__lt__", "__le__", "__gt__", "__ge__", "__init__"}


def stub_classes() -> dict[str, set[str]]:
    tree = ast.parse(STUBS.read_text())
    classes: dict[str, set[str]] = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {item.name for item in node.body
                                  if isinstance(item, (ast.FunctionDef, ast.AnnAssign))
                                  and not isinstance(item, ast.AnnAssign)}
    return classes


def extension_members(cls: type) -> set[str]:
    names = set()
    for name, value in vars(cls).items():
        kind = type(value).__name__
        if name.startswith("__") and name not in SPECIAL:
            continue
        if kind in ("method_descriptor", "getset_descriptor", "member_descriptor", "staticmethod"):
            names.add(name)
        elif kind == "wrapper_descriptor" and name in SPECIAL:
            names.add(name)
    if getattr(cls, "__text_signature__", None):
        names.add("__init__")
    return names


def test_every_class_has_a_stub_and_every_stub_a_class():
    stubs = stub_classes()
    assert sorted(stubs) == sorted(extension.__all__)


@pytest.mark.parametrize("name", extension.__all__)
def test_stub_members_match_the_extension(name):
    stubbed = stub_classes()[name]
    actual = extension_members(getattr(extension, name))
    assert sorted(actual - stubbed) == [], f"members of {name} without a stub"
    assert sorted(stubbed - actual) == [], f"stubs of {name} that the extension lacks"


def test_stub_signatures_follow_the_text_signatures():
    """A stub takes the parameters the registered text signature names, in order."""
    tree = ast.parse(STUBS.read_text())
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        cls = getattr(extension, node.name)
        for item in node.body:
            if not isinstance(item, ast.FunctionDef) or item.name.startswith("__"):
                continue
            member = vars(cls).get(item.name)
            text_signature = getattr(member, "__text_signature__", None)
            if type(member).__name__ != "method_descriptor" or not text_signature:
                continue
            stubbed = [a.arg for a in item.args.args + item.args.kwonlyargs]
            expected = [p.strip().split("=")[0].lstrip("*$") for p in text_signature[1:-1].split(",")
                        if p.strip() not in ("*", "/", "")]
            assert stubbed == expected, f"{node.name}.{item.name}"


def mypy_available() -> bool:
    return importlib.util.find_spec("mypy") is not None


def run_mypy(*paths: str | Path, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", str(cwd / ".mypy_cache"), *map(str, paths)],
                          cwd=cwd, capture_output=True, text=True, timeout=600,
                          env={"MYPYPATH": str(ROOT / "python"), "PATH": "/usr/bin:/bin"})


@pytest.mark.skipif(not mypy_available(), reason="mypy is not installed (pip install mypy)")
def test_package_and_stubs_pass_mypy_strict(tmp_path):
    result = run_mypy("-p", "kavlo", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


API_USE = '''
from __future__ import annotations

import kavlo
from kavlo.util import Inches, Pt


def build(path: str) -> bytes:
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    title = slide.shapes.title
    assert title is not None
    title.text = "Quarterly review"
    box = slide.shapes.add_textbox(Inches(1), Inches(2), Inches(4), Inches(1))
    paragraph = box.text_frame.paragraphs[0]
    paragraph.text = "Revenue"
    run = paragraph.add_run(" up 4%")
    run.font.bold = True
    run.font.size = Pt(18)
    run.font.color.rgb = "1F6FB2"
    table = slide.shapes.add_table(2, 2, Inches(1), Inches(3), Inches(4), Inches(1)).table
    table.cell(0, 0).text = "Q1"
    width: int = table.columns[0].width
    for shape in slide.shapes:
        name: str = shape.name
    prs.save(path)
    pages: list[bytes] = prs.render_all_slides(dpi=50.0)
    frames: list[bytes] = prs.render_slides(format="jpeg", dpi=20.0)
    tiff: bytes = prs.render_slides(format="tiff", dpi=20.0)
    first = prs.render_slide_to_png(0, 20.0)
    if first is None:
        raise IndexError("no first slide")
    issues = [issue.kind for issue in prs.validate()]
    return prs.to_pdf() + pages[0] + frames[0] + tiff + first + str(width + len(issues) + len(name)).encode()


def merge(target: kavlo.Presentation, source: kavlo.Presentation) -> list[str]:
    slides, diagnostics = target.slides.import_slides(source)
    names: list[str] = [str(slide.slide_id) for slide in slides]
    notes: tuple[str, ...] = diagnostics
    return names + list(notes)
'''


@pytest.mark.skipif(not mypy_available(), reason="mypy is not installed (pip install mypy)")
def test_api_use_type_checks_and_wrong_use_does_not(tmp_path):
    good = tmp_path / "good.py"
    good.write_text(textwrap.dedent(API_USE))
    result = run_mypy(good, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr

    bad = tmp_path / "bad.py"
    bad.write_text(textwrap.dedent('''
        import kavlo
        prs = kavlo.Presentation()
        count: str = len(prs.slides)
        prs.slides.add_slide(prs.slide_layouts[0]).no_such_member
    '''))
    result = run_mypy(bad, cwd=tmp_path)
    assert result.returncode == 1
    assert 'Incompatible types in assignment (expression has type "int", variable has type "str")' in result.stdout
    assert '"Slide" has no attribute "no_such_member"' in result.stdout


def test_slide_import_gives_the_pair_its_stub_declares():
    # API_USE unpacks the pair under mypy; the call gives what the stub says.
    source = kavlo.Presentation()
    source.slides.add_slide(source.slide_layouts[6])
    slides, diagnostics = kavlo.Presentation().slides.import_slides(source)
    assert isinstance(slides, tuple) and all(isinstance(s, kavlo.Slide) for s in slides) and len(slides) == 1
    assert isinstance(diagnostics, tuple) and all(isinstance(d, str) for d in diagnostics)


def test_package_ships_its_stubs():
    assert STUBS.is_file()
    assert (ROOT / "python" / "kavlo" / "py.typed").is_file()
    assert kavlo.__file__ is not None


def stub_returns(class_name: str, member: str) -> list[tuple[ast.arguments, str]]:
    """The parameters and return annotation of every stub (each overload) of a member."""
    tree = ast.parse(STUBS.read_text())
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == class_name:
            return [(item.args, ast.unparse(item.returns)) for item in node.body
                    if isinstance(item, ast.FunctionDef) and item.name == member and item.returns is not None]
    raise AssertionError(f"no stub for {class_name}.{member}")


def matches(value: object, annotation: str) -> bool:
    """Whether a value has the type a stub's return annotation names (the forms these members use)."""
    annotation = annotation.strip()
    if "|" in annotation and not annotation.startswith(("list[", "tuple[")):
        return any(matches(value, part) for part in annotation.split("|"))
    if annotation == "None":
        return value is None
    if annotation in ("bytes", "str", "int", "float", "bool"):
        kind = {"bytes": bytes, "str": str, "int": int, "float": float, "bool": bool}[annotation]
        return isinstance(value, kind) and (annotation == "bool" or not isinstance(value, bool))
    if annotation.isidentifier() and hasattr(extension, annotation):
        return isinstance(value, getattr(extension, annotation))
    if annotation == "RGBColor":
        return isinstance(value, kavlo.dml.color.RGBColor)
    if annotation == "_Diagnostics":
        return isinstance(value, tuple) and all(isinstance(d, str) for d in value)
    if annotation.startswith("list[") and annotation.endswith("]"):
        return isinstance(value, list) and all(matches(item, annotation[5:-1]) for item in value)
    if annotation.startswith("tuple[") and annotation.endswith("]"):
        parts, depth, start = [], 0, 6
        for i, c in enumerate(annotation[6:-1], 6):
            depth += c == "["
            depth -= c == "]"
            if c == "," and depth == 0:
                parts.append(annotation[start:i])
                start = i + 1
        parts.append(annotation[start:-1])
        if len(parts) == 2 and parts[1].strip() == "...":
            return isinstance(value, tuple) and all(matches(item, parts[0]) for item in value)
        return isinstance(value, tuple) and len(value) == len(parts) and all(
            matches(item, part) for item, part in zip(value, parts))
    raise AssertionError(f"annotation form not handled here: {annotation}")


def overload_for_format(fmt: str) -> str:
    """The return annotation of the render_slides overload that a literal format selects."""
    for args, returns in stub_returns("Presentation", "render_slides"):
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            if arg.arg == "format" and arg.annotation is not None:
                text = ast.unparse(arg.annotation)
                if text.startswith("typing.Literal[") and repr(fmt) in text:
                    return returns
    raise AssertionError(f"no overload names format {fmt!r}")


@pytest.mark.parametrize("fmt", ["png", "jpeg", "jpg", "tiff", "tif"])
def test_render_slides_returns_what_its_overload_declares(fmt):
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[0])
    prs.slides.add_slide(prs.slide_layouts[1])
    result = prs.render_slides(format=fmt, dpi=12.0)
    assert matches(result, overload_for_format(fmt)), (fmt, type(result))


@pytest.mark.parametrize("member", ["render_slide_to_png", "render_slide_to_png_with_diagnostics"])
@pytest.mark.parametrize("index", [0, 1])
def test_one_slide_renders_return_what_their_stub_declares(member, index):
    """Past the last slide the call returns None in place of the image, as its stub says."""
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[0])
    result = getattr(prs, member)(index, 12.0)
    [(_, returns)] = stub_returns("Presentation", member)
    assert matches(result, returns), (member, index, result if not isinstance(result, bytes) else "bytes")
    image = result[0] if isinstance(result, tuple) else result
    assert (image is None) == (index == 1)


def stub_result(class_name: str, member: str) -> str:
    """The annotation a member's stub gives its result (a property's getter, the first of its stubs)."""
    return stub_returns(class_name, member)[0][1]


def member_results():
    from test_embedded_fonts import LICENSE, tiny_face
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[0])
    core = prs.core_properties
    prs.custom_properties.set("when", kavlo.CustomFileTime("2024-05-01T09:30:00Z"))
    prs.custom_properties.set("count", 5)
    colors = prs.slide_masters[0].theme.colors
    yield "CoreProperties", "created", core.created
    yield "CoreProperties", "last_printed", core.last_printed
    core.modified = "2024-13-45"
    yield "CoreProperties", "modified", core.modified
    yield "CustomProperty", "value", prs.custom_properties.get("when").value
    yield "CustomProperty", "value", prs.custom_properties.get("count").value
    yield "ThemeColors", "keys", colors.keys()
    yield "ThemeColors", "__getitem__", colors["accent1"]
    yield "Paragraph", "add_field", slide.shapes[0].text_frame.paragraphs[0].add_field("slidenum")
    yield "Presentation", "remove_font", prs.remove_font("Not Embedded")
    prs.embed_font("Tiny", tiny_face(), license=LICENSE)
    yield "Presentation", "remove_embedded_font", prs.remove_embedded_font("Tiny")
    prs.embed_font("Tiny", tiny_face(), license=LICENSE)
    yield "Presentation", "remove_font", prs.remove_font("Tiny")


def test_members_return_what_their_stubs_declare():
    """Dates are stored text, keys a tuple, a field's addition returns nothing, a removal its record."""
    seen = [(cls, member, value, stub_result(cls, member)) for cls, member, value in member_results()]
    wrong = [(f"{cls}.{member}", type(value).__name__, annotation)
             for cls, member, value, annotation in seen if not matches(value, annotation)]
    assert wrong == []
    # The removals above returned their records, not only None.
    assert [type(value).__name__ for cls, member, value, _ in seen if member.startswith("remove_")] == \
        ["NoneType", "EmbeddedFontFace", "EmbeddedTypeface"]
