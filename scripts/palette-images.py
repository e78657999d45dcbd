#!/usr/bin/env python3
"""Draws the 24 x 24 palette images of the registered components into src/registry/palette/.

Each image is an indexed-colour PNG named after its class in capitals (TSTACK.png): a tile in the
colour of the component's kind with a short label. Three images have 256 colours (a shaded tile),
the others 16. Run it again after changing a label; the PNGs are committed.
"""
import os
import struct
import zlib

FONT = {  # 3 x 5 pixel capitals
    'A': ["010", "101", "111", "101", "101"], 'B': ["110", "101", "110", "101", "110"],
    'C': ["011", "100", "100", "100", "011"], 'D': ["110", "101", "101", "101", "110"],
    'E': ["111", "100", "110", "100", "111"], 'F': ["111", "100", "110", "100", "100"],
    'I': ["111", "010", "010", "010", "111"], 'K': ["101", "101", "110", "101", "101"],
    'L': ["100", "100", "100", "100", "111"], 'M': ["101", "111", "111", "101", "101"],
    'N': ["101", "111", "111", "111", "101"], 'O': ["010", "101", "101", "101", "010"],
    'P': ["110", "101", "110", "100", "100"], 'Q': ["010", "101", "101", "111", "011"],
    'R': ["110", "101", "110", "101", "101"], 'S': ["011", "100", "010", "001", "110"],
    'T': ["111", "010", "010", "010", "010"], 'U': ["101", "101", "101", "101", "111"],
    'W': ["101", "101", "111", "111", "101"], 'V': ["101", "101", "101", "101", "010"],
}

# class, label, tile colour, colours (16 or 256)
IMAGES = [
    ("TStack", "STK", (0x80, 0x40, 0x00), 16), ("TDateDialog", "DD", (0x00, 0x80, 0x80), 16),
    ("TEditBtn", "EB", (0x00, 0x00, 0x80), 16), ("TFindWindow", "FW", (0x80, 0x00, 0x80), 16),
    ("TRPanel", "RP", (0x80, 0x80, 0x00), 16), ("TQBuilder", "QB", (0x00, 0x80, 0x00), 16),
    ("TThreadQuery", "TQ", (0x00, 0x80, 0x00), 16), ("TDBDateDialog", "DDD", (0x00, 0x80, 0x80), 16),
    ("TDBEditBtn", "DEB", (0x00, 0x00, 0x80), 16), ("TDBStatus", "ST", (0x80, 0x00, 0x00), 16),
    ("TTblStruc", "TS", (0x20, 0x60, 0xC0), 256), ("TDBKeyCombo", "KC", (0xC0, 0x60, 0x20), 256),
    ("TDBLocate", "LOC", (0x00, 0x00, 0x80), 16), ("TDBInc", "INC", (0x00, 0x00, 0x80), 16),
    ("TDBIncDialog", "ID", (0x30, 0x90, 0x50), 256), ("TDBLocateDialog", "LD", (0x00, 0x80, 0x80), 16),
    ("TDBLookupDialog", "LK", (0x00, 0x80, 0x80), 16), ("TDBButton", "BTN", (0x80, 0x80, 0x80), 16),
    ("TDBEditLkDlg", "ELK", (0x00, 0x00, 0x80), 16), ("TDBEditDateDlg", "EDD", (0x00, 0x00, 0x80), 16),
    ("TDMVandra", "DM", (0x80, 0x00, 0x00), 16),
]


def png(path, pixels, palette):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", 24, 24, 8, 3, 0, 0, 0)))
        f.write(chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def draw(label, colour, colours):
    white, black, grey = (255, 255, 255), (0, 0, 0), (192, 192, 192)
    if colours == 16:
        palette = [black, white, grey, colour] + [(i * 16, i * 16, i * 16) for i in range(12)]
        tile = lambda x, y: 3
    else:
        # 253 shades of the tile colour, from dark at the bottom to light at the top.
        shades = [tuple(min(255, int(c * (0.45 + 0.8 * i / 252))) for c in colour) for i in range(253)]
        palette = [black, white, grey] + shades
        tile = lambda x, y: 3 + int(252 * (23 - y) / 23 * (0.7 + 0.3 * (23 - x) / 23))
    px = [[2] * 24 for _ in range(24)]
    for y in range(1, 23):
        for x in range(1, 23):
            px[y][x] = 0 if x in (1, 22) or y in (1, 22) else tile(x, y)
    scale = 2 if len(label) <= 3 else 1
    gap = 1 if len(label) == 3 else scale
    width = len(label) * 3 * scale + (len(label) - 1) * gap
    x0, y0 = (24 - width) // 2, (24 - 5 * scale) // 2
    for n, ch in enumerate(label):
        for r, bits in enumerate(FONT[ch]):
            for c, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            px[y0 + r * scale + dy][x0 + n * (3 * scale + gap) + c * scale + dx] = 1
    return px, palette


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "src", "registry", "palette")
    os.makedirs(out, exist_ok=True)
    for cls, label, colour, colours in IMAGES:
        px, palette = draw(label, colour, colours)
        png(os.path.join(out, cls.upper() + ".png"), px, palette)


if __name__ == "__main__":
    main()
