#!/usr/bin/env python3
"""Writes the TrueType seeds of the font fuzz targets: a small font of our own
(no font file of a package is copied) with a square, a triangle and a glyph
made of both, whose character map is a format 4 table alone, or a format 4
and a format 12 table; and the same font with an embedded bitmap strike at
the seeds' size, of one-bit glyphs or of 8-bit glyphs as large as a strike's
metrics allow, or of a PNG picture (sbix) far larger than a glyph cache page
(and, for the render tests, one font with a strike of each depth and the
picture strikes of 1000 and 16000 pixels a side). Run from the repository root:
    python3 fuzz/effects/make_font_seeds.py
"""
import os
import struct
import zlib


def be16(*v):
    return struct.pack('>' + 'H' * len(v), *[x & 0xFFFF for x in v])


def simple_glyph(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack('>hhhhh', 1, min(xs), min(ys), max(xs), max(ys))
    out += be16(len(points) - 1, 0)  # one contour, no instructions
    out += bytes([0x01] * len(points))  # on-curve points, 16-bit deltas
    px = py = 0
    for x, _ in points:
        out += struct.pack('>h', x - px)
        px = x
    for _, y in points:
        out += struct.pack('>h', y - py)
        py = y
    return out


def composite_glyph():
    out = struct.pack('>hhhhh', -1, 50, 0, 1350, 700)
    out += be16(0x0001 | 0x0002 | 0x0020, 1) + struct.pack('>hh', 0, 0)
    out += be16(0x0001 | 0x0002, 2) + struct.pack('>hh', 700, 0)
    return out


def cmap_format4():
    # '0'-'9' -> 2, 'A'-'Z' -> 1 (by delta), 'a'-'c' -> 1, 2, 3 (by array).
    segments = [(0x30, 0x39, 2 - 0x30, 0), (0x41, 0x5A, 1 - 0x41, 0), (0x61, 0x63, 0, None), (0xFFFF, 0xFFFF, 1, 0)]
    n = len(segments)
    ends = be16(*[s[1] for s in segments])
    starts = be16(*[s[0] for s in segments])
    deltas = be16(*[s[2] for s in segments])
    offsets = be16(*[(2 * (n - i)) if s[3] is None else 0 for i, s in enumerate(segments)])
    glyphs = be16(1, 2, 3)
    body = be16(2 * n, 8, 2, 0) + ends + be16(0) + starts + deltas + offsets + glyphs
    return be16(4, 6 + len(body), 0) + body


def cmap_format12():
    groups = [(0x30, 0x39, 2), (0x41, 0x5A, 1), (0x61, 0x63, 1), (0x4E00, 0x4E00, 3), (0x1F600, 0x1F602, 1)]
    body = b''.join(struct.pack('>III', *g) for g in groups)
    return be16(12, 0) + struct.pack('>III', 16 + len(body), 0, len(groups)) + body


def cmap_table(with_format12):
    subtables = [((3, 1), cmap_format4())]
    if with_format12:
        subtables.append(((3, 10), cmap_format12()))
    offset = 4 + 8 * len(subtables)
    records, data = b'', b''
    for (platform, encoding), table in subtables:
        records += be16(platform, encoding) + struct.pack('>I', offset + len(data))
        data += table
    return be16(0, len(subtables)) + records + data


def name_table():
    names = [(1, 'OrvaneSeed'), (2, 'Regular'), (4, 'OrvaneSeed Regular'), (6, 'OrvaneSeed-Regular')]
    strings, records = b'', b''
    for name_id, text in names:
        encoded = text.encode('utf-16-be')
        records += be16(3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    return be16(0, len(names), 6 + 12 * len(names)) + records + strings


def bitmap_strikes(strikes):
    """EBLC and EBDT of strikes (ppem, bits to a pixel, side, last glyph) of
    glyphs 1 to the last, each a side x side square whose bytes are all 0xA5
    (image format 1: small metrics, byte-aligned rows)."""
    ebdt = struct.pack('>I', 0x00020000)
    records, indexes = [], []
    for ppem, depth, side, last in strikes:
        first = 1
        row = (side * depth + 7) // 8
        image = bytes([side, side, 0, side, side]) + bytes([0xA5]) * (row * side)  # height, width, bearings, advance
        # Index subtable format 1: one offset per glyph and one past the last.
        offsets = b''.join(struct.pack('>I', i * len(image)) for i in range(last - first + 2))
        subtable = be16(1, 1) + struct.pack('>I', len(ebdt)) + offsets
        ebdt += image * (last - first + 1)
        array = be16(first, last) + struct.pack('>I', 8)
        tall = min(side, 127)  # the line metrics are signed bytes
        line = struct.pack('>bbBbbbbbbbbb', tall, 0, side, 1, 0, 0, 0, 0, tall, 0, 0, 0)
        records.append((line, first, last, ppem, depth))
        indexes.append(array + subtable)
    eblc = struct.pack('>II', 0x00020000, len(strikes))
    at = 8 + 48 * len(strikes)
    for (line, first, last, ppem, depth), index in zip(records, indexes):
        eblc += struct.pack('>IIII', at, len(index), 1, 0) + line + line
        eblc += be16(first, last) + bytes([ppem, ppem, depth, 1])
        at += len(index)
    return eblc + b''.join(indexes), ebdt


def png_picture(width, height, one_bit=False):
    """An RGBA PNG of one colour, or a one-bit grey one: a picture of any size
    small on disk, which the decoder still expands to four bytes a pixel."""
    if one_bit:
        raw = (b'\0' + b'\xff' * ((width + 7) // 8)) * height
    else:
        raw = b''.join(b'\0' + b'\x80\x40\x20\xff' * width for _ in range(height))
    colour = (1, 0) if one_bit else (8, 6)

    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, *colour, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def sbix_strike(ppem, side, one_bit=False, glyphs=4):
    """An sbix table of one strike whose glyph 1 is a side x side PNG picture:
    its size comes from the picture, not from byte-sized metrics."""
    picture = struct.pack('>hh', 0, 0) + b'png ' + png_picture(side, side, one_bit)
    start = 4 + 4 * (glyphs + 1)
    offsets = [start, start] + [start + len(picture)] * (glyphs - 1)
    strike = struct.pack('>HH', ppem, 72) + b''.join(struct.pack('>I', o) for o in offsets) + picture
    return struct.pack('>HHII', 1, 1, 1, 12) + strike


def font(with_format12, strikes=(), sbix=None):
    glyphs = [b'', simple_glyph([(100, 0), (100, 700), (600, 700), (600, 0)]),
              simple_glyph([(50, 0), (350, 700), (650, 0)]), composite_glyph()]
    glyf, loca = b'', []
    for g in glyphs:
        loca.append(len(glyf) // 2)
        glyf += g + (b'\0' if len(g) % 2 else b'')
    loca.append(len(glyf) // 2)
    count = len(glyphs)
    tables = {
        b'cmap': cmap_table(with_format12),
        b'glyf': glyf,
        b'head': struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                             0, 0, 1350, 700, 0, 8, 2, 0, 0),
        b'hhea': struct.pack('>IhhhHhhhhhhhhhhhH', 0x00010000, 800, -200, 0, 1400, 0, 0, 1350, 1, 0, 0, 0, 0, 0, 0,
                             0, count),
        b'hmtx': b''.join(struct.pack('>Hh', a, l) for a, l in [(500, 0), (700, 100), (700, 50), (1400, 50)]),
        b'loca': be16(*loca),
        b'maxp': struct.pack('>IHHHHHHHHHHHHHH', 0x00010000, count, 4, 1, 7, 2, 2, 0, 0, 0, 0, 0, 0, 2, 1),
        b'name': name_table(),
        b'post': struct.pack('>IIhhIIIII', 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    if strikes:
        tables[b'EBLC'], tables[b'EBDT'] = bitmap_strikes(strikes)
    if sbix:
        tables[b'sbix'] = sbix_strike(*sbix)
    tags = sorted(tables)
    offset = 12 + 16 * len(tags)
    directory = struct.pack('>IHHHH', 0x00010000, len(tags), 128, 3, 16 * len(tags) - 128)
    data = b''
    for tag in tags:
        body = tables[tag]
        padded = body + b'\0' * (-len(body) % 4)
        checksum = sum(struct.unpack('>%dI' % (len(padded) // 4), padded)) & 0xFFFFFFFF
        directory += tag + struct.pack('>III', checksum, offset + len(data), len(body))
        data += padded
    return directory + data


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    for name, with_format12 in (('seed-cmap4.ttf', False), ('seed-cmap4-cmap12.ttf', True)):
        ttf = font(with_format12)
        # fuzz_effects_fonts: size, outline, bold, eight 16-bit codes, page position, the font.
        codes = struct.pack('<8H', 0x41, 0x30, 0x61, 0x63, 0x4E00, 0xF600, 0x20, 0x7A)
        with open(os.path.join(root, 'fuzz_effects_fonts', name), 'wb') as f:
            f.write(bytes([20, 1, 0]) + codes + bytes([4, 4, 0, 0]) + ttf)
        # fuzz_effects_text_glyphs: size, outline, bold, text length (16 bits), the text, the font.
        text = 'AZ09 abc\n\u4e00\U0001F600!'.encode('utf-8')
        with open(os.path.join(root, 'fuzz_effects_text_glyphs', name), 'wb') as f:
            f.write(bytes([24, 1, 0]) + struct.pack('<H', len(text)) + text + ttf)
    # Size byte 20 is 24 pixels: the strike's size, where its bitmaps replace the outlines.
    codes = struct.pack('<8H', 0x41, 0x30, 0x61, 0x62, 0x63, 0x5A, 0x20, 0x39)
    for name, depth, side, last, bold in (('strike-mono.ttf', 1, 20, 3, 0), ('strike-mono-bold.ttf', 1, 20, 3, 1),
                                          ('strike-gray-255-bold.ttf', 8, 255, 1, 1)):
        ttf = font(False, [(24, depth, side, last)])
        with open(os.path.join(root, 'fuzz_effects_fonts', name), 'wb') as f:
            f.write(bytes([20, 0, bold]) + codes + bytes([4, 4, 0, 0]) + ttf)
    with open(os.path.join(root, 'fuzz_effects_fonts', 'strike-sbix-1000.ttf'), 'wb') as f:
        f.write(bytes([20, 0, 0]) + codes + bytes([4, 4, 0, 0]) + font(False, sbix=(24, 1000)))
    # A picture of 16000 pixels a side, which decoded would take a gigabyte.
    with open(os.path.join(root, 'fuzz_effects_fonts', 'strike-sbix-16000.ttf'), 'wb') as f:
        f.write(bytes([20, 0, 0]) + codes + bytes([4, 4, 0, 0]) + font(False, sbix=(24, 16000, True)))
    # The render tests' font: a strike of each depth, at 24 to 27 pixels.
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'effects', 'render', 'tests', 'fonts')
    os.makedirs(tests, exist_ok=True)
    with open(os.path.join(tests, 'strikes-1-2-4-8-bit.ttf'), 'wb') as f:
        f.write(font(False, [(24, 1, 20, 3), (25, 2, 20, 3), (26, 4, 20, 3), (27, 8, 20, 3)]))
    # And a picture strike at 24 pixels whose glyph is 1000 pixels a side.
    with open(os.path.join(tests, 'sbix-1000-px.ttf'), 'wb') as f:
        f.write(font(False, sbix=(24, 1000)))
    with open(os.path.join(tests, 'sbix-16000-px.ttf'), 'wb') as f:
        f.write(font(False, sbix=(24, 16000, True)))


if __name__ == '__main__':
    main()
