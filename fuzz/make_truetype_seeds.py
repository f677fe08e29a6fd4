#!/usr/bin/python3
"""Writes small seed fonts for the TrueType fuzz target into fuzz/corpus/truetype:
subsets of the editor's font and of DejaVu Serif (simple and compound glyphs, kern table),
and crafted fonts with each cmap format the reader knows, both loca forms and nested
compound glyphs. Needs python3-fonttools (Debian). Run from anywhere."""
import io
import os
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import _c_m_a_p, _k_e_r_n
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "truetype")
KEEP = ["cmap", "head", "hhea", "hmtx", "maxp", "loca", "glyf", "kern"]


def save(font, name):
    buffer = io.BytesIO()
    font.save(buffer)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(buffer.getvalue())


def subset_font(path, text, name):
    options = subset.Options()
    options.drop_tables = []
    options.notdef_outline = True
    options.hinting = False
    options.legacy_kern = True
    font = TTFont(path)
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    for tag in list(font.keys()):
        if tag not in KEEP and tag != "GlyphOrder":
            del font[tag]
    save(font, name)


def box_glyph(x0, y0, x1, y1, curve=False):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    if curve:
        pen.qCurveTo(((x0 + x1) // 2, y1 + 200), (x1, y0))
    else:
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
        pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def compound(parts):
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for name, dx, dy, scale in parts:
        c = GlyphComponent()
        c.glyphName = name
        c.x, c.y = dx, dy
        c.flags = 0
        if scale is not None:
            c.transform = [[scale, 0], [0, scale]]
        g.components.append(c)
    return g


def crafted(name, cmap_format, long_loca):
    order = [".notdef", "A", "B", "C", "D"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    glyphs = {
        ".notdef": box_glyph(50, 0, 450, 700),
        "A": box_glyph(0, 0, 600, 700, curve=True),
        "B": box_glyph(100, -200, 300, 500),
        "C": compound([("A", 0, 0, None), ("B", 300, 100, 0.5)]),
        "D": compound([("C", 50, -50, None)]),
    }
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600 + 10 * i, 0) for i, n in enumerate(order)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupMaxp()
    fb.setupHead(unitsPerEm=1000)
    font = fb.font
    font["head"].indexToLocFormat = 1 if long_loca else 0
    mapping = {0x41: "A", 0x42: "B", 0x43: "C", 0x44: "D"}
    if cmap_format in (12, 13):
        mapping[0x1F600] = "C"
    sub = _c_m_a_p.CmapSubtable.newSubtable(cmap_format)
    sub.platformID, sub.platEncID, sub.language = 3, 10 if cmap_format in (12, 13) else 1, 0
    sub.cmap = mapping
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = [sub]
    font["cmap"] = cmap
    kern = newTable("kern")
    kern.version = 0
    table = _k_e_r_n.KernTable_format_0()
    table.version, table.coverage, table.format = 0, 1, 0
    table.kernTable = {("A", "B"): -50, ("B", "A"): 30, ("C", "D"): -7}
    kern.kernTables = [table]
    font["kern"] = kern
    for tag in list(font.keys()):
        if tag not in KEEP and tag != "GlyphOrder":
            del font[tag]
    save(font, name)


def main():
    os.makedirs(OUT, exist_ok=True)
    subset_font(os.path.join(ROOT, "resources", "DejaVuSans-Bold.ttf"), "AVTo?g%\u00e9\u00c5", "sans-bold-subset.ttf")
    subset_font("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "Wa&\u00fc\u00e7@", "serif-subset.ttf")
    for fmt in (0, 4, 6, 12, 13):
        crafted("crafted-cmap%d.ttf" % fmt, fmt, long_loca=False)
    crafted("crafted-long-loca.ttf", 4, long_loca=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
