#!/usr/bin/python3
"""Writes the reference data of the cardio tests (tests/fixtures/cardio/).

Run once with Debian's NumPy and SciPy (python3-numpy, python3-scipy) when a
reference has to change:
    /usr/bin/python3 tools/make_cardio_fixtures.py
CI does not run this script; the fixtures are committed and are never
regenerated to match the C++ code.

ppg.json      a synthetic 100 Hz PPG with known beat times, as the 24-bit codes
              a headset sends (value = code * 0.4 / 8388607): DC 0.002, pulse
              swing about 0.0001 (so the raw range and level tests pass it), a
              seeded RR variation, one missed beat and a flat stretch; and its
              first 30 s band-passed by SciPy (Butterworth low-pass 3rd order at
              0.05 and high-pass 3rd order at 0.012 of Nyquist).
indices.json  the RR histogram indices straight from their formulas, in
              float32, for worked cases and seeded random interval windows.
"""

import json
import pathlib

import numpy as np
import scipy
from scipy import signal

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "cardio"
F = np.float32
FS = 100
LSB = 0.4 / 8388607


def write(name, data):
    data["generator"] = (f"tools/make_cardio_fixtures.py, NumPy {np.__version__}, "
                         f"SciPy {scipy.__version__}")
    OUT.mkdir(parents=True, exist_ok=True)
    path = OUT / name
    path.write_text(json.dumps(data) + "\n")
    print("wrote", path)


def ppg_fixture(rng):
    duration = 120.0
    n = int(duration * FS)
    t = np.arange(n) / FS

    # Beat times: RR 0.75 s with a slow swing and seeded jitter.
    beats = []
    time = 0.5
    k = 0
    while time < duration - 0.5:
        beats.append(time)
        rr = 0.75 + 0.02 * np.sin(2 * np.pi * k / 17) + rng.uniform(-0.015, 0.015)
        time += round(rr, 2)
        k += 1
    beats = np.array(beats)

    # One missed beat near 45 s: the two intervals around it are 0.8 s each and
    # the pulse between them is absent.
    m = int(np.searchsorted(beats, 45.0))
    shift = beats[m - 1] + 1.6 - beats[m + 1]
    beats[m + 1:] += shift
    beats[m] = beats[m - 1] + 0.8
    missed = float(beats[m])
    beats = beats[beats < duration - 0.5]

    # The flat stretch: the sensor reads 0 from 70 s to 74 s.
    flat = (70.0, 74.0)

    x = np.full(n, 0.002)
    for i, b in enumerate(beats):
        if i == m:
            continue
        x += 0.0001 * np.exp(-0.5 * ((t - b) / 0.1) ** 2)
    x += rng.normal(0.0, 5e-7, n)
    x[(t >= flat[0]) & (t < flat[1])] = 0.0
    codes = np.round(x / LSB).astype(np.int64)
    values = (codes * LSB).astype(np.float32)

    sos = np.vstack([signal.butter(3, 0.05, btype="lowpass", output="sos"),
                     signal.butter(3, 0.012, btype="highpass", output="sos")])
    filtered = signal.sosfilt(sos, values.astype(np.float64))

    # Beats that the analysis sees (the missed one excluded) and the heart rate
    # of the last 15 s of them.
    seen = np.delete(beats, m)
    intervals = np.diff(seen)
    ends = seen[1:]
    last = ends >= ends[-1] - 15.0
    heart_rate = 60.0 / float(np.mean(intervals[last]))

    write("ppg.json", {
        "fs": FS,
        "codes": codes.tolist(),
        "filtered": filtered[:30 * FS].tolist(),
        "beats": seen.tolist(),
        "missedBeat": missed,
        "flat": list(flat),
        "heartRate": heart_rate,
    })


def histogram():
    bins = []
    lower = F(0.4)
    while lower < F(1.65):
        upper = F(lower + F(0.05))
        bins.append([lower, upper])
        lower = upper
    return bins


def bin_of(bins, value):
    for i, (_, upper) in enumerate(bins):
        if upper > value:
            return i
    return None


def indices(window, differing, accepted, previous, extremes):
    """The indices from their formulas, every step in float32."""
    bins = histogram()
    rr = [F(v) for v in window]
    n = F(len(rr))
    counts = [0] * len(bins)
    for v in rr:
        b = bin_of(bins, v)
        if b is not None:
            counts[b] += 1

    # Main cluster: the longest run of bins not broken by two empty neighbours.
    best, start, length, best_start, best_end = 0, 0, 0, 0, 0
    for i in range(len(bins)):
        if i > 0 and counts[i] == 0 and counts[i - 1] == 0:
            start, length = i, 0
        length += 1
        if length > best:
            best, best_start, best_end = length, start, i + 1
    low = bins[best_start][0]
    high = bins[min(best_end, len(bins) - 1)][1]
    cluster = [v for v in rr if low < v < high]
    cmin = min(cluster) if cluster else F(0)
    cmax = max(cluster) if cluster else F(0)

    modal = int(np.argmax(counts))
    mo = F(F(bins[modal][0] + bins[modal][1]) * F(0.5))
    amo = F(F(F(counts[modal]) * F(100)) / n)
    ext_min = min(F(extremes[0]), cmin)
    ext_max = max(F(extremes[1]), cmax)
    mxdmn = F(cmax - cmin)

    total = F(0)
    for v in rr:
        total = F(total + v)
    mean = F(total / n)
    squares = F(0)
    for v in rr:
        squares = F(squares + F(F(v - mean) * F(v - mean)))
    with np.errstate(invalid="ignore", divide="ignore"):
        sd = F(np.sqrt(F(squares / F(n - F(1)))))

    h, weighted, d = F(0), F(0), F(0)
    for i, v in enumerate(rr):
        b = bin_of(bins, v)
        if b is not None:
            w = F(F(counts[b]) / n)
            h = F(h + w)
            weighted = F(weighted + F(w * v))
        if i > 0 and abs(F(v - rr[i - 1])) > F(0.05):
            d = F(d + F(1))
    pnn = F(d / F(n / F(100)))

    out = dict(previous)
    if h > 0:
        out["histogramMeanRR"] = F(weighted / h)
    if mo > 0 and mxdmn > 0:
        out["stressIndex"] = F(amo / F(F(F(2) * mo) * mxdmn))
    if sd > 0:
        out["kaplanIndex"] = F(F(amo * mo) / F(F(5) * sd))
    if out["histogramMeanRR"] > 0:
        out["variationCoefficient"] = F(F(sd / F(out["histogramMeanRR"])) * F(100))
    out["sdnn"] = sd
    out["modeRR"] = mo
    out["modeAmplitude"] = amo
    out["variationRange"] = F(mxdmn * F(1000))
    out["pnn50"] = pnn
    out["totalVariationRange"] = F(F(ext_max - ext_min) * F(1000))
    out["sessionPnn50"] = F(F(F(100) * F(differing)) / F(accepted))
    return {k: (None if np.isnan(float(v)) else float(v)) for k, v in out.items()}, [float(ext_min), float(ext_max)]


def indices_fixture(rng):
    zero = {k: 0.0 for k in ["stressIndex", "kaplanIndex", "histogramMeanRR", "sdnn", "modeRR",
                             "modeAmplitude", "variationRange", "variationCoefficient", "pnn50",
                             "totalVariationRange", "sessionPnn50"]}
    cases = []

    def add(name, window, differing, accepted, previous=None, extremes=(1.65, 0.0)):
        previous = dict(previous or zero)
        metrics, ext = indices(window, differing, accepted, previous, extremes)
        cases.append({"name": name, "window": [float(F(v)) for v in window], "differing": differing,
                      "accepted": accepted, "previous": previous, "extremes": list(extremes),
                      "metrics": metrics, "extremesAfter": ext})

    # Worked cases: counts 3, 5, 5 in three neighbouring bins (bins 4, 5, 6).
    add("modal_tie", [0.61] * 3 + [0.66] * 5 + [0.71] * 5, 2, 13)
    # Bins 3-6 occupied and bin 10: the main cluster ends before bin 10.
    add("run_example", [0.57, 0.62, 0.67, 0.72, 0.63, 0.91], 4, 6)
    # One interval, with earlier values that the guarded stores keep.
    add("one_interval", [0.8], 0, 1, previous=dict(zero, kaplanIndex=7.0, stressIndex=3.0))
    # Seeded random windows the code was not tuned on.
    for seed_case, (count, mean, spread) in enumerate([(25, 0.82, 0.04), (120, 0.7, 0.06),
                                                       (240, 0.95, 0.09), (60, 1.2, 0.2)]):
        window = np.clip(rng.normal(mean, spread, count), 0.41, 1.65)
        differing = int(rng.integers(0, count))
        accepted = count + int(rng.integers(0, 200))
        add(f"random_{seed_case}", window.tolist(), differing, accepted,
            extremes=(float(F(rng.uniform(0.5, 0.7))), float(F(rng.uniform(0.9, 1.1)))))
    write("indices.json", {"cases": cases})


def main():
    rng = np.random.default_rng(20261217)
    ppg_fixture(rng)
    indices_fixture(rng)


if __name__ == "__main__":
    main()
