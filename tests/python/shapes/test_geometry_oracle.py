"""The core's preset geometry against an independent Python evaluator."""
import json
import math
import random
import subprocess

import pytest

from conftest import BUILD
from geometry_oracle import Definition, GeometryError

TOOL = BUILD / "tests" / "tools" / "geometry_json"
SIZES = [(1000.0, 1000.0), (2000.0, 500.0), (300.0, 1200.0), (7.0, 3.0)]

pytestmark = pytest.mark.skipif(not TOOL.exists(), reason="geometry_json is not built")


def run_tool(mode, stdin=""):
    out = subprocess.run([str(TOOL), mode], input=stdin, capture_output=True, text=True, check=True)
    return [json.loads(line) for line in out.stdout.splitlines()]


@pytest.fixture(scope="module")
def definitions():
    return {entry["name"]: entry["text"] for entry in run_tool("texts")}


def oracle(definition_text, w, h, overrides):
    try:
        paths, rect, sites = Definition(definition_text).evaluate(w, h, overrides)
    except GeometryError as e:
        return {"error": str(e)}
    return {"paths": [[[kind] + values for kind, values in path] for path in paths], "rect": rect,
            "sites": [list(s) for s in sites]}


def assert_same(core, expected, tolerance, label):
    assert ("error" in core) == ("error" in expected), (label, core.get("error"), expected.get("error"))
    if "error" in core:
        assert core["error"] == expected["error"], label
        return
    assert [[s[0] for s in p] for p in core["paths"]] == [[s[0] for s in p] for p in expected["paths"]], label
    for core_path, path in zip(core["paths"], expected["paths"]):
        for a, b in zip(core_path, path):
            assert all(abs(x - y) <= tolerance for x, y in zip(a[1:], b[1:])), (label, a, b)
    assert (core["rect"] is None) == (expected["rect"] is None), label
    if core["rect"] is not None:
        assert all(abs(x - y) <= tolerance for x, y in zip(core["rect"], expected["rect"])), label
    assert len(core["sites"]) == len(expected["sites"]), label
    for a, b in zip(core["sites"], expected["sites"]):
        assert abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance, (label, a, b)


def adjustment_names(text):
    return [name for name, _, _ in Definition(text).av]


def requests(definitions, seeded):
    rng = random.Random(20261213)
    out = []
    for name in sorted(definitions):
        names = adjustment_names(definitions[name])
        for w, h in SIZES:
            out.append((name, w, h, {}))
            if not seeded or not names:
                continue
            for _ in range(20):
                adj = {n: float(rng.choice([rng.randint(-20000, 120000), rng.randint(-10 ** 7, 10 ** 8), 0]))
                       for n in names if rng.random() < 0.8}
                out.append((name, w, h, adj))
    return out


def compare(definitions, cases):
    lines = "".join("%s %r %r %s\n" % (n, w, h, " ".join("%s=%r" % kv for kv in adj.items()))
                    for n, w, h, adj in cases)
    results = run_tool("eval", lines)
    assert len(results) == len(cases)
    for (name, w, h, adj), core in zip(cases, results):
        expected = oracle(definitions[name], w, h, adj)
        assert_same(core, expected, 1e-9 * max(w, h), (name, w, h, adj))
    return results


def test_table_facts(definitions):
    assert len(definitions) == 187
    texts = set(definitions.values())
    assert len(texts) == 186
    assert sum(len(t) for t in texts) == 382518
    assert definitions["ellipse"] == definitions["flowChartConnector"]
    counts = {k: sum(("<a:%s" % k) in t for t in texts) for k in ("pathLst", "rect", "cxnLst", "gdLst", "avLst", "ahLst")}
    assert counts == {"pathLst": 186, "rect": 181, "cxnLst": 173, "gdLst": 172, "avLst": 123, "ahLst": 120}


def test_every_preset_with_default_adjustments(definitions):
    results = compare(definitions, requests(definitions, seeded=False))
    assert not [r for r in results if "error" in r]


def test_every_preset_with_random_adjustments(definitions):
    compare(definitions, requests(definitions, seeded=True))


def _point_at(start, piece, t):
    u = 1 - t
    weights = (u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t)
    points = (start, piece[0:2], piece[2:4], piece[4:6])
    return (sum(c * p[0] for c, p in zip(weights, points)), sum(c * p[1] for c, p in zip(weights, points)))


def test_circle_presets_centre_on_the_box(definitions):
    # Independently of both evaluators: on 2:1 boxes the first arc of these
    # presets stays within 0.1% of the ellipse around (hc, vc) and ends on the
    # point (x2, y2) that the preset's own guides name.
    for name in ("pie", "chord", "arc"):
        for w, h in ((2000.0, 1000.0), (1000.0, 2000.0)):
            path = run_tool("eval", "%s %r %r\n" % (name, w, h))[0]["paths"][0]
            assert path[0][0] == "M" and path[1][0] == "C", name
            pen = path[0][1:3]
            for segment in path[1:]:
                if segment[0] != "C":
                    break
                for t in (0.25, 0.5, 0.75, 1.0):
                    x, y = _point_at(pen, segment[1:], t)
                    r = math.hypot((x - w / 2) / (w / 2), (y - h / 2) / (h / 2))
                    assert abs(r - 1) < 1e-3, (name, w, h, t, r)
                pen = segment[-2:]
            table = Definition(definitions[name]).guides(w, h, {})
            assert abs(pen[0] - table["x2"]) < 1e-9 * w and abs(pen[1] - table["y2"]) < 1e-9 * w, (name, pen)
    # blockArc's outer arc starts on its guides' point and stays on the ellipse.
    for w, h in ((2000.0, 1000.0), (1000.0, 2000.0)):
        path = run_tool("eval", "blockArc %r %r\n" % (w, h))[0]["paths"][0]
        pen = path[0][1:3]
        for segment in path[1:]:
            if segment[0] != "C":
                break
            x, y = _point_at(pen, segment[1:], 0.5)
            assert abs(math.hypot((x - w / 2) / (w / 2), (y - h / 2) / (h / 2)) - 1) < 1e-3
            pen = segment[-2:]
