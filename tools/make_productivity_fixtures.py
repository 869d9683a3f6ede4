#!/usr/bin/python3
"""Writes the single-precision references of the productivity tests
(tests/fixtures/productivity/reference.json).

Every float operation is done in double and rounded to the nearest 32-bit float
at once, which gives the correctly rounded single-precision result for + - * /
(a double holds more than twice a float's digits); powers are the double pow
rounded the same way. Only the Python standard library is needed:
    /usr/bin/python3 tools/make_productivity_fixtures.py
CI does not run this script; the fixture is committed.
"""

import json
import math
import pathlib
import random
import struct

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "productivity"


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# Fatigue level of a concentration index x = beta / alpha.
COEFFICIENTS = [f32(c) for c in (-0.99477607, 1.5033197, -0.4614289, 0.07217343,
                                 -0.005745865, 0.00018551812)]


def fatigue_level(x):
    x = f32(x)
    p = COEFFICIENTS[0]
    for k in range(1, 6):
        p = f32(p + f32(COEFFICIENTS[k] * f32(math.pow(x, k))))
    return min(max(p, 0.0), 1.0)


def fatigue(a, b, t):
    return f32(f32(a + t) / b)


def calibrate(values):
    """Bounds and first score from the 99 productivity inputs of a full baseline."""
    ordered = sorted(values)
    n = len(values)
    pick = lambda percentile: ordered[min(percentile * n // 100, n - 1)]
    s1 = sum(values)  # the values are floats; sums and squares in double
    s2 = sum(v * v for v in values)
    sd = math.sqrt(max(0.0, n * s2 - s1 * s1)) / n
    lower = f32(pick(5) - sd)
    upper = f32(pick(95) + sd)
    median = pick(50)
    score = f32(f32(median - lower) / f32(upper - lower))
    return {"median": median, "lower": lower, "upper": upper, "score": score}


RATE = f32(0.005)
DRIFT = f32(0.0001)


def smooth(state, value, all_artifacts):
    """One smoothing step of the score; state holds score, lower, upper, gain."""
    rate = 0.0 if all_artifacts else RATE
    score, lower, upper, gain = state["score"], state["lower"], state["upper"], state["gain"]
    target = f32(f32(value - lower) / f32(upper - lower))
    diff = f32(target - score)
    step = lambda: min(RATE, f32(f32(abs(diff) * rate) * gain))
    score = f32(score + step()) if diff > 0 else f32(score - step())
    if score < 0:
        score = 0.0
        lower = min(lower, value)
    elif score > 1:
        score = 1.0
        upper = max(upper, value)
    lower = f32(lower + f32(f32(score - lower) * DRIFT))
    upper = f32(upper + f32(f32(score - upper) * DRIFT))
    if (f32(0.8) < score < f32(0.98) and diff > 0) or (f32(0.02) < score < f32(0.2) and diff < 0):
        gain = f32(f32(0.5 - abs(f32(score - 0.5))) * 5.0)
    else:
        gain = 1.0
    if score > f32(0.9) and diff > 0:
        upper = f32(upper + f32(0.5 * step()))
    if score < f32(0.1) and diff < 0:
        lower = f32(lower - f32(0.5 * step()))
    state.update(score=score, lower=lower, upper=upper, gain=gain)


def main():
    rng = random.Random(14)
    xs = [0.0, 0.25, 0.5, 0.75, 1.0, 1.1, 1.5, 1.7, 2.0, 2.5, 3.0, 4.0, 5.0, 6.5, 8.0, 10.0, 12.0, 15.0, 20.0]
    xs += [f32(rng.uniform(0.0, 12.0)) for _ in range(12)]
    levels = [[f32(x), fatigue_level(x)] for x in xs]

    band = lambda low, high: f32(rng.uniform(low, high))
    calibration = [[band(0.3, 0.5), band(0.3, 0.5), band(0.1, 0.2)] for _ in range(99)]
    inputs = [fatigue(a, b, t) for a, b, t in calibration]
    first = calibrate(inputs)
    assert first["upper"] - first["lower"] > 0.1  # no widening of nearly equal bounds

    # Up well above the baseline, a stretch in artifact, then down below it.
    steps = [[band(0.55, 0.65), band(0.15, 0.25), band(0.25, 0.35), False] for _ in range(140)]
    steps += [[band(0.55, 0.65), band(0.15, 0.25), band(0.25, 0.35), True] for _ in range(10)]
    steps += [[band(0.05, 0.15), band(0.55, 0.65), band(0.02, 0.08), False] for _ in range(400)]
    state = dict(first, gain=1.0)
    expected = []
    for a, b, t, all_artifacts in steps:
        smooth(state, fatigue(a, b, t), all_artifacts)
        expected.append([state["score"], state["lower"], state["upper"]])

    data = {
        "generator": "tools/make_productivity_fixtures.py (Python standard library, single precision by rounding)",
        "fatigueLevel": levels,
        "smoothing": {
            "calibration": calibration,
            "first": first,
            "steps": steps,
            "expected": expected,
        },
    }
    OUT.mkdir(parents=True, exist_ok=True)
    path = OUT / "reference.json"
    path.write_text(json.dumps(data) + "\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
