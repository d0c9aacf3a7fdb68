#!/usr/bin/python3
"""Reads a font file with fontTools and prints what the title-font tests compare, as JSON:
the table tags, every name record, the glyph count and the OS/2 weight class."""
import json
import sys

from fontTools.ttLib import TTFont


def report(path):
    font = TTFont(path, lazy=False)
    names = []
    for record in font["name"].names:
        names.append([record.nameID, record.platformID, record.platEncID, record.langID, record.toUnicode()])
    return {
        "tables": sorted(font.keys()),
        "names": names,
        "glyphs": font["maxp"].numGlyphs,
        "glyph_order": len(font.getGlyphOrder()),
        "weight": font["OS/2"].usWeightClass,
    }


if __name__ == "__main__":
    print(json.dumps(report(sys.argv[1])))
