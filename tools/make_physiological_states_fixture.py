#!/usr/bin/env python3
"""Reference factors B, G, H, M and T of the physiological-states weights.

Evaluates the five sigmoids in single precision, independently of the library:
every operation's result is rounded to the nearest float32 (exp is computed in
double and rounded, as a correctly rounded expf would give). Writes
tests/fixtures/physiological_states/factors.json. Run it again only when the
cases change; CI reads the file and does not need this script.
"""
import json
import math
import pathlib
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


def exp(x):
    return f32(math.exp(x))


def factors(c):
    alpha, asr, bsr, tab, ba, si = (f32(c[k]) for k in
                                    ("alpha", "alphaSubBandRatio", "betaSubBandRatio",
                                     "thetaAlphaOverBeta", "betaOverAlpha", "stressIndex"))
    m = {k: f32(v) for k, v in c["medians"].items()}
    one = f32(1.0)
    rel = lambda v, med: sub(div(v, med), one)
    b = div(one, add(one, exp(sub(f32(3.0), mul(f32(30.0), rel(alpha, m["alpha"]))))))
    g1 = div(f32(0.4), add(one, exp(sub(f32(-0.5), mul(f32(10.0), rel(bsr, m["betaSubBandRatio"]))))))
    g2 = mul(f32(0.5), sub(one, div(one, add(one, exp(mul(f32(-5.0), rel(asr, m["alphaSubBandRatio"])))))))
    g3 = div(f32(0.1), add(one, exp(sub(f32(10.0), mul(f32(4.0), tab)))))
    g = add(add(g1, g2), g3)
    h = div(one, add(one, exp(sub(f32(9.5), mul(f32(0.045), si)))))
    mm = div(one, add(one, exp(sub(f32(4.0), mul(f32(20.0), rel(ba, m["betaAlphaRatio"]))))))
    t = div(one, add(one, exp(sub(f32(7.0), mul(f32(11.0), rel(ba, m["betaAlphaRatio"]))))))
    return {"B": b, "G": g, "H": h, "M": mm, "T": t}


MEDIANS = {"alpha": 0.3, "beta": 0.2, "alphaSubBandRatio": 1.2, "betaSubBandRatio": 0.8, "betaAlphaRatio": 0.6}
CASES = [
    # at the medians
    {"alpha": 0.3, "alphaSubBandRatio": 1.2, "betaSubBandRatio": 0.8, "thetaAlphaOverBeta": 2.5,
     "betaOverAlpha": 0.6, "stressIndex": 100.0},
    # alpha 10 % above its median (B at 0.5), stress index at 9.5 / 0.045
    {"alpha": 0.33, "alphaSubBandRatio": 1.0, "betaSubBandRatio": 1.0, "thetaAlphaOverBeta": 2.5,
     "betaOverAlpha": 0.72, "stressIndex": 211.11111},
    # beta over alpha 7/11 above its median (T at 0.5), low alpha
    {"alpha": 0.15, "alphaSubBandRatio": 2.0, "betaSubBandRatio": 0.4, "thetaAlphaOverBeta": 4.0,
     "betaOverAlpha": 0.981818, "stressIndex": 40.0},
    # high alpha, high stress, large theta-alpha over beta
    {"alpha": 0.6, "alphaSubBandRatio": 0.5, "betaSubBandRatio": 1.6, "thetaAlphaOverBeta": 6.0,
     "betaOverAlpha": 0.3, "stressIndex": 500.0},
]


def main():
    out = []
    for case in CASES:
        case = dict(case, medians=MEDIANS)
        out.append({"inputs": case, "factors": factors(case)})
    path = pathlib.Path(__file__).resolve().parent.parent / "tests/fixtures/physiological_states/factors.json"
    path.write_text(json.dumps(out, indent=2) + "\n")


if __name__ == "__main__":
    main()
