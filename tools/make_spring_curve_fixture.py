#!/usr/bin/env python3
"""Reference values of the tap wrapper's spring curve, made once.

Integrates the damped spring m x'' + c x' + k (x - 1) = 0 (m = 1, k = 70, c = 11.713,
x(0) = 0, x'(0) = 0) numerically with classical Runge-Kutta at a step of 1e-5 s,
independently of the closed form the product uses, and prints the curve
x(t) + t * (1 - x(1)) at t = 0, 0.05, ..., 1 as "t,value" lines.
"""

M, K, C = 1.0, 70.0, 11.713
STEP = 1e-5


def derivative(x, v):
    return v, (-C * v - K * (x - 1.0)) / M


def positions(times):
    x, v, t, out = 0.0, 0.0, 0.0, {}
    targets = sorted(times)
    for target in targets:
        while t < target - STEP / 2:
            k1x, k1v = derivative(x, v)
            k2x, k2v = derivative(x + STEP / 2 * k1x, v + STEP / 2 * k1v)
            k3x, k3v = derivative(x + STEP / 2 * k2x, v + STEP / 2 * k2v)
            k4x, k4v = derivative(x + STEP * k3x, v + STEP * k3v)
            x += STEP / 6 * (k1x + 2 * k2x + 2 * k3x + k4x)
            v += STEP / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)
            t += STEP
        out[target] = x
    return out


times = [i / 20 for i in range(21)]
x = positions(times)
for t in times:
    print(f"{t:.2f},{x[t] + t * (1 - x[1.0]):.9f}")
