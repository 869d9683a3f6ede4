#!/usr/bin/python3
"""Writes the reference vectors of the signal tests (tests/fixtures/signal/).

Run once with Debian's SciPy (python3-scipy) when a reference has to change:
    /usr/bin/python3 tools/make_signal_fixtures.py
CI does not run this script; the fixtures are committed.
"""

import json
import pathlib

import numpy as np
import scipy
from scipy import signal

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "signal"


def complex_list(values):
    return [[float(np.real(v)), float(np.imag(v))] for v in values]


def write(name, data):
    data["generator"] = f"tools/make_signal_fixtures.py, SciPy {scipy.__version__}"
    path = OUT / name
    path.write_text(json.dumps(data) + "\n")
    print("wrote", path)


def test_signal(n, fs, rng):
    t = np.arange(n) / fs
    return (np.sin(2 * np.pi * 10.0 * t) + 0.5 * np.sin(2 * np.pi * 23.3 * t)
            + 0.2 * rng.standard_normal(n))


def welch_fixture(rng):
    fs = 250.0
    x = test_signal(600, fs, rng)
    cases = []
    for nperseg, noverlap, nfft, scaling in [(128, 64, 256, "density"),
                                              (128, 64, 256, "spectrum"),
                                              (128, 96, 255, "spectrum")]:
        w = signal.windows.hann(nperseg, sym=True)
        f, p = signal.welch(x, fs=fs, window=w, nperseg=nperseg, noverlap=noverlap,
                            nfft=nfft, detrend=False, return_onesided=True,
                            scaling=scaling, average="mean")
        cases.append({"nperseg": nperseg, "noverlap": noverlap, "nfft": nfft,
                      "scaling": scaling, "frequencies": f.tolist(), "power": p.tolist()})
    write("welch.json", {"fs": fs, "x": x.tolist(), "cases": cases})


def butter_fixture():
    designs = [
        {"name": "lowpass", "order": 4, "wn": [0.2], "btype": "lowpass"},
        {"name": "lowpass_odd", "order": 3, "wn": [0.5], "btype": "lowpass"},
        {"name": "highpass", "order": 3, "wn": [0.3], "btype": "highpass"},
        {"name": "bandpass", "order": 4, "wn": [5 / 125, 30 / 125], "btype": "bandpass"},
        {"name": "bandstop", "order": 4, "wn": [45 / 125, 55 / 125], "btype": "bandstop"},
    ]
    for d in designs:
        wn = d["wn"][0] if len(d["wn"]) == 1 else d["wn"]
        z, p, k = signal.butter(d["order"], wn, btype=d["btype"], output="zpk")
        sos = signal.zpk2sos(z, p, k, pairing="nearest")
        d["zeros"] = complex_list(z)
        d["poles"] = complex_list(p)
        d["gain"] = float(k)
        d["sos"] = sos.tolist()
    write("butterworth.json", {"designs": designs})


def filter_fixture(rng):
    fs = 250.0
    nyq = fs / 2
    sos = np.vstack([
        signal.butter(4, [5 / nyq, 30 / nyq], btype="bandpass", output="sos"),
        signal.butter(4, [45 / nyq, 55 / nyq], btype="bandstop", output="sos"),
    ])
    n = 400
    x = np.column_stack([test_signal(n, fs, rng), 0.5 * test_signal(n, fs, rng) + 0.3])
    y = signal.sosfilt(sos, x, axis=0)
    write("sos_filter.json", {"fs": fs, "sos": sos.tolist(), "x": x.tolist(), "y": y.tolist()})


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(20261216)
    welch_fixture(rng)
    butter_fixture()
    filter_fixture(rng)


if __name__ == "__main__":
    main()
