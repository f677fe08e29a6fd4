#!/usr/bin/python3
"""Composes the editor as it will look: background, knob frames for sample values, both
switch states and value texts where the editor prints them (DejaVu Sans Bold, pixel
height 12, letter spacing 0.5, colour 226/226/226, centred on the label's ink box).

    /usr/bin/python3 tools/artwork/preview.py [OUT.png] [--zoom N]

Reads the PNGs in resources/, so run make_artwork.py first. Writes build/artwork_preview.png
unless told otherwise.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_artwork as art  # noqa: E402

# A sample state: (normalized value, text the editor would print) per knob.
SAMPLE = {
    "rate_l": (0.0, "0.18 Hz"),
    "depth_l": (0.5, "50 %"),
    "offset_l": (1.0, "20.00 ms"),
    "rate_r": (0.6, "3.01 Hz"),
    "depth_r": (1.0, "100 %"),
    "offset_r": (0.0, "0.00 ms"),
    "mix": (0.35, "35 %"),
    "feedback": (0.72, "72 %"),
    "gain": (0.0, "-12.00 dB"),
}
SWITCH_STATE = {"mode_l": False, "mode_r": True}


def value_text(canvas, box, text):
    # The font's pixel height is ascent - descent; DejaVu's em is 2048 of its 2384 units.
    ss = 4
    f = ImageFont.truetype(art.FONT_BOLD, round(12 * 2048 / 2384 * ss))
    adv = [f.getlength(ch) for ch in text]
    width = int(sum(adv) + 0.5 * ss * (len(text) - 1)) + 8 * ss
    layer = Image.new("L", (width, 24 * ss), 0)
    d = ImageDraw.Draw(layer)
    x = 4.0 * ss
    for ch, a in zip(text, adv):
        d.text((x, 18 * ss), ch, fill=255, font=f, anchor="ls")
        x += a + 0.5 * ss
    layer = layer.crop(layer.getbbox())
    small = layer.resize((max(1, round(layer.width / ss)), max(1, round(layer.height / ss))),
                         Image.BOX)
    cx = (box[0] + box[2]) / 2
    cy = (box[1] + box[3]) / 2
    x0 = int(cx - small.width / 2)
    y0 = int(cy - small.height / 2)
    canvas.paste(Image.new("RGBA", small.size, (226, 226, 226, 255)), (x0, y0), small)


def main():
    out = os.path.join(art.ROOT, "build", "artwork_preview.png")
    zoom = 1
    args = sys.argv[1:]
    if "--zoom" in args:
        i = args.index("--zoom")
        zoom = int(args[i + 1])
        del args[i : i + 2]
    if args:
        out = args[0]
    res = art.RESOURCES
    bg = Image.open(os.path.join(res, "background.png")).convert("RGBA")
    strip = Image.open(os.path.join(res, "knob_filmstrip.png")).convert("RGBA")
    on = Image.open(os.path.join(res, "switch_on.png")).convert("RGBA")
    off = Image.open(os.path.join(res, "switch_off.png")).convert("RGBA")
    frames = strip.height // art.KNOB_SIZE

    for key, box in art.KNOBS.items():
        v, text = SAMPLE[key]
        n = max(0, int((frames - 1) * v + 0.5))
        frame = strip.crop((0, n * art.KNOB_SIZE, art.KNOB_SIZE, (n + 1) * art.KNOB_SIZE))
        bg.alpha_composite(frame, (box[0], box[1]))
        value_text(bg, art.LABELS[key], text)
    for key, box in art.SWITCHES.items():
        bg.alpha_composite(on if SWITCH_STATE[key] else off, (box[0], box[1]))

    img = bg.convert("RGB")
    if zoom > 1:
        img = img.resize((img.width * zoom, img.height * zoom), Image.NEAREST)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    img.save(out)
    print("wrote", out)


if __name__ == "__main__":
    main()
