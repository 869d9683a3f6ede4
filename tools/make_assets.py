#!/usr/bin/env python3
"""Makes the application's own pictures, icons and sounds under assets/.

Everything is drawn or synthesised here; nothing is taken from elsewhere.
  assets/svg/*.svg        simple line icons (24 x 24, white strokes)
  assets/image/*.png      pictures, drawn as SVG and rendered by tools/make_assets_png
  assets/svg/tray_icon_ico.ico
  assets/icon/lumaro_bci.svg   the program's icon (launchers, task bars, the window),
  assets/icon/lumaro_bci_<n>.png  the same at n x n pixels, n in ICON_SIZES
  assets/audio/*.mp3      synthesised sounds (WAV made here, encoded with lame)

Run through tools/make_assets.sh, which builds the renderer and encodes the audio.
Usage: make_assets.py <repo root> <work folder>
"""

import hashlib
import math
import os
import random
import struct
import sys
import wave

RASTER = """band_mini bluetooth_no_found bluetooth_search blur_ellipse_white closed_eyes
course_stress_resistance_on_boarding course_stressresistance_card decorLinesLargeBottomLeft
decorLinesLargeTopRight decor_lines_bottom_right decor_lines_top_left decor_lines_top_right
device_restricted ellipse2 gradientWhiteCircle headband headphones headphones_mini instructions
monitoring_circle_blur preset_bg productivity_blurred_blue_bg productivity_blurred_green_bg
productivity_concentration_relax productivity_headphones productivity_network_offline
productivity_onboarding_offline productivity_weekend qtGameBgEffect qtGameBorder qtGameSquareBlue
qtGameSquareRed qtGameSquaresBgDecor quickCourseTrainingGravityScoreCard
quickCourseTrainingGravityScoreOnBoarding quickCourseTrainingRelaxValueCard
quickCourseTrainingRelaxValueOnBoarding quickTrainingConcentrationGameCard
quickTrainingConcentrationGameOnBoarding quickTrainingForConcentrationCard
quickTrainingForConcentrationOnBoarding quickTrainingPulseCard quickTrainingPulseOnBoarding
quickTrainingToResetAndDeStressCard quickTrainingToResetAndDeStressOnBoarding
quick_training_full_reboot quick_training_full_reboot_card quick_training_guided_meditation
quick_training_guided_meditation_card soundBirdsAndCity soundClock1 soundClock2 soundClock3
soundClock3Nb soundHarpAndCrowd soundSeeAndPort soundTick sound_birds sound_harp sound_sea
start_screen whiteCIrcle""".split()

VECTOR = """Head add_plus arrow_caret_left arrow_caret_right arrow_down arrow_filled_down_trainings
arrow_filled_up_trainings arrow_left arrow_opacity arrow_right arrow_up avatar
bubble_curve_tail_bottom bubble_tail chart_fill check check_filled circle circle_help clock_fill
close download download_csv download_logs green_point head_phones headband headphones help_circle
info lightning lock_fill lock_open locked log_out pause pause_circle play_outlined productivity_play
question_mark restart right_arrow search settings_slider sleepTimer slider_available
slider_settings small_arrow_down small_arrow_up stop stop_outlined tab_bar_fatigue tab_bar_home
tab_bar_monitoring tab_bar_productivity tab_bar_training timer unfold user warning x_mark_filled
yellow_point""".split()

AUDIO = """birds_positive birds_negative harp_ct sea_ct clock_music01 clock_music02 clock_music03
clock_music03_nobeat ticking_clock birds_sample_positive_and_negative birds_sample_birds
sample_harpAndCrowd sample_seaAndPort signal metronome slight_fatigue hard_fatigue""".split()

# ---------------------------------------------------------------------------------------
# Icons: 24 x 24, white 1.8 strokes, round caps. Fills only where the name asks for one.

S = 'stroke="#FFFFFF" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" fill="none"'
F = 'fill="#FFFFFF"'
STROKE_ONLY = 'stroke="#FFFFFF" stroke-width="1.8"'


def chevron(direction, size=6, cx=12, cy=12):
    d = {
        "left": f"M{cx + size / 2} {cy - size} L{cx - size / 2} {cy} L{cx + size / 2} {cy + size}",
        "right": f"M{cx - size / 2} {cy - size} L{cx + size / 2} {cy} L{cx - size / 2} {cy + size}",
        "up": f"M{cx - size} {cy + size / 2} L{cx} {cy - size / 2} L{cx + size} {cy + size / 2}",
        "down": f"M{cx - size} {cy - size / 2} L{cx} {cy + size / 2} L{cx + size} {cy - size / 2}",
    }[direction]
    return f'<path d="{d}" {S}/>'


def arrow(direction):
    lines = {
        "left": ("M19 12 H5", "M11 6 L5 12 L11 18"),
        "right": ("M5 12 H19", "M13 6 L19 12 L13 18"),
        "up": ("M12 19 V5", "M6 11 L12 5 L18 11"),
        "down": ("M12 5 V19", "M6 13 L12 19 L18 13"),
    }[direction]
    return "".join(f'<path d="{d}" {S}/>' for d in lines)


def filled_triangle(up):
    d = "M6 15 L12 8 L18 15 Z" if up else "M6 9 L12 16 L18 9 Z"
    return f'<path d="{d}" {F}/>'


def head_shape():
    return (f'<path d="M7 20 V16 C4.5 14.5 4 12 4 10 C4 5.5 7.5 3 11.5 3 C16 3 19.5 6 19 10.5 '
            f'L20.5 13.5 H18.5 V16.5 C18.5 17.5 17.5 18 16.5 18 H14.5 V20" {S}/>')


def headphones_shape():
    return (f'<path d="M4 15 V12 A8 8 0 0 1 20 12 V15" {S}/>'
            f'<rect x="3" y="14" width="4" height="6" rx="1.5" {S}/>'
            f'<rect x="17" y="14" width="4" height="6" rx="1.5" {S}/>')


def headband_shape():
    return (f'<path d="M4 16 C4 8 8 4 12 4 C16 4 20 8 20 16" {S}/>'
            f'<circle cx="7" cy="9" r="1.2" {F}/><circle cx="17" cy="9" r="1.2" {F}/>'
            f'<circle cx="12" cy="6" r="1.2" {F}/>')


def lock(open_=False, filled=False):
    shackle = "M8 11 V8 A4 4 0 0 1 16 8" + (" V8" if open_ else " V11")
    if open_:
        shackle = "M8 11 V8 A4 4 0 0 1 15.5 6"
    body = f'<rect x="5" y="11" width="14" height="10" rx="2" {F if filled else S}/>'
    return f'<path d="{shackle}" {S}/>' + body


ICONS = {
    "Head": head_shape,
    "add_plus": lambda: f'<path d="M12 5 V19 M5 12 H19" {S}/>',
    "arrow_caret_left": lambda: chevron("left"),
    "arrow_caret_right": lambda: chevron("right"),
    "arrow_down": lambda: arrow("down"),
    "arrow_filled_down_trainings": lambda: filled_triangle(False),
    "arrow_filled_up_trainings": lambda: filled_triangle(True),
    "arrow_left": lambda: arrow("left"),
    "arrow_opacity": lambda: f'<g opacity="0.4">{chevron("right")}</g>',
    "arrow_right": lambda: arrow("right"),
    "arrow_up": lambda: arrow("up"),
    "avatar": lambda: f'<circle cx="12" cy="12" r="10" {S}/><circle cx="12" cy="10" r="3.5" {S}/>'
                      f'<path d="M5.5 18.5 C7 15.5 17 15.5 18.5 18.5" {S}/>',
    "bubble_curve_tail_bottom": lambda: f'<path d="M4 4 H20 V15 H10 C8 15 6 17 5 20 C5 17 4 16 4 15 Z" {F}/>',
    "bubble_tail": lambda: f'<path d="M4 4 L20 4 L12 20 Z" {F}/>',
    "chart_fill": lambda: f'<rect x="4" y="12" width="4" height="8" rx="1" {F}/>'
                          f'<rect x="10" y="7" width="4" height="13" rx="1" {F}/>'
                          f'<rect x="16" y="4" width="4" height="16" rx="1" {F}/>',
    "check": lambda: f'<path d="M5 12.5 L10 17.5 L19 7" {S}/>',
    "check_filled": lambda: f'<circle cx="12" cy="12" r="10" {F}/>'
                            f'<path d="M7 12.5 L10.5 16 L17 8.5" stroke="#000000" stroke-width="2" '
                            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>',
    "circle": lambda: f'<circle cx="12" cy="12" r="9" {S}/>',
    "circle_help": lambda: f'<circle cx="12" cy="12" r="10" {S}/>'
                           f'<path d="M9.5 9.5 A2.5 2.5 0 1 1 12 12 V13.5" {S}/><circle cx="12" cy="17" r="1" {F}/>',
    "clock_fill": lambda: f'<circle cx="12" cy="12" r="10" {F}/>'
                          f'<path d="M12 7 V12 L15 14" stroke="#000000" stroke-width="2" stroke-linecap="round" fill="none"/>',
    "close": lambda: f'<path d="M6 6 L18 18 M18 6 L6 18" {S}/>',
    "download": lambda: f'<path d="M12 4 V15 M7 10 L12 15 L17 10 M5 20 H19" {S}/>',
    "download_csv": lambda: f'<path d="M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19" {S}/><path d="M12 11 V17 M9.5 14.5 L12 17 L14.5 14.5" {S}/>',
    "download_logs": lambda: f'<path d="M6 3 H18 V21 H6 Z" {S}/><path d="M9 8 H15 M9 12 H15 M9 16 H13" {S}/>',
    "green_point": lambda: f'<circle cx="12" cy="12" r="5" fill="#AAFFAB"/>',
    "head_phones": headphones_shape,
    "headband": headband_shape,
    "headphones": headphones_shape,
    "help_circle": lambda: f'<circle cx="12" cy="12" r="10" {S}/>'
                           f'<path d="M9.5 9.5 A2.5 2.5 0 1 1 12 12 V13.5" {S}/><circle cx="12" cy="17" r="1" {F}/>',
    "info": lambda: f'<circle cx="12" cy="12" r="10" {S}/><path d="M12 11 V17" {S}/><circle cx="12" cy="7.5" r="1" {F}/>',
    "lock_fill": lambda: lock(filled=True),
    "lock_open": lambda: lock(open_=True),
    "locked": lambda: lock(),
    "log_out": lambda: f'<path d="M10 4 H5 V20 H10 M15 8 L19 12 L15 16 M19 12 H9" {S}/>',
    "pause": lambda: f'<path d="M9 6 V18 M15 6 V18" {S}/>',
    "pause_circle": lambda: f'<circle cx="12" cy="12" r="10" {S}/><path d="M10 8.5 V15.5 M14 8.5 V15.5" {S}/>',
    "play_outlined": lambda: f'<path d="M8 5 L19 12 L8 19 Z" {S}/>',
    "productivity_play": lambda: f'<circle cx="12" cy="12" r="10" {F}/><path d="M10 8 L16 12 L10 16 Z" fill="#000000"/>',
    "question_mark": lambda: f'<path d="M8.5 8.5 A3.5 3.5 0 1 1 12 12 V14.5" {S}/><circle cx="12" cy="19" r="1.1" {F}/>',
    "lightning": lambda: f'<path d="M13 3 L6 13 H11 L10 21 L18 10 H13 Z" {F}/>',
    "restart": lambda: f'<path d="M19 12 A7 7 0 1 1 16.5 6.6 M17 3 V7 H13" {S}/>',
    "right_arrow": lambda: chevron("right", 5),
    "search": lambda: f'<circle cx="11" cy="11" r="6.5" {S}/><path d="M16 16 L20 20" {S}/>',
    "settings_slider": lambda: f'<path d="M4 7 H20 M4 17 H20" {S}/><circle cx="9" cy="7" r="2.3" fill="#000000" {STROKE_ONLY}/>'
                               f'<circle cx="15" cy="17" r="2.3" fill="#000000" {STROKE_ONLY}/>',
    "sleepTimer": lambda: f'<path d="M20 14.5 A8.5 8.5 0 1 1 9.5 4 A7 7 0 0 0 20 14.5 Z" {S}/>',
    "slider_available": lambda: f'<path d="M4 12 H20" {S}/><circle cx="12" cy="12" r="4" {F}/>',
    "slider_settings": lambda: f'<path d="M6 4 V20 M12 4 V20 M18 4 V20" {S}/>'
                               f'<circle cx="6" cy="15" r="2" {F}/><circle cx="12" cy="8" r="2" {F}/><circle cx="18" cy="13" r="2" {F}/>',
    "small_arrow_down": lambda: chevron("down", 4),
    "small_arrow_up": lambda: chevron("up", 4),
    "stop": lambda: f'<rect x="6" y="6" width="12" height="12" rx="2" {F}/>',
    "stop_outlined": lambda: f'<rect x="6" y="6" width="12" height="12" rx="2" {S}/>',
    "tab_bar_fatigue": lambda: f'<path d="M13 3 L6 13 H11 L10 21 L18 10 H13 Z" {S}/>',
    "tab_bar_home": lambda: f'<path d="M4 11 L12 4 L20 11 V20 H14 V14 H10 V20 H4 Z" {S}/>',
    "tab_bar_monitoring": lambda: f'<path d="M3 12 H7 L9.5 6 L14 18 L16.5 12 H21" {S}/>',
    "tab_bar_productivity": lambda: f'<circle cx="12" cy="12" r="9" {S}/><path d="M12 12 L16 8" {S}/><circle cx="12" cy="12" r="1.5" {F}/>',
    "tab_bar_training": lambda: f'<path d="M4 9 V15 M7 7 V17 M17 7 V17 M20 9 V15 M7 12 H17" {S}/>',
    "timer": lambda: f'<circle cx="12" cy="13" r="8" {S}/><path d="M12 13 V9 M10 2.5 H14" {S}/>',
    "unfold": lambda: chevron("up", 4, 12, 8) + chevron("down", 4, 12, 16),
    "user": lambda: f'<circle cx="12" cy="8" r="4" {S}/><path d="M4.5 20.5 C5.5 15.5 18.5 15.5 19.5 20.5" {S}/>',
    "warning": lambda: f'<path d="M12 3.5 L21.5 20 H2.5 Z" {S}/><path d="M12 10 V14" {S}/><circle cx="12" cy="17" r="1" {F}/>',
    "x_mark_filled": lambda: f'<circle cx="12" cy="12" r="10" {F}/>'
                             f'<path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5" stroke="#000000" stroke-width="2" stroke-linecap="round"/>',
    "yellow_point": lambda: f'<circle cx="12" cy="12" r="5" fill="#FFECA8"/>',
}


def icon_svg(name):
    body = ICONS[name]()
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
            f"{body}</svg>\n")


# ---------------------------------------------------------------------------------------
# Pictures: drawn as SVG, rendered to PNG at the given size.

PALETTE = ["#9DC4FF", "#AAFFAB", "#FFECA8", "#FF626A", "#C7A8FF", "#8BE1FF"]


def tone(name, offset=0):
    digest = hashlib.sha256(name.encode()).digest()
    return PALETTE[(digest[0] + offset) % len(PALETTE)]


def svg(width, height, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}"><defs>{defs}</defs>{body}</svg>\n')


def glow(id_, color, opacity=0.9):
    return (f'<radialGradient id="{id_}" cx="0.5" cy="0.5" r="0.5" fx="0.5" fy="0.5"><stop offset="0" stop-color="{color}" stop-opacity="{opacity}"/>'
            f'<stop offset="1" stop-color="{color}" stop-opacity="0"/></radialGradient>')


def card_background(name, width, height, radius=24):
    a, b = tone(name), tone(name, 2)
    defs = (f'<linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#1E1E24"/>'
            f'<stop offset="1" stop-color="#0B0B0E"/></linearGradient>' + glow("g1", a) + glow("g2", b, 0.6))
    body = (f'<rect width="{width}" height="{height}" rx="{radius}" fill="url(#bg)"/>'
            f'<circle cx="{width * 0.78}" cy="{height * 0.3}" r="{min(width, height) * 0.45}" fill="url(#g1)"/>'
            f'<circle cx="{width * 0.2}" cy="{height * 0.85}" r="{min(width, height) * 0.35}" fill="url(#g2)"/>')
    return defs, body


def motif(name, cx, cy, size, free_centre=False):
    """A small line drawing that says what the picture is about. With free_centre the
    drawing leaves the middle empty, where a card draws its play or check mark."""
    s = size
    stroke = f'stroke="#FFFFFF" stroke-width="{max(2, s / 40):.1f}" stroke-linecap="round" fill="none"'
    lower = name.lower()
    if "bird" in lower:
        return "".join(f'<path d="M{cx + dx - s * 0.12} {cy + dy} Q{cx + dx - s * 0.06} {cy + dy - s * 0.08} {cx + dx} {cy + dy} '
                       f'Q{cx + dx + s * 0.06} {cy + dy - s * 0.08} {cx + dx + s * 0.12} {cy + dy}" {stroke}/>'
                       for dx, dy in [(-s * 0.2, 0), (s * 0.15, -s * 0.15), (s * 0.1, s * 0.2)])
    if "harp" in lower:
        return "".join(f'<path d="M{cx - s * 0.3 + i * s * 0.1} {cy - s * 0.3 + i * s * 0.04} V{cy + s * 0.3}" {stroke}/>'
                       for i in range(7)) + f'<path d="M{cx - s * 0.35} {cy - s * 0.35} Q{cx} {cy - s * 0.5} {cx + s * 0.35} {cy - s * 0.05}" {stroke}/>'
    if "sea" in lower or "see" in lower:
        return "".join(f'<path d="M{cx - s * 0.4} {cy + dy} q{s * 0.1} {-s * 0.1} {s * 0.2} 0 t{s * 0.2} 0 t{s * 0.2} 0 t{s * 0.2} 0" {stroke}/>'
                       for dy in (-s * 0.15, 0, s * 0.15))
    if "clock" in lower or "tick" in lower or "timer" in lower:
        face = f'<circle cx="{cx}" cy="{cy}" r="{s * 0.35}" {stroke}/>'
        if free_centre:
            # Hour marks at 12, 3, 6 and 9 inside the rim in place of the hands.
            return face + "".join(
                f'<path d="M{cx + dx * s * 0.27:.1f} {cy + dy * s * 0.27:.1f} L{cx + dx * s * 0.32:.1f} {cy + dy * s * 0.32:.1f}" {stroke}/>'
                for dx, dy in [(0, -1), (1, 0), (0, 1), (-1, 0)])
        return face + f'<path d="M{cx} {cy} V{cy - s * 0.22} M{cx} {cy} L{cx + s * 0.15} {cy + s * 0.08}" {stroke}/>'
    if "headphone" in lower:
        return (f'<path d="M{cx - s * 0.35} {cy + s * 0.1} V{cy} A{s * 0.35} {s * 0.35} 0 0 1 {cx + s * 0.35} {cy} V{cy + s * 0.1}" {stroke}/>'
                f'<rect x="{cx - s * 0.42}" y="{cy + s * 0.02}" width="{s * 0.16}" height="{s * 0.26}" rx="{s * 0.05}" {stroke}/>'
                f'<rect x="{cx + s * 0.26}" y="{cy + s * 0.02}" width="{s * 0.16}" height="{s * 0.26}" rx="{s * 0.05}" {stroke}/>')
    if "band" in lower:
        return (f'<path d="M{cx - s * 0.38} {cy + s * 0.25} C{cx - s * 0.38} {cy - s * 0.2} {cx - s * 0.2} {cy - s * 0.38} {cx} {cy - s * 0.38} '
                f'C{cx + s * 0.2} {cy - s * 0.38} {cx + s * 0.38} {cy - s * 0.2} {cx + s * 0.38} {cy + s * 0.25}" {stroke}/>'
                + "".join(f'<circle cx="{cx + dx}" cy="{cy + dy}" r="{s * 0.04}" fill="#FFFFFF"/>'
                          for dx, dy in [(-s * 0.25, -s * 0.15), (0, -s * 0.3), (s * 0.25, -s * 0.15)]))
    if "bluetooth" in lower:
        arcs = "".join(f'<path d="M{cx + r * 0.7} {cy - r * 0.7} A{r} {r} 0 0 1 {cx + r * 0.7} {cy + r * 0.7}" {stroke}/>'
                       for r in (s * 0.15, s * 0.28, s * 0.41))
        dot = f'<circle cx="{cx}" cy="{cy}" r="{s * 0.05}" fill="#FFFFFF"/>'
        cross = (f'<path d="M{cx - s * 0.35} {cy - s * 0.35} L{cx + s * 0.35} {cy + s * 0.35}" {stroke}/>'
                 if "no_found" in lower else "")
        return arcs + dot + cross
    if "restricted" in lower or "offline" in lower:
        return (f'<circle cx="{cx}" cy="{cy}" r="{s * 0.35}" {stroke}/>'
                f'<path d="M{cx - s * 0.25} {cy - s * 0.25} L{cx + s * 0.25} {cy + s * 0.25}" {stroke}/>')
    if "eyes" in lower:
        return "".join(f'<path d="M{cx + dx - s * 0.15} {cy} Q{cx + dx} {cy + s * 0.12} {cx + dx + s * 0.15} {cy}" {stroke}/>'
                       for dx in (-s * 0.2, s * 0.2))
    if "instructions" in lower:
        return (f'<rect x="{cx - s * 0.25}" y="{cy - s * 0.35}" width="{s * 0.5}" height="{s * 0.7}" rx="{s * 0.05}" {stroke}/>'
                + "".join(f'<path d="M{cx - s * 0.15} {cy + dy} H{cx + s * 0.15}" {stroke}/>' for dy in (-s * 0.15, 0, s * 0.15)))
    if "weekend" in lower:
        return (f'<circle cx="{cx}" cy="{cy}" r="{s * 0.15}" {stroke}/>'
                + "".join(f'<path d="M{cx + math.cos(a) * s * 0.24:.1f} {cy + math.sin(a) * s * 0.24:.1f} '
                          f'L{cx + math.cos(a) * s * 0.33:.1f} {cy + math.sin(a) * s * 0.33:.1f}" {stroke}/>'
                          for a in [i * math.pi / 4 for i in range(8)]))
    if "pulse" in lower:
        return f'<path d="M{cx - s * 0.4} {cy} H{cx - s * 0.15} L{cx - s * 0.05} {cy - s * 0.25} L{cx + s * 0.08} {cy + s * 0.25} L{cx + s * 0.18} {cy} H{cx + s * 0.4}" {stroke}/>'
    if "game" in lower or "square" in lower:
        return "".join(f'<rect x="{cx + dx - s * 0.1}" y="{cy + dy - s * 0.1}" width="{s * 0.2}" height="{s * 0.2}" rx="{s * 0.03}" {stroke}/>'
                       for dx, dy in [(-s * 0.15, -s * 0.15), (s * 0.15, -s * 0.15), (-s * 0.15, s * 0.15), (s * 0.15, s * 0.15)])
    # concentration, relaxation, meditation, stress, gravity, reboot: rings
    return "".join(f'<circle cx="{cx}" cy="{cy}" r="{s * k}" {stroke} opacity="{1.2 - k * 2:.2f}"/>'
                   for k in (0.12, 0.24, 0.36))


def decor_lines(width, height, corner):
    x0 = 0 if "left" in corner.lower() else width
    y0 = 0 if "top" in corner.lower() else height
    paths = []
    for i in range(7):
        r = (i + 2) * min(width, height) / 9
        sx = 1 if x0 == 0 else -1
        sy = 1 if y0 == 0 else -1
        paths.append(f'<path d="M{x0 + sx * r} {y0} A{r} {r} 0 0 {1 if sx * sy > 0 else 0} {x0} {y0 + sy * r}" '
                     f'stroke="#FFFFFF" stroke-opacity="0.3" stroke-width="1.5" fill="none"/>')
    return svg(width, height, "".join(paths))


def picture(name):
    """Returns (svg text, width, height) for one raster asset."""
    lower = name.lower()
    if lower.startswith("decor"):
        corner = ("top" if "top" in lower else "bottom") + ("left" if "left" in lower else "right")
        size = 360 if "large" in lower else 240
        return decor_lines(size, size, corner), size, size
    # Backgrounds first: "productivity_blurred_blue_bg" also holds "blur" and would get a
    # glow in the name's hashed tone instead of its blue.
    if "bg" in lower and "qtgame" not in lower:
        width, height = 390, 390
        color = "#9DC4FF" if "blue" in lower else "#AAFFAB" if "green" in lower else tone(name)
        return svg(width, height, f'<rect width="{width}" height="{height}" fill="#000000"/>'
                   f'<ellipse cx="{width / 2}" cy="{height / 2}" rx="{width * 0.45}" ry="{height * 0.35}" fill="url(#g)"/>',
                   glow("g", color, 0.6)), width, height
    if any(k in lower for k in ("blur", "ellipse", "circle")):
        color = "#FFFFFF" if "white" in lower or "ellipse2" in lower else tone(name)
        size = 256
        return svg(size, size, f'<circle cx="{size / 2}" cy="{size / 2}" r="{size / 2}" fill="url(#g)"/>',
                   glow("g", color, 0.8)), size, size
    if lower.startswith("qtgame"):
        size = 120
        if "squareblue" in lower or "squarered" in lower:
            color = "#9DC4FF" if "blue" in lower else "#FF626A"
            return svg(size, size, f'<rect x="6" y="6" width="{size - 12}" height="{size - 12}" rx="14" fill="{color}"/>'), size, size
        if "border" in lower:
            return svg(size, size, f'<rect x="4" y="4" width="{size - 8}" height="{size - 8}" rx="16" '
                                   f'stroke="#FFFFFF" stroke-width="4" fill="none"/>'), size, size
        size = 390
        return svg(size, size, "".join(
            f'<rect x="{(i % 6) * 65 + 12}" y="{(i // 6) * 65 + 12}" width="40" height="40" rx="8" '
            f'fill="{tone(name, i)}" fill-opacity="0.12"/>' for i in range(36))), size, size
    if any(k in lower for k in ("band_mini", "headphones_mini")):
        size = 96
        return svg(size, size, motif(name, size / 2, size / 2, size)), size, size
    if lower in ("headband", "headphones", "productivity_headphones", "device_restricted", "instructions",
                 "bluetooth_search", "bluetooth_no_found", "closed_eyes"):
        size = 240
        return svg(size, size, motif(name, size / 2, size / 2, size)), size, size
    if lower.startswith("sound"):
        size = 200
        defs, body = card_background(name, size, size, 28)
        return svg(size, size, body + motif(name, size / 2, size / 2, size * 0.8, free_centre=True), defs), size, size
    if lower == "start_screen":
        # The screen rounds its corners over the black page, so the picture has a dark
        # ground of its own; each glow lies wholly inside it and fades out before the edges.
        width, height = 390, 560
        defs = ('<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#15161C"/>'
                '<stop offset="1" stop-color="#0B0B0E"/></linearGradient>'
                + glow("g1", "#9DC4FF", 0.5) + glow("g2", "#AAFFAB", 0.35))
        body = (f'<rect width="{width}" height="{height}" fill="url(#bg)"/>'
                f'<circle cx="245" cy="200" r="140" fill="url(#g1)"/><circle cx="135" cy="400" r="125" fill="url(#g2)"/>'
                + motif("rings", width / 2, height * 0.5, 260))
        return svg(width, height, body, defs), width, height
    # Training, course and productivity cards and on-boarding pictures.
    if "card" in lower:
        width, height = 330, 180
    else:
        width, height = 390, 300
    defs, body = card_background(name, width, height)
    return svg(width, height, body + motif(name, width / 2, height / 2, min(width, height) * 0.8), defs), width, height


# ---------------------------------------------------------------------------------------
# Sounds: mono 22.05 kHz, 16-bit.

RATE = 22050


class Track:
    def __init__(self, seconds):
        self.samples = [0.0] * int(seconds * RATE)

    def add(self, start, values, gain=1.0):
        begin = int(start * RATE)
        for i, v in enumerate(values):
            j = begin + i
            if 0 <= j < len(self.samples):
                self.samples[j] += v * gain
        return self

    def mix(self, other, gain=1.0):
        return self.add(0, other.samples, gain)

    def write(self, path):
        peak = max(1e-9, max(abs(v) for v in self.samples))
        scale = 0.8 / peak
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", int(v * scale * 32767)) for v in self.samples))


def envelope(n, attack, release):
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    return [min(1.0, i / a) * min(1.0, (n - i) / r) for i in range(n)]


def tone_wave(freq, seconds, attack=0.01, release=0.3, harmonics=(1.0, 0.3, 0.1)):
    n = int(seconds * RATE)
    env = envelope(n, attack, release)
    return [env[i] * sum(h * math.sin(2 * math.pi * freq * (k + 1) * i / RATE) for k, h in enumerate(harmonics))
            for i in range(n)]


def pluck(freq, seconds, rng):
    period = max(2, int(RATE / freq))
    buffer = [rng.uniform(-1, 1) for _ in range(period)]
    out = []
    for i in range(int(seconds * RATE)):
        value = buffer[i % period]
        nxt = buffer[(i + 1) % period]
        buffer[i % period] = 0.996 * 0.5 * (value + nxt)
        out.append(value)
    return out


def chirp(rng):
    seconds = rng.uniform(0.08, 0.18)
    n = int(seconds * RATE)
    f0, f1 = rng.uniform(2500, 4000), rng.uniform(3000, 5500)
    env = envelope(n, 0.01, 0.04)
    phase, out = 0.0, []
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        out.append(env[i] * math.sin(phase))
    return out


def birds(seconds, rng, density=3.0):
    track = Track(seconds)
    t = 0.0
    while t < seconds - 0.3:
        for k in range(rng.randint(1, 3)):
            track.add(t + k * 0.12, chirp(rng), rng.uniform(0.3, 0.7))
        t += rng.expovariate(density)
    return track


def noise(seconds, rng, smooth=0.0, swell=0.0):
    track = Track(seconds)
    last = 0.0
    for i in range(len(track.samples)):
        last = smooth * last + (1 - smooth) * rng.uniform(-1, 1)
        gain = 1.0 if swell == 0 else 0.55 + 0.45 * math.sin(2 * math.pi * swell * i / RATE)
        track.samples[i] = last * gain
    return track


def clicks(seconds, every, freq=1800, length=0.03):
    track = Track(seconds)
    t = 0.0
    while t < seconds:
        track.add(t, tone_wave(freq, length, 0.001, 0.02, (1.0,)))
        t += every
    return track


def melody(seconds, notes, step, rng, beat=None):
    track = Track(seconds)
    t, i = 0.0, 0
    while t < seconds - step:
        track.add(t, tone_wave(notes[i % len(notes)], step * 1.6, 0.02, step, (1.0, 0.2, 0.05)), 0.5)
        t += step
        i += 1
    if beat:
        track.mix(clicks(seconds, beat, 900, 0.05), 0.4)
    return track


def sound(name, rng):
    loop = 8.0
    if name == "birds_positive":
        return birds(loop, rng)
    if name == "birds_negative":
        return birds(loop, rng).mix(noise(loop, rng, 0.6), 0.35)
    if name == "harp_ct":
        track = Track(loop)
        for i, f in enumerate([262, 330, 392, 523, 392, 330] * 3):
            track.add(i * 0.45, pluck(f, 1.5, rng), 0.6)
        return track
    if name == "sea_ct":
        return noise(loop, rng, 0.93, 0.15)
    if name.startswith("clock_music"):
        scale = {"01": [262, 294, 330, 392], "02": [220, 262, 330, 294], "03": [196, 247, 294, 247]}[name[11:13]]
        return melody(loop, scale, 0.5, rng, None if "nobeat" in name else 1.0)
    if name == "ticking_clock":
        return clicks(loop, 1.0, 2000).add(0.5, clicks(loop - 0.5, 1.0, 1400).samples, 0.7)
    if name == "birds_sample_positive_and_negative":
        track = birds(6.0, rng)
        return track.add(3.0, noise(3.0, rng, 0.6).samples, 0.35)
    if name == "birds_sample_birds":
        return birds(6.0, rng).mix(noise(6.0, rng, 0.8), 0.1)
    if name == "sample_harpAndCrowd":
        track = Track(6.0)
        for i, f in enumerate([262, 330, 392, 523] * 3):
            track.add(i * 0.45, pluck(f, 1.2, rng), 0.6)
        return track.mix(noise(6.0, rng, 0.97, 0.7), 0.4)
    if name == "sample_seaAndPort":
        return noise(6.0, rng, 0.93, 0.15).add(2.0, tone_wave(110, 1.5, 0.2, 0.5, (1.0, 0.5, 0.2)), 0.4)
    if name == "signal":
        return Track(0.9).add(0, tone_wave(880, 0.5)).add(0.25, tone_wave(1320, 0.6), 0.8)
    if name == "metronome":
        return clicks(loop, 1.0, 1500, 0.04)
    if name == "slight_fatigue":
        return Track(1.4).add(0, tone_wave(660, 0.6)).add(0.5, tone_wave(523, 0.8))
    if name == "hard_fatigue":
        track = Track(2.2)
        for i, f in enumerate([440, 370, 311]):
            track.add(i * 0.55, tone_wave(f, 0.7, 0.005, 0.3, (1.0, 0.5, 0.3)))
        return track
    raise KeyError(name)


# ---------------------------------------------------------------------------------------

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def program_icon_svg():
    """The program's icon: the headband over a signal trace on a rounded dark square,
    with strokes thick enough to read at 16 x 16."""
    band = ('<path d="M52 176 C52 96 84 60 128 60 C172 60 204 96 204 176" stroke="#FFFFFF" '
            'stroke-width="18" stroke-linecap="round" fill="none"/>'
            + "".join(f'<circle cx="{x}" cy="{y}" r="13" fill="#FFFFFF"/>'
                      for x, y in [(72, 104), (128, 60), (184, 104)]))
    trace = ('<path d="M40 196 H84 L100 160 L120 222 L140 150 L156 196 H216" stroke="#3DD9B3" '
             'stroke-width="14" stroke-linecap="round" stroke-linejoin="round" fill="none"/>')
    return svg(256, 256, '<rect width="256" height="256" rx="56" fill="#111317"/>' + band + trace)


def program_icon(root, work, lines):
    """Writes the icon's drawing and adds its sizes to the renderer's list."""
    folder = os.path.join(root, "assets", "icon")
    source = os.path.join(folder, "lumaro_bci.svg")
    write(source, program_icon_svg())
    for n in ICON_SIZES:
        lines.append(f"{source}\t{os.path.join(folder, f'lumaro_bci_{n}.png')}\t{n}\t{n}")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    root, work = sys.argv[1], sys.argv[2]
    assets = os.path.join(root, "assets")
    missing = set(VECTOR) - set(ICONS)
    if missing:
        raise SystemExit(f"no drawing for icons: {sorted(missing)}")
    for name in VECTOR:
        write(os.path.join(assets, "svg", name + ".svg"), icon_svg(name))

    # Pictures: SVG sources in the work folder and a list for the renderer.
    lines = []
    for name in RASTER:
        text, width, height = picture(name)
        source = os.path.join(work, "image", name + ".svg")
        write(source, text)
        lines.append(f"{source}\t{os.path.join(assets, 'image', name + '.png')}\t{width}\t{height}")
    tray = os.path.join(work, "tray.svg")
    write(tray, svg(64, 64, '<rect width="64" height="64" rx="14" fill="#000000"/>'
                    + motif("band", 32, 34, 56)))
    lines.append(f"{tray}\t{os.path.join(work, 'tray.png')}\t32\t32")
    program_icon(root, work, lines)
    write(os.path.join(work, "render.txt"), "\n".join(lines) + "\n")

    # Sounds: WAV files for the encoder, seeded so that every run gives the same sound.
    os.makedirs(os.path.join(work, "audio"), exist_ok=True)
    for name in AUDIO:
        rng = random.Random(name)
        sound(name, rng).write(os.path.join(work, "audio", name + ".wav"))


def write_ico(png_path, ico_path):
    """An .ico file holding one 32 x 32 PNG image."""
    data = open(png_path, "rb").read()
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(data), 6 + 16)
    with open(ico_path, "wb") as out:
        out.write(header + entry + data)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--ico":
        write_ico(sys.argv[2], sys.argv[3])
    else:
        main()
