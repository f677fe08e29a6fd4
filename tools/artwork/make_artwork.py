#!/usr/bin/python3
"""Draws the editor's artwork and writes it to resources/.

    background.png      1000 x 400 RGB: name plate, sections, captions, value displays
    knob_filmstrip.png  64 x 4160 RGBA: 65 frames of 64 x 64, top frame = lowest value
    switch_on.png       64 x 26 RGBA: LFO mode switch showing "on" (triangle)
    switch_off.png      64 x 26 RGBA: LFO mode switch showing "off" (sine)

The build embeds the PNGs; it never runs this script. Rerun it after changing the look:

    apt-get install python3-cairo python3-pil python3-numpy fonts-dejavu-core
    /usr/bin/python3 tools/artwork/make_artwork.py

Everything is drawn at SS times the final size and box-filtered down in premultiplied
alpha, which gives smooth edges without relying on any one renderer's anti-aliasing.
The control positions below must match the editor's element table.
"""

import math
import os
import sys

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RESOURCES = os.path.join(ROOT, "resources")
FONT_BOLD = os.path.join(RESOURCES, "DejaVuSans-Bold.ttf")
FONT_BOOK = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

SS = 4  # supersampling factor

WIDTH, HEIGHT = 1000, 400
KNOB_SIZE = 64
KNOB_FRAMES = 65
SWITCH_W, SWITCH_H = 64, 26

# Element rectangles of the editor, window coordinates (x0, y0, x1, y1), max exclusive.
KNOBS = {
    "rate_l": (142, 135, 206, 199),
    "depth_l": (293, 135, 357, 199),
    "offset_l": (457, 135, 521, 199),
    "rate_r": (142, 276, 206, 340),
    "depth_r": (293, 276, 357, 340),
    "offset_r": (457, 276, 521, 340),
    "mix": (757, 135, 821, 199),
    "feedback": (757, 276, 821, 340),
    "gain": (882, 201, 946, 265),
}
SWITCHES = {
    "mode_l": (608, 159, 672, 185),
    "mode_r": (608, 301, 672, 327),
}
LABELS = {
    "rate_l": (137, 108, 214, 129),
    "depth_l": (288, 109, 365, 129),
    "offset_l": (452, 109, 529, 129),
    "rate_r": (137, 250, 214, 270),
    "depth_r": (288, 250, 365, 270),
    "offset_r": (452, 250, 529, 270),
    "mix": (752, 109, 829, 129),
    "feedback": (752, 250, 829, 270),
    "gain": (877, 175, 954, 195),
}
CAPTIONS = {
    "rate_l": "Rate",
    "depth_l": "Depth",
    "offset_l": "Offset",
    "rate_r": "Rate",
    "depth_r": "Depth",
    "offset_r": "Offset",
    "mix": "Mix",
    "feedback": "Feedback",
    "gain": "Gain",
    "mode_l": "LFO Mode",
    "mode_r": "LFO Mode",
}

# Sections (cards), window coordinates.
CARD_LEFT = (14, 90, 718, 229)
CARD_RIGHT = (14, 237, 718, 376)
CARD_GLOBAL = (728, 90, 986, 376)
HEADER_BOTTOM = 76

# Palette (0..1 floats).
def rgb(hexstr, a=1.0):
    v = int(hexstr.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, a)

BG = rgb("#121417")
BG_LOW = rgb("#0d0f11")
HEADER_TOP = rgb("#272b32")
HEADER_BOT = rgb("#1a1d22")
CARD_TOP = rgb("#23272e")
CARD_BOT = rgb("#1b1e23")
DISPLAY_TOP = rgb("#07090b")
DISPLAY_BOT = rgb("#0e1114")
ACCENT = rgb("#35c6d8")
ACCENT_DEEP = rgb("#1a7f8f")
TEXT_BRIGHT = rgb("#eef1f4")
TEXT_CAPTION = rgb("#b4bcc6")
TEXT_MUTED = rgb("#7c8692")

# Knob geometry inside its 64 x 64 frame; the centre is where the editor hit-tests it.
KC = 31.5
RING_R = 28.0
RING_W = 3.4
BODY_R = 21.0
ARC_START = math.radians(135.0)  # cairo angles: 0 = +x, clockwise on screen
ARC_SWEEP = math.radians(270.0)


# ---------------------------------------------------------------------------------------
# Drawing surface: cairo at SS x, user space in final pixels.

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w * SS, h * SS)
        self.ctx = cairo.Context(self.surface)
        self.ctx.scale(SS, SS)

    def to_image(self, mode):
        """Box-filters down to the final size; mode "RGB" or "RGBA"."""
        self.surface.flush()
        stride = self.surface.get_stride()
        buf = np.ndarray((self.h * SS, stride // 4, 4), np.uint8, self.surface.get_data())
        bgra = buf[:, : self.w * SS, :].astype(np.float64)
        small = bgra.reshape(self.h, SS, self.w, SS, 4).mean(axis=(1, 3))
        a = small[:, :, 3]
        out = np.zeros((self.h, self.w, 4), np.float64)
        safe = np.where(a > 0, a, 1.0)
        for dst, src in ((0, 2), (1, 1), (2, 0)):
            out[:, :, dst] = np.where(a > 0, small[:, :, src] * 255.0 / safe, 0.0)
        out[:, :, 3] = a
        out = np.clip(np.rint(out), 0, 255).astype(np.uint8)
        img = Image.fromarray(out, "RGBA")
        return img.convert("RGB") if mode == "RGB" else img


_fonts = {}


def font(size, path=FONT_BOLD):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size)
    return _fonts[key]


def text_mask(text, size, spacing=0.0, path=FONT_BOLD):
    """Coverage of `text` at SS x: (mask, width, ascent) in device pixels."""
    f = font(round(size * SS), path)
    ascent, descent = f.getmetrics()
    adv = [f.getlength(ch) for ch in text]
    width = sum(adv) + spacing * SS * (len(text) - 1)
    pad = 2 * SS
    img = Image.new("L", (int(math.ceil(width)) + 2 * pad, ascent + descent + 2 * pad), 0)
    d = ImageDraw.Draw(img)
    x = float(pad)
    for ch, a in zip(text, adv):
        d.text((x, pad + ascent), ch, fill=255, font=f, anchor="ls")
        x += a + spacing * SS
    return img, width, ascent, pad


def draw_text(cv, text, x, y, size, color, align="left", spacing=0.0, path=FONT_BOLD,
              shadow=None):
    """Draws `text` with its baseline at y; x is the left, centre or right per `align`.
    shadow: (dy, rgba) for a hard one-pixel drop shadow (embossed look)."""
    mask, width, ascent, pad = text_mask(text, size, spacing, path)
    px = x * SS - {"left": 0, "center": width / 2, "right": width}[align] - pad
    py = y * SS - ascent - pad
    # Snap to whole device pixels so the box filter keeps stems crisp.
    px, py = round(px), round(py)
    w, h = mask.size
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_A8, w)
    data = bytearray(stride * h)
    arr = np.frombuffer(data, np.uint8).reshape(h, stride)
    arr[:, :w] = np.asarray(mask)
    surf = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_A8, w, h, stride)
    ctx = cv.ctx
    ctx.save()
    ctx.identity_matrix()
    if shadow:
        dy, scol = shadow
        ctx.set_source_rgba(*scol)
        ctx.mask_surface(surf, px, py + dy * SS)
    ctx.set_source_rgba(*color)
    ctx.mask_surface(surf, px, py)
    ctx.restore()
    return width / SS


def rounded_rect(ctx, x0, y0, x1, y1, r):
    ctx.new_sub_path()
    ctx.arc(x1 - r, y0 + r, r, -math.pi / 2, 0)
    ctx.arc(x1 - r, y1 - r, r, 0, math.pi / 2)
    ctx.arc(x0 + r, y1 - r, r, math.pi / 2, math.pi)
    ctx.arc(x0 + r, y0 + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def vgradient(y0, y1, *stops):
    g = cairo.LinearGradient(0, y0, 0, y1)
    n = len(stops)
    for i, c in enumerate(stops):
        g.add_color_stop_rgba(i / (n - 1), *c)
    return g


def soft_shadow(cv, path_fn, blur, dx, dy, color):
    """Blurred silhouette of path_fn's path, offset by (dx, dy), painted under what follows."""
    layer = cairo.ImageSurface(cairo.FORMAT_A8, cv.w * SS, cv.h * SS)
    lc = cairo.Context(layer)
    lc.scale(SS, SS)
    lc.translate(dx, dy)
    path_fn(lc)
    lc.set_source_rgba(0, 0, 0, 1)
    lc.fill()
    layer.flush()
    stride = layer.get_stride()
    arr = np.ndarray((cv.h * SS, stride), np.uint8, layer.get_data())
    img = Image.fromarray(arr[:, : cv.w * SS].copy(), "L")
    img = img.filter(ImageFilter.GaussianBlur(blur * SS))
    arr[:, : cv.w * SS] = np.asarray(img)
    layer.mark_dirty()
    ctx = cv.ctx
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_rgba(*color)
    ctx.mask_surface(layer, 0, 0)
    ctx.restore()


# ---------------------------------------------------------------------------------------
# Background

def draw_noise(cv, amount):
    """A faint, fixed grain so large dark areas do not band; deterministic."""
    rng = np.random.default_rng(7)
    h, w = cv.h * SS, cv.w * SS
    stride = cv.surface.get_stride()
    cv.surface.flush()
    buf = np.ndarray((h, stride // 4, 4), np.uint8, cv.surface.get_data())
    n = rng.normal(0.0, amount, (h // SS, w // SS))
    n = np.repeat(np.repeat(n, SS, axis=0), SS, axis=1)
    for c in range(3):
        ch = buf[:, : w, c].astype(np.float64) + n
        buf[:, : w, c] = np.clip(np.rint(ch), 0, 255).astype(np.uint8)
    cv.surface.mark_dirty()


def draw_logo_mark(ctx, cx, cy, r):
    # Ring with a modulated wave through it: the product's mark.
    ctx.save()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source(vgradient(cy - r, cy + r, ACCENT, ACCENT_DEEP))
    ctx.set_line_width(2.2)
    ctx.stroke()
    ctx.arc(cx, cy, r - 1.1, 0, 2 * math.pi)
    ctx.clip()
    ctx.set_line_width(2.0)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for k, (alpha, phase) in enumerate(((1.0, 0.0), (0.45, 0.9))):
        steps = 60
        for i in range(steps + 1):
            t = i / steps
            x = cx - r * 0.72 + 1.44 * r * t
            amp = r * 0.42 * (1.0 - 0.5 * t)
            y = cy + amp * math.sin(2 * math.pi * 1.5 * t + phase)
            if i == 0:
                ctx.move_to(x, y)
            else:
                ctx.line_to(x, y)
        ctx.set_source_rgba(*TEXT_BRIGHT[:3], alpha)
        ctx.stroke()
    ctx.restore()


def draw_header(cv):
    ctx = cv.ctx
    ctx.rectangle(0, 0, WIDTH, HEADER_BOTTOM)
    ctx.set_source(vgradient(0, HEADER_BOTTOM, HEADER_TOP, HEADER_BOT))
    ctx.fill()
    # Light catching the top edge, a dark seam and an accent hairline at the bottom.
    ctx.rectangle(0, 0, WIDTH, 1)
    ctx.set_source_rgba(1, 1, 1, 0.07)
    ctx.fill()
    ctx.rectangle(0, HEADER_BOTTOM, WIDTH, 1)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.fill()
    g = cairo.LinearGradient(0, 0, WIDTH, 0)
    g.add_color_stop_rgba(0.0, *ACCENT[:3], 0.0)
    g.add_color_stop_rgba(0.18, *ACCENT[:3], 0.75)
    g.add_color_stop_rgba(0.6, *ACCENT[:3], 0.25)
    g.add_color_stop_rgba(1.0, *ACCENT[:3], 0.0)
    ctx.rectangle(0, HEADER_BOTTOM - 1, WIDTH, 1)
    ctx.set_source(g)
    ctx.fill()

    draw_logo_mark(ctx, 40, 38, 16)
    w = draw_text(cv, "Quenlith", 66, 48, 30, TEXT_BRIGHT, spacing=0.6,
                  shadow=(1.5, (0, 0, 0, 0.55)))
    sx = 66 + w + 16
    ctx.rectangle(sx, 27, 1, 24)
    ctx.set_source_rgba(1, 1, 1, 0.14)
    ctx.fill()
    draw_text(cv, "STEREO MODULATED DELAY", sx + 14, 43, 10, ACCENT, spacing=2.2)

    # Maker's plate on the right.
    draw_text(cv, "Orvanta", WIDTH - 28, 45, 17, TEXT_CAPTION, align="right", spacing=2.0,
              shadow=(1.0, (0, 0, 0, 0.6)))


def card_path(box, r=9):
    x0, y0, x1, y1 = box
    return lambda c: rounded_rect(c, x0, y0, x1, y1, r)


def draw_card(cv, box):
    ctx = cv.ctx
    x0, y0, x1, y1 = box
    soft_shadow(cv, card_path(box), 5, 0, 3, (0, 0, 0, 0.55))
    card_path(box)(ctx)
    ctx.set_source(vgradient(y0, y1, CARD_TOP, CARD_BOT))
    ctx.fill()
    # Bevel: light top edge fading out, dark bottom edge.
    rounded_rect(ctx, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 8.5)
    ctx.set_line_width(1.0)
    ctx.set_source(vgradient(y0, y1, (1, 1, 1, 0.13), (1, 1, 1, 0.03), (0, 0, 0, 0.35)))
    ctx.stroke()


def draw_display(cv, box):
    """Dark inset window the editor prints a value into."""
    ctx = cv.ctx
    x0, y0, x1, y1 = box
    r = 4
    # Highlight below the recess and a shade above it make it read as sunk into the panel.
    rounded_rect(ctx, x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 1.0, r + 0.5)
    ctx.set_source(vgradient(y0, y1 + 1, (0, 0, 0, 0.45), (1, 1, 1, 0.10)))
    ctx.fill()
    rounded_rect(ctx, x0, y0, x1, y1, r)
    ctx.set_source(vgradient(y0, y1, DISPLAY_TOP, DISPLAY_BOT))
    ctx.fill()
    # Inner shadow along the top edge.
    ctx.save()
    rounded_rect(ctx, x0, y0, x1, y1, r)
    ctx.clip()
    ctx.rectangle(x0, y0, x1 - x0, 3)
    ctx.set_source(vgradient(y0, y0 + 3, (0, 0, 0, 0.6), (0, 0, 0, 0)))
    ctx.fill()
    ctx.restore()


def draw_knob_seat(cv, box):
    """Faint well and scale marks around a knob's place; the filmstrip covers the middle."""
    ctx = cv.ctx
    x0, y0 = box[0], box[1]
    cx, cy = x0 + KC + 0.5, y0 + KC + 0.5
    ctx.arc(cx, cy, RING_R + 4.2, 0, 2 * math.pi)
    ctx.set_source(vgradient(cy - RING_R - 4, cy + RING_R + 4, (0, 0, 0, 0.22), (1, 1, 1, 0.035)))
    ctx.fill()
    # Min and max ticks at the ends of the value ring.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(*TEXT_MUTED[:3], 1.0)
    for ang in (ARC_START, ARC_START + ARC_SWEEP):
        ctx.move_to(cx + math.cos(ang) * (RING_R + 5.2), cy + math.sin(ang) * (RING_R + 5.2))
        ctx.line_to(cx + math.cos(ang) * (RING_R + 8.0), cy + math.sin(ang) * (RING_R + 8.0))
        ctx.stroke()


def sine_icon(ctx, cx, cy, w, h, steps=40):
    for i in range(steps + 1):
        t = i / steps
        x = cx - w / 2 + w * t
        y = cy - h / 2 * math.sin(2 * math.pi * t)
        (ctx.move_to if i == 0 else ctx.line_to)(x, y)


def triangle_icon(ctx, cx, cy, w, h):
    pts = [(0.0, 0.0), (0.25, -1.0), (0.75, 1.0), (1.0, 0.0)]
    for i, (t, v) in enumerate(pts):
        (ctx.move_to if i == 0 else ctx.line_to)(cx - w / 2 + w * t, cy + v * h / 2)


def draw_mode_marks(cv, box):
    """Sine left of the switch (off), triangle right of it (on)."""
    ctx = cv.ctx
    x0, y0, x1, y1 = box
    cy = (y0 + y1) / 2
    ctx.save()
    ctx.set_line_width(1.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_source_rgba(*TEXT_CAPTION[:3], 0.9)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    sine_icon(ctx, x0 - 16, cy, 18, 12)
    ctx.stroke()
    ctx.set_line_join(cairo.LINE_JOIN_MITER)
    triangle_icon(ctx, x1 + 16, cy, 18, 12)
    ctx.stroke()
    ctx.restore()


def draw_channel_badge(cv, card, letter, name):
    ctx = cv.ctx
    x0, y0, x1, y1 = card
    cx = x0 + 58
    row_knob_cy = 167 if letter == "L" else 308
    cy = row_knob_cy - 8
    soft_shadow(cv, lambda c: (c.new_sub_path(), c.arc(cx, cy, 20, 0, 2 * math.pi)), 2.5, 0, 2,
                (0, 0, 0, 0.6))
    ctx.arc(cx, cy, 20, 0, 2 * math.pi)
    ctx.set_source(vgradient(cy - 20, cy + 20, rgb("#2e333b"), rgb("#1c1f24")))
    ctx.fill()
    ctx.arc(cx, cy, 19.3, 0, 2 * math.pi)
    ctx.set_line_width(1.4)
    ctx.set_source(vgradient(cy - 20, cy + 20, ACCENT, ACCENT_DEEP))
    ctx.stroke()
    draw_text(cv, letter, cx, cy + 7.5, 21, TEXT_BRIGHT, align="center",
              shadow=(1.0, (0, 0, 0, 0.6)))
    draw_text(cv, name, cx, row_knob_cy + 32 + 14, 10, TEXT_MUTED, align="center", spacing=2.0)
    # Divider between the channel's name and its controls.
    ctx.rectangle(x0 + 112, y0 + 16, 1, (y1 - y0) - 32)
    ctx.set_source(vgradient(y0 + 16, y1 - 16, (1, 1, 1, 0), (1, 1, 1, 0.08), (1, 1, 1, 0)))
    ctx.fill()


def display_box(label):
    """The inset a value label prints into: the label's area, with the one-pixel-shorter
    labels of the top row grown upward so that the row's displays line up."""
    x0, y0, x1, y1 = label
    return (x0, y1 - 21, x1, y1)


def caption_baseline(box):
    """Captions sit under their control, centred on it."""
    return box[3] + 14


def make_background():
    cv = Canvas(WIDTH, HEIGHT)
    ctx = cv.ctx
    ctx.rectangle(0, 0, WIDTH, HEIGHT)
    ctx.set_source(vgradient(0, HEIGHT, BG, BG_LOW))
    ctx.fill()
    draw_header(cv)

    for card in (CARD_LEFT, CARD_RIGHT, CARD_GLOBAL):
        draw_card(cv, card)
    draw_channel_badge(cv, CARD_LEFT, "L", "LEFT")
    draw_channel_badge(cv, CARD_RIGHT, "R", "RIGHT")
    gx0, gy0, gx1, gy1 = CARD_GLOBAL
    draw_text(cv, "GLOBAL", gx1 - 16, gy0 + 24, 10, TEXT_MUTED, align="right", spacing=2.0)
    ctx.rectangle(gx1 - 16 - 56, gy0 + 30, 56, 1.2)
    ctx.set_source_rgba(*ACCENT[:3], 0.7)
    ctx.fill()
    ctx.rectangle(852, gy0 + 40, 1, (gy1 - gy0) - 80)
    ctx.set_source(vgradient(gy0 + 40, gy1 - 40, (1, 1, 1, 0), (1, 1, 1, 0.07), (1, 1, 1, 0)))
    ctx.fill()

    for key, box in LABELS.items():
        draw_display(cv, display_box(box))
    for key, box in KNOBS.items():
        draw_knob_seat(cv, box)
        cx = (box[0] + box[2]) / 2
        draw_text(cv, CAPTIONS[key], cx, caption_baseline(box), 11.5, TEXT_CAPTION,
                  align="center", spacing=0.4)
    for key, box in SWITCHES.items():
        draw_mode_marks(cv, box)
        cx = (box[0] + box[2]) / 2
        knob_row = KNOBS["offset_l" if key == "mode_l" else "offset_r"]
        draw_text(cv, CAPTIONS[key], cx, caption_baseline(knob_row), 11.5, TEXT_CAPTION,
                  align="center", spacing=0.4)

    draw_noise(cv, 0)
    return cv.to_image("RGB")


# ---------------------------------------------------------------------------------------
# Knob filmstrip

def draw_knob(value):
    cv = Canvas(KNOB_SIZE, KNOB_SIZE)
    ctx = cv.ctx
    c = KC + 0.5  # pixel centre of the 64 x 64 frame in cairo's edge coordinates
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)

    # Value ring: dark track, accent arc with a soft glow.
    ctx.arc(c, c, RING_R, ARC_START, ARC_START + ARC_SWEEP)
    ctx.set_line_width(RING_W)
    ctx.set_source(vgradient(c - RING_R, c + RING_R, rgb("#0b0d10"), rgb("#15181c")))
    ctx.stroke()
    end = ARC_START + ARC_SWEEP * value
    if value > 0:
        ctx.arc(c, c, RING_R, ARC_START, end)
        ctx.set_line_width(RING_W + 2.6)
        ctx.set_source_rgba(*ACCENT[:3], 0.18)
        ctx.stroke()
        ctx.arc(c, c, RING_R, ARC_START, end)
        ctx.set_line_width(RING_W - 0.4)
        ctx.set_source_rgba(*ACCENT)
        ctx.stroke()

    # Body: drop shadow, lit-from-above bevel, slightly dished cap.
    soft_shadow(cv, lambda k: (k.new_sub_path(), k.arc(c, c + 0.0, BODY_R, 0, 2 * math.pi)),
                2.4, 0, 2.2, (0, 0, 0, 0.75))
    ctx.arc(c, c, BODY_R, 0, 2 * math.pi)
    ctx.set_source(vgradient(c - BODY_R, c + BODY_R, rgb("#6a717c"), rgb("#3a3f47"), rgb("#1e2126")))
    ctx.fill()
    cap = BODY_R - 2.6
    ctx.arc(c, c, cap, 0, 2 * math.pi)
    ctx.set_source(vgradient(c - cap, c + cap, rgb("#2b2f35"), rgb("#3d424a")))
    ctx.fill()
    rg = cairo.RadialGradient(c - 4, c - 7, 1, c, c, cap)
    rg.add_color_stop_rgba(0, 1, 1, 1, 0.10)
    rg.add_color_stop_rgba(1, 1, 1, 1, 0.0)
    ctx.arc(c, c, cap, 0, 2 * math.pi)
    ctx.set_source(rg)
    ctx.fill()
    ctx.arc(c, c, BODY_R - 0.5, 0, 2 * math.pi)
    ctx.set_line_width(1.0)
    ctx.set_source(vgradient(c - BODY_R, c + BODY_R, (1, 1, 1, 0.35), (1, 1, 1, 0.0), (0, 0, 0, 0.4)))
    ctx.stroke()

    # Pointer, from near the centre to the rim, with a dark halo so it reads on any shade.
    dx, dy = math.cos(end), math.sin(end)
    r0, r1 = 6.5, BODY_R - 3.2
    for width, col in ((4.2, (0, 0, 0, 0.45)), (2.4, TEXT_BRIGHT)):
        ctx.move_to(c + dx * r0, c + dy * r0)
        ctx.line_to(c + dx * r1, c + dy * r1)
        ctx.set_line_width(width)
        ctx.set_source_rgba(*col)
        ctx.stroke()
    return cv.to_image("RGBA")


def make_filmstrip():
    strip = Image.new("RGBA", (KNOB_SIZE, KNOB_SIZE * KNOB_FRAMES))
    for i in range(KNOB_FRAMES):
        strip.paste(draw_knob(i / (KNOB_FRAMES - 1)), (0, i * KNOB_SIZE))
    return strip


# ---------------------------------------------------------------------------------------
# Switch

def draw_switch(on):
    cv = Canvas(SWITCH_W, SWITCH_H)
    ctx = cv.ctx
    x0, y0, x1, y1 = 3.0, 3.5, 61.0, 22.5
    r = (y1 - y0) / 2
    track = lambda k: rounded_rect(k, x0, y0, x1, y1, r)

    # Recess rim, then the track.
    rounded_rect(ctx, x0 - 1, y0 - 1, x1 + 1, y1 + 1.5, r + 1)
    ctx.set_source(vgradient(y0 - 1, y1 + 1.5, (0, 0, 0, 0.55), (1, 1, 1, 0.10)))
    ctx.fill()
    track(ctx)
    if on:
        ctx.set_source(vgradient(y0, y1, ACCENT_DEEP, ACCENT))
    else:
        ctx.set_source(vgradient(y0, y1, rgb("#07090b"), rgb("#15181c")))
    ctx.fill()
    ctx.save()
    track(ctx)
    ctx.clip()
    ctx.rectangle(x0, y0, x1 - x0, 3)
    ctx.set_source(vgradient(y0, y0 + 3, (0, 0, 0, 0.45), (0, 0, 0, 0)))
    ctx.fill()
    ctx.restore()

    # The active waveform, in the free half of the track.
    tcx = r + 2.0
    thumb_x = x1 - tcx + 1.5 if on else x0 + tcx - 1.5
    icon_cx = (x0 + thumb_x - r) / 2 + 2 if on else (thumb_x + r + x1) / 2 - 2
    ctx.save()
    ctx.set_line_width(1.7)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    if on:
        ctx.set_line_join(cairo.LINE_JOIN_MITER)
        triangle_icon(ctx, icon_cx, (y0 + y1) / 2, 20, 10)
        ctx.set_source_rgba(0.02, 0.10, 0.12, 0.9)
    else:
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        sine_icon(ctx, icon_cx, (y0 + y1) / 2, 20, 10)
        ctx.set_source_rgba(*TEXT_MUTED[:3], 1.0)
    ctx.stroke()
    ctx.restore()

    # Thumb.
    tr = r - 1.6
    ty = (y0 + y1) / 2
    soft_shadow(cv, lambda k: (k.new_sub_path(), k.arc(thumb_x, ty, tr, 0, 2 * math.pi)), 1.2, 0,
                1.2, (0, 0, 0, 0.7))
    ctx.arc(thumb_x, ty, tr, 0, 2 * math.pi)
    ctx.set_source(vgradient(ty - tr, ty + tr, rgb("#f4f6f8"), rgb("#aab1ba")))
    ctx.fill()
    ctx.arc(thumb_x, ty, tr - 0.4, 0, 2 * math.pi)
    ctx.set_line_width(0.8)
    ctx.set_source(vgradient(ty - tr, ty + tr, (1, 1, 1, 0.8), (0, 0, 0, 0.3)))
    ctx.stroke()
    return cv.to_image("RGBA")


# ---------------------------------------------------------------------------------------

def save(img, name):
    path = os.path.join(RESOURCES, name)
    img.save(path, "PNG", compress_level=9)
    print("wrote %s (%dx%d %s, %d bytes)" % (path, img.width, img.height, img.mode,
                                              os.path.getsize(path)))


def main():
    only = set(sys.argv[1:])
    want = lambda n: not only or n in only
    if want("background"):
        save(make_background(), "background.png")
    if want("knob"):
        save(make_filmstrip(), "knob_filmstrip.png")
    if want("switch"):
        save(draw_switch(True), "switch_on.png")
        save(draw_switch(False), "switch_off.png")


if __name__ == "__main__":
    main()
