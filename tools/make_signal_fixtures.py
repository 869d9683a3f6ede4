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


# The resistance measurement's low-pass texts, coefficient for coefficient.
PELMORA_RESIST_FILTERS = {
    250: (["0.013359200027856505191281577538120473037", "0.026718400055713010382563155076240946073",
           "0.013359200027856505191281577538120473037"],
          ["1", "-1.647459981076976776037668059871066361666", "0.700896781188402595574871156713925302029"]),
    500: (["0.003621681514928642119099944096660692594", "0.007243363029857284238199888193321385188",
           "0.003621681514928642119099944096660692594"],
          ["1", "-1.822694925196308268766642868285998702049", "0.837181651256022618667884671594947576523"]),
    1000: (["0.000944691843840150748297379568185760945", "0.00188938368768030149659475913637152189",
            "0.000944691843840150748297379568185760945"],
           ["1", "-1.911197067426073203932901378720998764038", "0.914975834801433740572917940880870446563"]),
}


def pelmora_filter_fixture():
    rng = np.random.default_rng(28)
    cases = []
    for fs, (b_text, a_text) in PELMORA_RESIST_FILTERS.items():
        b = [float(v) for v in b_text]
        a = [float(v) for v in a_text]
        n = 300
        t = np.arange(n) / fs
        # A step, a tone at a quarter of the rate (the lead-off carrier) and noise.
        x = (1.0 + np.sin(2 * np.pi * (fs / 4) * t + 0.3) + 0.1 * rng.standard_normal(n))
        y = signal.lfilter(b, a, x)
        design_b, design_a = signal.butter(2, 10.0, btype="lowpass", fs=fs)
        cases.append({"fs": fs, "b": b, "a": a, "x": x.tolist(), "y": y.tolist(),
                      "butter_b": design_b.tolist(), "butter_a": design_a.tolist()})
    write("pelmora_resist_filters.json", {"cases": cases})


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(20261216)
    welch_fixture(rng)
    butter_fixture()
    filter_fixture(rng)
    pelmora_filter_fixture()


if __name__ == "__main__":
    main()
