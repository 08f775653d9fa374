"""An independent evaluator of preset geometry, for checking the core.

Reads a:custGeom definition texts with ElementTree and evaluates guides,
paths (arcs at visual angles, quadratics as cubics, zero radii drawing
nothing), text rectangles and connection sites with Python floats, `math` and
libm's own hypot (through ctypes, as the core calls it).
"""
import ctypes
import ctypes.util
import math
import xml.etree.ElementTree as ET

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.hypot.restype = ctypes.c_double
_libm.hypot.argtypes = [ctypes.c_double, ctypes.c_double]

NS = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
ARITY = {"*/": 3, "+-": 3, "+/": 3, "?:": 3, "abs": 1, "at2": 2, "cat2": 3, "cos": 2, "max": 2,
         "min": 2, "mod": 3, "pin": 3, "sat2": 3, "sin": 2, "sqrt": 1, "tan": 2, "val": 1}
MAX_SEGMENTS = 1 << 20


class GeometryError(Exception):
    pass


def rad(a):
    return ((a / 60000.0) * math.pi) / 180.0


def literal(token):
    try:
        value = float(token)
    except ValueError:
        return None
    if token.lower().lstrip("+-") in ("inf", "infinity", "nan"):
        return value
    return value


def builtins(w, h):
    ss, ls = min(w, h), max(w, h)
    table = {"w": w, "h": h, "l": 0.0, "t": 0.0, "r": w, "b": h, "hc": 0.5 * w, "vc": 0.5 * h,
             "ss": ss, "ls": ls, "cd2": 10800000.0, "cd4": 5400000.0, "cd8": 2700000.0,
             "3cd4": 16200000.0, "3cd8": 8100000.0, "5cd8": 13500000.0, "7cd8": 18900000.0}
    for n in (2, 3, 4, 5, 6, 8, 10, 12, 32):
        table["wd%d" % n] = w / n
    for n in (2, 3, 4, 5, 6, 8, 10):
        table["hd%d" % n] = h / n
    for n in (2, 4, 6, 8, 16, 32):
        table["ssd%d" % n] = ss / n
    return table


def resolve(table, token):
    value = literal(token)
    if value is not None:
        return value
    if token not in table:
        raise GeometryError("unknown guide: " + token)
    return table[token]


def compute(op, args, table):
    x, y, z = (list(resolve(table, a) for a in args) + [0.0, 0.0])[:3]
    if op == "*/":
        if z == 0:
            raise GeometryError("division by zero")
        r = (x * y) / z
    elif op == "+-":
        r = (x + y) - z
    elif op == "+/":
        if z == 0:
            raise GeometryError("division by zero")
        r = (x + y) / z
    elif op == "?:":
        r = y if x > 0 else z
    elif op == "abs":
        r = abs(x)
    elif op == "at2":
        r = ((math.atan2(y, x) * 180.0) / math.pi) * 60000.0
    elif op == "cat2":
        r = x * math.cos(math.atan2(z, y))
    elif op == "cos":
        r = x * math.cos(rad(y))
    elif op == "max":
        r = x if x > y else y
    elif op == "min":
        r = x if x < y else y
    elif op == "mod":
        r = _libm.hypot(_libm.hypot(x, y), z)
    elif op == "pin":
        r = x if x > y else (z if y > z else y)
    elif op == "sat2":
        r = x * math.sin(math.atan2(z, y))
    elif op == "sin":
        r = x * math.sin(rad(y))
    elif op == "sqrt":
        r = math.sqrt(abs(x))
    elif op == "tan":
        r = x * math.tan(rad(y))
    else:
        r = x
    if not math.isfinite(r):
        raise GeometryError("non-finite value: guide result")
    return r


class Definition:
    def __init__(self, text):
        root = ET.fromstring(text)
        self.av = self._guides(root.find(NS + "avLst"))
        self.gd = self._guides(root.find(NS + "gdLst"))
        rect = root.find(NS + "rect")
        self.rect = None if rect is None else [rect.get(k) for k in ("l", "t", "r", "b")]
        self.paths = []
        for path in root.find(NS + "pathLst").findall(NS + "path"):
            commands = []
            for c in path:
                kind = c.tag[len(NS):]
                if kind == "arcTo":
                    commands.append((kind, [c.get(k) for k in ("wR", "hR", "stAng", "swAng")]))
                else:
                    commands.append((kind, [(p.get("x"), p.get("y")) for p in c.findall(NS + "pt")]))
            size = tuple(float(path.get(k)) if path.get(k) is not None else None for k in ("w", "h"))
            self.paths.append((size, commands))
        cxn = root.find(NS + "cxnLst")
        self.sites = [] if cxn is None else [(p.get("x"), p.get("y")) for p in cxn.iter(NS + "pos")]

    @staticmethod
    def _guides(node):
        if node is None:
            return []
        out = []
        for gd in node.findall(NS + "gd"):
            tokens = gd.get("fmla").split()
            if len(tokens) - 1 != ARITY[tokens[0]]:
                raise GeometryError("guide operation %s expects %d arguments, got %d"
                                    % (tokens[0], ARITY[tokens[0]], len(tokens) - 1))
            out.append((gd.get("name"), tokens[0], tokens[1:]))
        return out

    def guides(self, w, h, overrides):
        table = builtins(w, h)
        names = {n for n, _, _ in self.av}
        for key in sorted(overrides, key=lambda k: k.encode()):
            if key not in names:
                raise GeometryError("unknown adjust override: " + key)
        for name, op, args in self.av:
            value = overrides[name] if name in overrides else compute(op, args, table)
            if name in table:
                raise GeometryError("duplicate guide: " + name)
            table[name] = value
        own = set()
        for name, op, args in self.gd:
            value = compute(op, args, table)
            if name in table and name not in own:
                raise GeometryError("duplicate guide: " + name)
            table[name] = value
            own.add(name)
        return table

    def evaluate(self, w, h, overrides):
        """(paths, rect, sites): segments as (kind, [x, y, ...])."""
        paths = []
        count = 0
        for (pw, ph), commands in self.paths:
            table = self.guides(pw if pw is not None else w, ph if ph is not None else h, overrides)
            out = _walk(table, commands)
            count += len(out)
            if count > MAX_SEGMENTS:
                raise GeometryError("arc sweep requires too many segments")
            paths.append(out)
        table = self.guides(w, h, overrides)
        rect = None if self.rect is None else [resolve(table, v) for v in self.rect]
        sites = [(resolve(table, x), resolve(table, y)) for x, y in self.sites]
        return paths, rect, sites


def _walk(table, commands):
    out, current, start = [], None, None
    for kind, data in commands:
        if kind != "moveTo" and current is None:
            raise GeometryError("path command requires a current point")
        if kind == "moveTo":
            current = start = tuple(resolve(table, v) for v in data[0])
            out.append(("M", list(current)))
        elif kind == "lnTo":
            current = tuple(resolve(table, v) for v in data[0])
            out.append(("L", list(current)))
        elif kind == "cubicBezTo":
            pts = [tuple(resolve(table, v) for v in p) for p in data]
            current = pts[2]
            out.append(("C", [c for p in pts for c in p]))
        elif kind == "quadBezTo":
            q1, q2 = [tuple(resolve(table, v) for v in p) for p in data]
            p0 = current
            c1 = (p0[0] + 2.0 / 3.0 * (q1[0] - p0[0]), p0[1] + 2.0 / 3.0 * (q1[1] - p0[1]))
            c2 = (q2[0] + 2.0 / 3.0 * (q1[0] - q2[0]), q2[1] + 2.0 / 3.0 * (q1[1] - q2[1]))
            current = q2
            out.append(("C", [*c1, *c2, *q2]))
        elif kind == "arcTo":
            current = _arc(table, data, current, out)
        elif kind == "close":
            current = start
            out.append(("Z", []))
        if len(out) > MAX_SEGMENTS:
            raise GeometryError("arc sweep requires too many segments")
    return out


def _wrap(a):
    a = math.remainder(a, 2 * math.pi)
    return a + 2 * math.pi if a <= -math.pi else a


def _parameter(t, wr, hr):
    return t + _wrap(math.atan2(wr * math.sin(t), hr * math.cos(t)) - t)


def _arc(table, data, current, out):
    wr, hr, st, sw = (resolve(table, v) for v in data)
    if wr < 0 or hr < 0:
        raise GeometryError("arc radii must be positive")
    if wr == 0 or hr == 0 or sw == 0:
        return current
    if math.ceil(abs(sw) / 5400000.0) > 4096:
        raise GeometryError("arc sweep requires too many segments")
    ps = _parameter(rad(st), wr, hr)
    pe = _parameter(rad(st + sw), wr, hr)
    n = max(1, math.ceil(abs(pe - ps) / (math.pi / 2) - 1e-9))
    cx, cy = current[0] - wr * math.cos(ps), current[1] - hr * math.sin(ps)
    step = (pe - ps) / n
    k = math.tan(step * 0.25) * 1.3333333333333333
    end = current
    for i in range(n):
        a0 = ps + i * step
        a1 = pe if i + 1 == n else ps + (i + 1) * step
        q0 = (cx + wr * math.cos(a0), cy + hr * math.sin(a0))
        q3 = (cx + wr * math.cos(a1), cy + hr * math.sin(a1))
        q1 = (q0[0] + (-wr * math.sin(a0)) * k, q0[1] + (hr * math.cos(a0)) * k)
        q2 = (q3[0] - (-wr * math.sin(a1)) * k, q3[1] - (hr * math.cos(a1)) * k)
        out.append(("C", [*q1, *q2, *q3]))
        end = q3
    return end
