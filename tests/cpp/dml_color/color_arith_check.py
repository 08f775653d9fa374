"""An independent version of the DrawingML colour-transform arithmetic,
checked against the core's on seeded random colours and transform lists.

Usage: color_arith_check.py PATH_TO_dml_color_tool
"""
import math
import random
import subprocess
import sys

EPS = 2.220446049250313e-16
THIRD = 0.3333333333333333
SIXTH = 0.16666666666666666
TWO_THIRDS = 0.6666666666666666

KINDS = ["tint", "shade", "comp", "inv", "gray", "alpha", "alphaOff", "alphaMod", "hue", "hueOff",
         "hueMod", "sat", "satOff", "satMod", "lum", "lumOff", "lumMod", "red", "redOff", "redMod",
         "green", "greenOff", "greenMod", "blue", "blueOff", "blueMod", "gamma", "invGamma"]


def lin(x):
    return x / 12.92 if x <= 0.04045 else math.pow((x + 0.055) / 1.055, 2.4)


def enc(y):
    return y * 12.92 if y <= 0.0031308 else math.pow(y, 0.4166666666666667) * 1.055 - 0.055


def clamp(x):
    return min(max(x, 0.0), 1.0)


def wrap(x):
    r = x - math.trunc(x)
    return r + 1.0 if r < 0 else r


def to_hsl(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    l = (mx + mn) * 0.5
    d = mx - mn
    if abs(d) <= EPS:
        return 0.0, 0.0, l
    s = d / ((2.0 - mx) - mn) if l > 0.5 else d / (mx + mn)
    if abs(mx - r) <= EPS:
        h = (g - b) / d + (6.0 if g < b else 0.0)
    elif abs(mx - g) <= EPS:
        h = (b - r) / d + 2.0
    else:
        h = (r - g) / d + 4.0
    return h / 6.0, s, l


def channel(t, p, q):
    if t < SIXTH:
        return ((q - p) * 6.0) * t + p
    if t < 0.5:
        return q
    if t < TWO_THIRDS:
        return ((TWO_THIRDS - t) * (q - p)) * 6.0 + p
    return p


def hsl_to_rgb(h, s, l):
    if s <= EPS:
        return l, l, l
    q = (s + 1.0) * l if l < 0.5 else (l + s) - s * l
    p = (l + l) - q
    return channel(wrap(h + THIRD), p, q), channel(wrap(h), p, q), channel(wrap(h - THIRD), p, q)


def hsl_step(c, change):
    h, s, l = to_hsl(c[0], c[1], c[2])
    h, s, l = change(h, s, l)
    c[0], c[1], c[2] = hsl_to_rgb(h, clamp(s), clamp(l))


def apply(c, kind, val):
    v = val / 100000.0
    turns = val / 60000.0 / 360.0
    k = KINDS[kind]
    if k == "tint":
        c[:3] = [enc(((lin(x) * v) + 1.0) - v) for x in c[:3]]
    elif k == "shade":
        c[:3] = [enc(lin(x) * v) for x in c[:3]]
    elif k == "comp":
        hsl_step(c, lambda h, s, l: (wrap(h + 0.5), s, l))
    elif k == "inv":
        c[:3] = [enc(1.0 - lin(x)) for x in c[:3]]
    elif k == "gray":
        y = (0.7152 * c[1] + 0.2126 * c[0]) + 0.0722 * c[2]
        c[:3] = [y, y, y]
    elif k == "alpha":
        c[3] = v
    elif k == "alphaOff":
        c[3] = c[3] + v
    elif k == "alphaMod":
        c[3] = c[3] * v
    elif k == "hue":
        hsl_step(c, lambda h, s, l: (wrap(turns), s, l))
    elif k == "hueOff":
        hsl_step(c, lambda h, s, l: (wrap(h + turns), s, l))
    elif k == "hueMod":
        hsl_step(c, lambda h, s, l: (wrap(h * v), s, l))
    elif k == "sat":
        hsl_step(c, lambda h, s, l: (h, v, l))
    elif k == "satOff":
        hsl_step(c, lambda h, s, l: (h, s + v, l))
    elif k == "satMod":
        hsl_step(c, lambda h, s, l: (h, s * v, l))
    elif k == "lum":
        hsl_step(c, lambda h, s, l: (h, s, v))
    elif k == "lumOff":
        hsl_step(c, lambda h, s, l: (h, s, l + v))
    elif k == "lumMod":
        hsl_step(c, lambda h, s, l: (h, s, l * v))
    elif k in ("red", "green", "blue"):
        c[["red", "green", "blue"].index(k)] = enc(v)
    elif k.endswith("Off"):
        i = ["redOff", "greenOff", "blueOff"].index(k)
        c[i] = enc(lin(c[i]) + v)
    elif k.endswith("Mod"):
        i = ["redMod", "greenMod", "blueMod"].index(k)
        c[i] = enc(lin(c[i]) * v)
    elif k == "gamma":
        c[:3] = [enc(x) for x in c[:3]]
    elif k == "invGamma":
        c[:3] = [lin(x) for x in c[:3]]
    c[:] = [clamp(x) for x in c]


def to_byte(x):
    y = x * 255.0 + 0.000000001
    f = math.floor(y)
    n = f + 1 if y - f >= 0.5 else f
    return int(min(max(n, 0), 255))


def transform(rgb, transforms):
    if not transforms:
        return (*rgb, 255)
    c = [rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0]
    for kind, val in transforms:
        apply(c, kind, val)
    a = to_byte(c[3])
    if a == 0:
        return 0, 0, 0, 0
    chans = [to_byte(x) for x in c[:3]]
    if a == 255:
        return (*chans, 255)
    return (*[(255 * ((ch * a + 127) // 255) + a // 2) // a for ch in chans], a)


def random_val(rng):
    pick = rng.random()
    if pick < 0.6:
        return rng.randint(-20000, 120000)
    if pick < 0.8:
        return rng.randint(-30000000, 30000000)
    if pick < 0.9:
        return rng.choice([0, 100000, -2147483648, 2147483647, 50000, 21600000])
    return rng.randint(-2147483648, 2147483647)


def main():
    tool = sys.argv[1]
    rng = random.Random(20261214)
    cases = []
    for _ in range(10000):
        rgb = tuple(rng.randint(0, 255) for _ in range(3))
        transforms = [(rng.randrange(len(KINDS)), random_val(rng)) for _ in range(rng.randint(0, 6))]
        cases.append((rgb, transforms))
    lines = "".join(
        f"{r} {g} {b}" + "".join(f" {k}:{v}" for k, v in ts) + "\n" for (r, g, b), ts in cases)
    out = subprocess.run([tool], input=lines, capture_output=True, text=True, check=True).stdout.split("\n")
    bad = 0
    for i, (rgb, ts) in enumerate(cases):
        want = transform(rgb, ts)
        got = tuple(int(x) for x in out[i].split())
        if got != want:
            bad += 1
            if bad <= 5:
                print(f"mismatch: {rgb} {[(KINDS[k], v) for k, v in ts]}: core {got}, python {want}")
    if bad:
        print(f"{bad} of {len(cases)} disagree")
        return 1
    print(f"{len(cases)} colours agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
