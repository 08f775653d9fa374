"""The module frame: the registered classes and what their type objects carry.

Most classes cannot be instantiated from Python yet, so the slot checks read
the type objects themselves; the three value classes with constructors are
checked through real instances.
"""
import ctypes
import gc
import importlib
import operator
import os
import subprocess
import sys
import types
import weakref

import pytest

import kavlo
import kavlo._kavlo as m

from conftest import EXT_DIR, cpython_interpreters, interpreter_ids

LEN, GET, SET, DEL, ITER, REPR, CMP = "len", "getitem", "setitem", "delitem", "iter", "repr", "compare"

SHADOW_HEAD = "A live view of the shadow of one shape, picture, connector, or group.\n\n"
LINE_END_HEAD = "A live view of one end of a line, its `a:headEnd` or `a:tailEnd`.\n\n"

# (name, text signature of the constructor or None, special methods, docstring)
# A docstring begins with the fixed text given (the whole text of the ones
# that have nothing more to say), is None where any text will do, or is a
# callable for the ones whose text is not fixed word for word. Every class
# has a docstring.
CLASSES = [
    ("Presentation", "(path=None)", set(), ""),
    ("NotesSlide", None, set(), "The notes owner of one checked physical slide."),
    ("NotesTextFrame", None, set(), "A scalar frame admitted only for one exact direct notes-body owner."),
    ("Element", None, set(),
     "A checked physical XML owner. Snapshots are detached strings, while writes\n"
     "stage the native package and all owner tokens before one publication."),
    ("FontEmbeddingLicense", "(*, authorized, identity)", {CMP},
     "Caller authorization is required independently of the font's own fsType bits."),
    ("EmbeddedFont", '(font, kind="regular", *, license)', set(), ""),
    ("EmbeddedFontFace", None, set(), None),
    ("EmbeddedTypeface", None, set(), None),
    ("PresentationTextExport", None, set(), "Detached semantic text, owned image bytes, and loss diagnostics."),
    ("CoreProperties", None, set(), None),
    ("AppProperties", None, set(), None),
    ("CustomFileTime", "(value)", set(), ""),
    ("CustomProperty", None, set(), None),
    ("CustomProperties", None, {LEN, ITER}, None),
    ("Section", None, {REPR, CMP}, "One presentation section: a named, contiguous run of slides."),
    ("CommentAuthor", None, {CMP}, None),
    ("Comment", None, {CMP}, None),
    ("CommentReply", None, {CMP}, None),
    ("ValidationIssue", None, {CMP},
     "One issue `Presentation::validate` reports, with the snake_case variant\n"
     "name and the line `kavlo validate` prints for it."),
    ("SlideMaster", None, {CMP}, None),
    ("SlideMasterCollection", None, {LEN, GET, ITER}, None),
    ("Theme", None, set(), "A live view that resolves its original master part on every access."),
    ("ThemeColors", None, {LEN, GET, SET, ITER},
     "Live access to the twelve concrete color-scheme slots of the owning theme."),
    ("ThemeFonts", None, set(), "The owning theme's heading and body font collections."),
    ("ThemeFontSet", None, set(), "Live typefaces in one theme collection, empty when the source names none."),
    ("HeaderFooter", None, set(), None),
    ("SlideTransition", None, set(),
     "One slide's transition, read and written live (kavlo extension).\n\n"
     "`type` is one of `fade`, `push`, `wipe`, `split`, `cover`, `uncover`,\n"
     "`cut`, `zoom`, or `None`. Another producer's effect reads as its element\n"
     "name and cannot be assigned. Durations are in seconds."),
    ("SlideLayout", None, {CMP}, None),
    ("SlideLayoutCollection", None, {LEN, GET, ITER}, None),
    ("Slide", None, {CMP}, None),
    ("MediaInfo", None, set(), "An immutable media inventory snapshot in slide draw order."),
    ("SlideCollection", None, {LEN, GET, ITER}, None),
    ("Background", None, set(), lambda doc: "\n" not in doc and "background" in doc and "slide" in doc),
    ("PlaceholderFormat", None, set(), "Read-only placeholder metadata bound to its current causal shape owner."),
    ("Shape", None, set(), None),
    ("Chart", None, set(), None),
    ("ChartSeries", None, set(), None),
    ("ShapeClickAction", None, set(), None),
    ("ShapeHyperlink", None, set(), None),
    ("ShapeCollection", None, {LEN, GET, ITER}, None),
    ("PlaceholderCollection", None, {GET}, None),
    ("Image", None, set(), lambda doc: "\n" not in doc and "image" in doc and "picture" in doc),
    ("AdjustmentCollection", None, {LEN, GET, SET, ITER},
     lambda doc: "adjustments" in doc.split("\n\n")[0]
     and doc.split("\n\n")[1] == "Values are normalized so that 1.0 is the raw guide value 100000."),
    ("FillFormat", None, set(), "A live view of one shape fill, line fill, or slide background fill."),
    ("GradientStops", None, {LEN, GET, DEL, ITER}, None),
    ("GradientStop", None, set(), None),
    ("LineFormat", None, set(),
     "A live view of the outline of one shape, picture, or connector, or of one\ntable cell border."),
    ("LineEndFormat", None, set(), lambda doc: doc.startswith(LINE_END_HEAD) and "None" in doc),
    ("ColorFormat", None, set(), "A live view of the foreground colour of one fill, or of a shadow colour."),
    ("ShadowFormat", None, set(), lambda doc: doc.startswith(SHADOW_HEAD) and "a:outerShdw" in doc),
    ("TextFrame", None, set(), None),
    ("Paragraph", None, set(), None),
    ("ParagraphCollection", None, {LEN, GET, ITER}, None),
    ("Run", None, set(), None),
    ("RunCollection", None, {LEN, GET, ITER}, None),
    ("Hyperlink", None, set(), lambda doc: "\n" not in doc and "hyperlink" in doc and "run" in doc),
    ("Font", None, set(), None),
    ("MasterTextStyles", None, set(), "Master title, body and other styles, bound to the existing physical owner."),
    ("TextStyleList", None, {LEN, GET}, "Nine master levels with the existing paragraph-format editing interface."),
    ("Table", None, set(), None),
    ("Column", None, set(), None),
    ("ColumnCollection", None, {LEN, GET, ITER}, None),
    ("Row", None, set(), None),
    ("RowCollection", None, {LEN, GET, ITER}, None),
    ("Cell", None, set(), None),
    ("BoundingBox", None, {CMP}, None),
    ("TextLineLayout", None, {CMP}, None),
    ("TextFrameLayout", None, {CMP}, None),
    ("AutofitUpdate", None, {CMP}, "Historical snapshot, never a mutable native owner selector."),
    ("AutofitRefreshResult", None, {CMP}, None),
    ("FitTrial", None, {CMP}, "One shared solver trial. Dimensions and heights are in points."),
    ("FitFrameReport", None, {CMP}, "Read-only physical owner facts from the common native fit provider."),
    ("FitReport", None, {CMP}, None),
]
NAMES = [c[0] for c in CLASSES]
ITERATOR_CLASSES = ["PySlideIterator", "PySlideLayoutIterator", "PyShapeIterator", "PyParagraphIterator",
                    "PyRunIterator", "PyRowIterator", "PyColumnIterator"]

# Slot numbers of the sequence protocol (typeslots.h) and type flags.
PY_SQ_ASS_ITEM, PY_SQ_ITEM = 39, 44
TPFLAGS_IMMUTABLETYPE, TPFLAGS_BASETYPE, TPFLAGS_HAVE_GC = 1 << 8, 1 << 10, 1 << 14

_get_slot = ctypes.pythonapi.PyType_GetSlot
_get_slot.restype = ctypes.c_void_p
_get_slot.argtypes = [ctypes.py_object, ctypes.c_int]


def has_slot(cls, slot):
    return bool(_get_slot(cls, slot))


def license(authorized=True, identity="Example Corp."):
    return m.FontEmbeddingLicense(authorized=authorized, identity=identity)


# --- The module


def test_all_names_the_73_classes_in_registration_order():
    assert len(NAMES) == 73
    assert m.__all__ == NAMES
    assert type(m.__all__) is list


def test_module_has_an_empty_docstring_and_nothing_but_classes():
    assert m.__doc__ == ""
    public = {n for n in dir(m) if not (n.startswith("__") and n.endswith("__"))}
    assert public == set(NAMES)
    assert not [n for n in dir(m) if isinstance(getattr(m, n), types.BuiltinFunctionType)]
    assert not any(hasattr(m, n) for n in ITERATOR_CLASSES)


def test_reimport_gives_a_new_module_with_the_same_classes():
    first = sys.modules.pop("kavlo._kavlo")
    try:
        second = importlib.import_module("kavlo._kavlo")
        assert second is not first
        assert second.__all__ == first.__all__ and second.__all__ is not first.__all__
        assert all(getattr(second, n) is getattr(first, n) for n in NAMES)
    finally:
        sys.modules["kavlo._kavlo"] = first
        kavlo._kavlo = first


SUBINTERPRETER_SCRIPT = r"""
import importlib.machinery, importlib.util, sys
try:
    import _interpreters as interpreters
except ImportError:
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        print("unavailable")
        sys.exit(0)
# The loader is used directly so that no package import stands in the way.
code = '''
import importlib.machinery, importlib.util
try:
    loader = importlib.machinery.ExtensionFileLoader("_kavlo", %(path)r)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("_kavlo", loader))
    loader.exec_module(module)
except ImportError as e:
    result = "ImportError: " + str(e)
else:
    result = "imported"
with open(%(out)r, "w") as f:
    f.write(result)
'''
# A sub-interpreter that shares the main one's settings reaches the module's
# own check; an isolated one may be turned away by the interpreter first.
for make in (lambda: interpreters.create("legacy"), lambda: interpreters.create(isolated=False),
             interpreters.create):
    try:
        interpreter = make()
        break
    except Exception:
        continue
run = getattr(interpreters, "run_string", None) or interpreters.exec
run(interpreter, code)
interpreters.destroy(interpreter)
# The main interpreter still imports the module.
import kavlo
kavlo.__path__.append(%(ext_dir)r)
import kavlo._kavlo
print(open(%(out)r).read())
"""


@pytest.mark.parametrize("version,exe", cpython_interpreters(), ids=interpreter_ids())
def test_sub_interpreter_import_is_refused(version, exe, tmp_path):
    so = next(iter(EXT_DIR.glob("_kavlo*.so")), None) if EXT_DIR.is_dir() else None
    if so is None:
        pytest.skip("extension not built in place")
    script = SUBINTERPRETER_SCRIPT % {"path": str(so), "out": str(tmp_path / "result"), "ext_dir": str(EXT_DIR)}
    env = dict(os.environ, PYTHONPATH=str(os.path.dirname(os.path.dirname(kavlo.__file__))))
    out = subprocess.run([exe, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    result = out.stdout.strip()
    if result == "unavailable":
        pytest.skip(f"{version} has no sub-interpreter module")
    assert result.startswith("ImportError: "), result
    if "main interpreter" not in result:
        # Only an isolated sub-interpreter could be made; the interpreter
        # itself turned the module away.
        assert "subinterpreter" in result


# --- The type objects


@pytest.mark.parametrize("name,signature,special,doc", CLASSES, ids=NAMES)
def test_type_object_properties(name, signature, special, doc):
    cls = getattr(m, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "kavlo._kavlo"
    assert repr(cls) == f"<class 'kavlo._kavlo.{name}'>"
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == signature
    assert isinstance(cls.__doc__, str) and cls.__doc__.strip(), name
    if callable(doc):
        assert doc(cls.__doc__), cls.__doc__
    elif doc is not None:
        assert cls.__doc__.startswith(doc), cls.__doc__

    flags = cls.__flags__
    assert not flags & (TPFLAGS_BASETYPE | TPFLAGS_HAVE_GC | TPFLAGS_IMMUTABLETYPE)
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0

    own = cls.__dict__
    assert ("__len__" in own) == (LEN in special)
    assert ("__getitem__" in own) == (GET in special)
    assert has_slot(cls, PY_SQ_ITEM) == (GET in special)
    assert has_slot(cls, PY_SQ_ASS_ITEM) == bool({SET, DEL} & special)
    assert ("__iter__" in own) == (ITER in special)
    assert "__next__" not in own
    assert ("__repr__" in own) == (REPR in special)
    assert ("__eq__" in own) == (CMP in special)
    # No class defines a hash: comparing ones are unhashable.
    if CMP in special:
        assert cls.__hash__ is None
    else:
        assert cls.__hash__ is object.__hash__


@pytest.mark.parametrize("name", [n for n, sig, _, _ in CLASSES if sig is None])
def test_classes_without_constructor_refuse_to_be_called(name):
    cls = getattr(m, name)
    for args, kwargs in (((), {}), ((1, 2), {"x": 3})):
        with pytest.raises(TypeError) as info:
            cls(*args, **kwargs)
        assert str(info.value) == f"cannot create 'kavlo._kavlo.{name}' instances"
    with pytest.raises(TypeError):
        object.__new__(cls)


def test_instances_name_the_module_they_come_from():
    prs = m.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[0])
    for obj, name in ((prs, "Presentation"), (slide, "Slide"), (prs.slides, "SlideCollection"),
                      (iter(prs.slides), "PySlideIterator")):
        assert type(obj).__module__ == "kavlo._kavlo"
        assert repr(obj).startswith(f"<kavlo._kavlo.{name} object at 0x"), repr(obj)


@pytest.mark.parametrize("name", ["Shape", "Presentation", "Section", "FontEmbeddingLicense"])
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(m, name),), {})


def test_class_attributes_can_be_set_and_deleted():
    m.Slide.extra = 1
    try:
        assert m.Slide.extra == 1
    finally:
        del m.Slide.extra
    assert not hasattr(m.Slide, "extra")


# --- Instances of the value classes


def value_instances():
    return [license(), m.CustomFileTime("2024-01-01T00:00:00Z"), m.EmbeddedFont(b"font", license=license())]


def test_instances_accept_no_new_attributes_and_no_weak_references():
    for obj in value_instances():
        with pytest.raises(AttributeError):
            obj.extra = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)
        assert not hasattr(obj, "__dict__")


def test_instances_hold_and_release_their_class():
    # Each instance holds a reference to its heap type and gives it back
    # when it is freed.
    for cls, make in ((m.CustomFileTime, lambda: m.CustomFileTime("t")),
                      (m.EmbeddedFont, lambda: m.EmbeddedFont(b"x", license=license()))):
        gc.collect()
        before = sys.getrefcount(cls)
        objects = [make() for _ in range(50)]
        assert sys.getrefcount(cls) == before + 50
        del objects
        gc.collect()
        assert sys.getrefcount(cls) == before


def test_font_embedding_license_converts_strictly():
    lic = m.FontEmbeddingLicense(authorized=True, identity="")
    assert lic.authorized is True and lic.identity == ""
    cases = [
        ({"authorized": 1, "identity": "x"}, "authorized"),
        ({"authorized": 1, "identity": 2}, "authorized"),  # authorized is converted first
        ({"authorized": False, "identity": b"x"}, "identity"),
        ({"identity": "x"}, "authorized"),
        ({"authorized": True}, "identity"),
    ]
    for kwargs, named in cases:
        with pytest.raises(TypeError, match=named):
            m.FontEmbeddingLicense(**kwargs)
    with pytest.raises(TypeError):
        m.FontEmbeddingLicense(True, "x")  # keyword-only
    with pytest.raises(AttributeError):
        lic.identity = "other"


def test_value_classes_compare_by_value():
    a, b, c = license(), license(), license(identity="Other")
    assert a == b and a is not b and not (a != b)
    assert a != c and not (a == c)
    assert (a == "Example Corp.") is False
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(a, b)
    with pytest.raises(TypeError):
        hash(a)
    times = m.CustomFileTime("t")
    assert hash(times) == hash(times)
    assert times != m.CustomFileTime("t")  # no comparison: identity


def test_custom_file_time_stores_any_text():
    for text in ("2024-01-01T00:00:00Z", "", "not a date <&>"):
        assert m.CustomFileTime(text).value == text
        assert m.CustomFileTime(value=text).value == text
    for bad in (None, 5, b"2024"):
        with pytest.raises(TypeError, match="value"):
            m.CustomFileTime(bad)
    with pytest.raises(TypeError):
        m.CustomFileTime()


class Reader:
    def __init__(self, data):
        self.data = data

    def read(self, n):
        chunk, self.data = self.data[:n], self.data[n:]
        return chunk


def test_embedded_font_reads_its_font_and_copies_its_license(tmp_path):
    path = tmp_path / "face.ttf"
    path.write_bytes(b"\x00\x01\x00\x00face")
    lic = license()
    for font in (b"\x00\x01\x00\x00face", str(path), path, Reader(b"\x00\x01\x00\x00face")):
        embedded = m.EmbeddedFont(font, license=lic)
        assert embedded.kind == "regular"
        assert embedded.data == b"\x00\x01\x00\x00face" and type(embedded.data) is bytes
        assert embedded.data is embedded.data
        assert embedded.license == lic and embedded.license is not lic
        assert embedded.license is embedded.license
    assert m.EmbeddedFont(b"x", "bold_italic", license=lic).kind == "bold_italic"
    assert m.EmbeddedFont(font=b"x", kind="italic", license=lic).kind == "italic"


def test_embedded_font_checks_kind_then_license_then_font(tmp_path):
    missing = tmp_path / "missing.ttf"
    kind_error = "font kind must be regular, bold, italic or bold_italic"
    license_error = "font embedding requires explicit authorization and nonempty license identity"
    cases = [
        ((b"x", "Bold"), {"license": license()}, ValueError, kind_error),
        ((b"x", "bolditalic"), {"license": license()}, ValueError, kind_error),
        ((b"x", "Bold"), {"license": license(authorized=False)}, ValueError, kind_error),
        ((str(missing),), {"license": license(authorized=False)}, ValueError, license_error),
        ((b"x",), {"license": license(identity="")}, ValueError, license_error),
        ((b"x",), {"license": license(identity=" \t\u3000\n")}, ValueError, license_error),
        ((str(missing),), {"license": license()}, OSError, "No such file"),
        ((b"x", 5), {"license": license()}, TypeError, "kind"),
        ((b"x",), {"license": "licence"}, TypeError, "license"),
        ((b"x",), {}, TypeError, "license"),
        ((bytearray(b"x"),), {"license": license()}, TypeError,
         "font must be bytes, a filesystem path or a binary reader"),
        ((Reader("text"),), {"license": license()}, TypeError, "font reader must return bytes"),
    ]
    for args, kwargs, error, message in cases:
        with pytest.raises(error) as info:
            m.EmbeddedFont(*args, **kwargs)
        assert message in str(info.value), (args, kwargs, str(info.value))
    assert m.EmbeddedFont(b"x", license=license(identity="  Example  ")).license.identity == "  Example  "
