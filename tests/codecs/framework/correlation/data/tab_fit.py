#!/usr/bin/env python3
"""Least-squares fit of the tab-file control points used by FormatCodecTabCorrelationTest.

Each axis is fitted on its own: model = base + step * pixel (pixel centres from the upper-left
pixel). The image's lower-left corner is then (base_x - step_x / 2, base_y + (rows - 1/2) step_y)
and the pixel extent (|step_x|, |step_y|). Prints the expected values as C++ initialisers.
"""
import numpy as np

ROWS = 51
POINTS = [  # model x, model y, pixel x, pixel y
    (1000.3, 2000.1, 0, 0),
    (1199.6, 2000.4, 100, 0),
    (1200.2, 1899.7, 100, 50),
    (999.8, 1900.2, 0, 50),
    (1100.1, 1950.3, 50, 25),
    (1020.7, 1979.9, 10, 10),
]

p = np.array(POINTS, dtype=float)
(bx, sx), *_ = np.linalg.lstsq(np.c_[np.ones(len(p)), p[:, 2]], p[:, 0], rcond=None)
(by, sy), *_ = np.linalg.lstsq(np.c_[np.ones(len(p)), p[:, 3]], p[:, 1], rcond=None)
print(f"origin x {bx - 0.5 * sx!r}")
print(f"origin y {by + (ROWS - 0.5) * sy!r}")
print(f"scale {abs(sx)!r} {abs(sy)!r}")
