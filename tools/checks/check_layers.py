#!/usr/bin/env python3
"""Fails when a source file includes a header it may not.

The layers, lowest first: base, media, metafile, xml, text, opc, sig, xlsx, dml, chart,
pml, scene, render, pdf, raster, engine, export, odf, owners, py. A file under src/<layer>/
or tests/cpp/<layer>/ may include headers of its own layer and of the layers
below it, never of one above. The test support folder (tests/cpp/support),
fuzz/, bench/ and tools/ stand above every layer and may include any of them;
nothing under src/ may include a header of theirs or of any test folder.

Inside the engine, src/engine/document/ is the core (the staged document, its
loading, resolution and publication, the transaction plumbing every edit
uses) and every other folder of src/engine/ is a job room. The core includes
no room. A room includes the core, its own headers and the layers below, and
another room's header only where INTERFACES below names that header for it,
with the reason. docs/layout.md describes the rooms.

Every project header is named from the root of its tree: `#include
"engine/x.h"`, or a bare name for a header in the including file's own folder
or a support folder on the include path. A path climbing out of the folder
("../engine/x.h", "./x.h") and a project header in angle brackets
(<engine/x.h>) are refused: they hide which layer is included.

Usage: check_layers.py [ROOT]; prints every offending include and exits 1.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import source_check  # noqa: E402

LAYERS = ["base", "media", "metafile", "xml", "text", "opc", "sig", "xlsx", "dml", "chart", "pml", "timing", "smartart", "scene", "render",
          "pdf", "raster", "engine", "export", "odf", "owners", "py"]
RANK = {name: i for i, name in enumerate(LAYERS)}
# Test folders named otherwise that test a layer.
TEST_FOLDER_LAYER = {"dml_color": "dml"}
# The engine's core folder; every other folder of src/engine is a job room.
ENGINE_CORE = "document"
# The room headers that other rooms may include: header -> (the rooms that
# may, why). Keep it short: a header that only one other room needs is
# better moved into the core or split.
INTERFACES = {
    "engine/output/render_pipeline.h": (
        {"autofit"}, "autofit measures text on the page scenes and options the slide renders lay out"),
    "engine/deck/render_fonts.h": (
        {"output", "autofit"}, "the font database of a render: the deck's embedded faces and the caller's fonts"),
    "engine/deck/deck_settings.h": ({"output"}, "the slide size a raster render is budgeted by"),
    "engine/deck/document_info.h": ({"output"}, "what a written file says about its deck: the core properties' texts and dates"),
    "engine/shapes/frame.h": ({"tables"}, "a table edit runs as a shape-frame edit of its graphic frame"),
    "engine/shapes/add.h": ({"tables"}, "a new table frame is placed and nested as every added shape is"),
    "engine/tables/table_cells.h": ({"fills"}, "a cell fill edit finds its cell as the table edits do"),
    "engine/elements/root_namespaces.h": (
        {"fills"}, "a copied background is read as a fragment with the a, p and r declarations, as element XML is"),
    "engine/slides/notes_master.h": (
        {"import"}, "imported notes slides need the deck's notes master, made as adding a notes slide makes it"),
    "engine/slides/layout_relationship_splice.h": (
        {"themes"}, "an imported master's relationship is spliced into the presentation's as a layout's into its master's"),
    "engine/deck/embedded_fonts.h": (
        {"import"}, "imported fonts are found through the font relationships as the deck's own fonts are"),
}
# The folders above every layer.
TOP = "top"
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(["<])([^">\n]*)[">]', re.MULTILINE)
SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# Folders scanned, relative to the root.
SCANNED = ["src", "tests/cpp", "fuzz", "bench", "tools"]


def where(path: pathlib.Path, root: pathlib.Path):
    """(kind, layer) of a file: kind is "src", "test" or TOP."""
    parts = path.relative_to(root).parts
    if len(parts) > 2 and parts[0] == "src":
        return "src", parts[1]
    if len(parts) > 3 and parts[:2] == ("tests", "cpp"):
        folder = parts[2]
        if folder == "support":
            return TOP, None
        return "test", TEST_FOLDER_LAYER.get(folder, folder)
    return TOP, None


def engine_room(path: pathlib.Path, root: pathlib.Path):
    """The engine folder (core or job room) a file under src/engine/ stands in."""
    parts = path.relative_to(root).parts
    return parts[2] if len(parts) > 3 and parts[:2] == ("src", "engine") else None


def room_offence(room, header: str):
    """Why a file of the engine folder `room` may not include `header`, or
    None when it may."""
    parts = header.split("/")
    target = parts[1] if len(parts) > 2 and parts[0] == "engine" else None
    if room is None or target is None or target == room:
        return None
    if room == ENGINE_CORE:
        return f"the engine core includes {header} of the job room {target}; the core includes no room"
    if target == ENGINE_CORE:
        return None
    users = INTERFACES.get(header, (set(), ""))[0]
    if room in users:
        return None
    return (f"engine/{room} includes {header} of the job room {target}; a room includes the core, its own "
            "headers and the layers below, or an interface that tools/checks/check_layers.py names for it")


def test_header(root: pathlib.Path, including: pathlib.Path, name: str, index):
    """The test or tool header a bare quoted name reaches, if any: the
    including file's folder first, then the one file of that name under
    tests/cpp, fuzz, bench or tools."""
    beside = including.parent / name
    if beside.is_file():
        return beside
    found = index.get(name, [])
    return found[0] if len(found) == 1 else None


def offences(root: pathlib.Path):
    files = []
    for top in SCANNED:
        base = root / top
        if base.is_dir():
            files += [p for p in sorted(base.rglob("*")) if p.suffix in SUFFIXES and p.is_file()]
    index = {}
    for path in files:
        if path.relative_to(root).parts[0] != "src":
            index.setdefault(path.name, []).append(path)
    for path in files:
        kind, own = where(path, root)
        if kind != TOP and own not in RANK:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            bracket, header = match.group(1), match.group(2)
            line = text.count("\n", 0, match.start()) + 1
            at = f"{path.relative_to(root)}:{line}"
            first = header.split("/", 1)[0]
            if bracket == "<":
                if "/" in header and (first in RANK or (root / "src" / header).is_file()):
                    yield f"{at}: includes the project header <{header}> in angle brackets; write \"{header}\""
                continue
            if header.startswith("../") or header.startswith("./") or "/../" in header or "/./" in header:
                yield f"{at}: includes {header} by a relative path; name it from src/, or by its bare name from an include folder"
                continue
            if "/" in header:
                if first not in RANK:
                    continue
                if kind != TOP and RANK[first] > RANK[own]:
                    yield f"{at}: {own} includes {header}, from the layer {first} above it"
                elif kind == "src" and own == "engine" and (why := room_offence(engine_room(path, root), header)):
                    yield f"{at}: {why}"
                continue
            target = test_header(root, path, header, index)
            if target is None:
                continue
            target_kind, target_layer = where(target, root)
            if kind == "src":
                if target.relative_to(root).parts[0] != "src":
                    yield (f"{at}: {own} includes {header} of {target.parent.relative_to(root)}; "
                           "the library never includes test, fuzz, bench or tool headers")
            elif kind == "test" and target_kind == "test" and target_layer in RANK and RANK[target_layer] > RANK[own]:
                yield f"{at}: {own} tests include {header}, from the {target_layer} tests above them"


def main() -> int:
    return source_check.run(
        offences,
        lambda n: f"{n} include(s) out of order; the layer order is " + " -> ".join(LAYERS) +
        ", with tests/cpp/support, fuzz, bench and tools above them all; in the engine, the rooms stand on the core "
        "(src/engine/document) and use each other only through the interfaces check_layers.py names")


if __name__ == "__main__":
    sys.exit(main())
