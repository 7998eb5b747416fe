#!/usr/bin/python3
"""Writes one PNG of every kind a plate or a trimap may come as, with zlib alone (no PNG
library), so that the tests read files no image library of ours made.

    png_kinds.py FOLDER      # writes FOLDER/NAME.png for every kind below, and lists the names

Every file holds its own pattern of values over the whole range of its depth, filtered with each
of the five row filters in turn; the kinds cover every colour type and bit depth, palettes with
and without transparency, transparency keys, Adam7 interlacing, the ancillary chunks readers
look at, and files damaged where only the decoder sees it.
"""
import struct
import sys
import zlib
from pathlib import Path

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def value(x, y, c, bits, salt):
    """A spread of values that reaches 0 and the top of the depth."""
    top = (1 << bits) - 1
    h = ((x * 7919 + y * 104729 + c * 1299709 + salt * 15485863) * 2654435761) & 0xFFFFFFFF
    h ^= h >> 13
    if (x + y + c) % 11 == 0:
        return top
    if (x * 3 + y + c) % 13 == 0:
        return 0
    return h % (top + 1)


def pack_row(samples, bits):
    if bits == 8:
        return bytes(samples)
    if bits == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, used = bytearray(), 0, 0
    for s in samples:
        acc = (acc << bits) | s
        used += bits
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """Each row with the filter type of its number, 0 to 4 in turn."""
    out = bytearray()
    previous = bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = n % 5
        out.append(kind)
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((v - predictor) & 0xFF)
        previous = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def image_data(width, height, colour, bits, interlaced, salt):
    channels = CHANNELS[colour]
    bpp = max(1, channels * bits // 8)
    sample = lambda x, y, c: value(x, y, c, bits, salt)  # noqa: E731
    if not interlaced:
        rows = [pack_row([sample(x, y, c) for x in range(width) for c in range(channels)], bits)
                for y in range(height)]
        return filter_rows(rows, bpp)
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs = range(x0, width, dx)
        ys = range(y0, height, dy)
        if not xs or not ys:
            continue
        rows = [pack_row([sample(x, y, c) for x in xs for c in range(channels)], bits) for y in ys]
        out += filter_rows(rows, bpp)
    return out


def png(width, height, colour, bits, interlaced=False, before=(), after=(), salt=0,
        palette=None, damage=None):
    head = struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, 1 if interlaced else 0)
    data = image_data(width, height, colour, bits, interlaced, salt)
    if damage == "short":
        data = data[: len(data) // 2]
    packed = zlib.compress(data, 9)
    if damage == "stream":
        # Damage inside the compressed rows, with a CRC that matches: only the decoder sees it.
        middle = len(packed) // 2
        packed = packed[:middle] + bytes([packed[middle] ^ 0xFF]) + packed[middle + 1:]
    out = SIGNATURE + chunk(b"IHDR", head)
    for kind, body in before:
        out += chunk(kind, body)
    if colour == 3:
        entries = palette or (1 << bits)
        out += chunk(b"PLTE", bytes((i * 37 + c * 91) % 256 for i in range(entries)
                                    for c in range(3)))
    for kind, body in after:
        out += chunk(kind, body)
    half = len(packed) // 2
    out += chunk(b"IDAT", packed[:half]) + chunk(b"IDAT", packed[half:])
    return out + chunk(b"IEND", b"")


def icc_profile(space):
    """A small profile libpng takes: a display of that colour space with its white point and a
    private tag of bytes that do not compress (libpng skips an iCCP chunk of under 93 bytes)."""
    white = b"XYZ " + bytes(4) + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D)  # D50
    private = bytes((i * 2654435761 >> 7) & 0xFF for i in range(200))
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 128 + 4 + 24 + len(white) + len(private))
    header[8:12] = bytes([2, 0x10, 0, 0])
    header[12:16] = b"mntr"
    header[16:20] = space
    header[20:24] = b"XYZ "
    header[36:40] = b"acsp"
    struct.pack_into(">iii", header, 68, 0xF6D6, 0x10000, 0xD32D)
    tags = struct.pack(">I4sII4sII", 2, b"wtpt", 156, len(white), b"prvt", 156 + len(white),
                       len(private))
    return bytes(header) + tags + white + private


def iccp(space):
    return b"Display\x00\x00" + zlib.compress(icc_profile(space))


def text(key, words):
    return (b"tEXt", key.encode("latin1") + b"\x00" + words.encode("latin1"))


def phys(x, y, unit):
    return (b"pHYs", struct.pack(">IIB", x, y, unit))


def gama(value):
    return (b"gAMA", struct.pack(">I", value))


def offs(x, y, unit=0):
    return (b"oFFs", struct.pack(">iiB", x, y, unit))


TRNS_GREY8 = (b"tRNS", struct.pack(">H", 200))
TRNS_GREY16 = (b"tRNS", struct.pack(">H", 40000))
TRNS_RGB8 = (b"tRNS", struct.pack(">HHH", 17, 200, 3))
TRNS_RGB16 = (b"tRNS", struct.pack(">HHH", 1000, 65535, 0))
SRGB = (b"sRGB", b"\x00")
CHRM = (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))

# name: (width, height, colour type, bits, interlaced, chunks before PLTE, chunks after it,
#        extra arguments)
KINDS = {
    "grey1": (13, 7, 0, 1, False, [], [], {}),
    "grey2": (13, 7, 0, 2, False, [], [], {}),
    "grey4": (13, 7, 0, 4, False, [], [], {}),
    "grey8": (17, 9, 0, 8, False, [], [], {}),
    "grey16": (17, 9, 0, 16, False, [], [], {}),
    "grey8_trns": (17, 9, 0, 8, False, [], [TRNS_GREY8], {}),
    "grey16_trns": (17, 9, 0, 16, False, [], [TRNS_GREY16], {}),
    "grey_alpha8": (17, 9, 4, 8, False, [], [], {}),
    "grey_alpha16": (17, 9, 4, 16, False, [], [], {}),
    "rgb8": (19, 11, 2, 8, False, [], [], {}),
    "rgb16": (19, 11, 2, 16, False, [], [], {}),
    "rgb8_trns": (19, 11, 2, 8, False, [], [TRNS_RGB8], {}),
    "rgb16_trns": (19, 11, 2, 16, False, [], [TRNS_RGB16], {}),
    "rgba8": (19, 11, 6, 8, False, [], [], {}),
    "rgba16": (19, 11, 6, 16, False, [], [], {}),
    "palette1": (13, 7, 3, 1, False, [], [], {}),
    "palette2": (13, 7, 3, 2, False, [], [], {}),
    "palette4": (13, 7, 3, 4, False, [], [], {}),
    "palette8": (19, 11, 3, 8, False, [], [], {}),
    "palette8_trns": (19, 11, 3, 8, False, [], [(b"tRNS", bytes(range(0, 250, 3)))], {}),
    "palette4_trns": (13, 7, 3, 4, False, [], [(b"tRNS", b"\x00\x80\xff")], {}),
    "interlaced_rgba8": (23, 13, 6, 8, True, [], [], {}),
    "interlaced_rgb16": (23, 13, 2, 16, True, [], [], {}),
    "interlaced_grey2": (23, 13, 0, 2, True, [], [], {}),
    "interlaced_palette8_trns": (23, 13, 3, 8, True, [], [(b"tRNS", b"\x10\x20\x30")], {}),
    "one_pixel": (1, 1, 6, 16, True, [], [], {}),
    "gamma_linear": (19, 11, 2, 8, False, [gama(100000)], [], {}),
    "gamma_2_2": (19, 11, 6, 8, False, [gama(45455)], [], {}),
    "gamma_1_8": (19, 11, 6, 16, False, [gama(55556)], [], {}),
    "srgb": (19, 11, 6, 8, False, [SRGB], [], {}),
    "srgb_gamma_chrm": (19, 11, 2, 8, False, [gama(45455), SRGB, CHRM], [], {}),
    "chrm_alone": (19, 11, 2, 8, False, [CHRM], [], {}),
    "iccp_rgb": (19, 11, 6, 8, False, [(b"iCCP", iccp(b"RGB "))], [], {}),
    "iccp_grey": (17, 9, 0, 8, False, [(b"iCCP", iccp(b"GRAY"))], [], {}),
    "phys_metre": (19, 11, 6, 8, False, [phys(2835, 2835, 1)], [], {}),
    "phys_metre_uneven": (19, 11, 6, 8, False, [phys(3779, 3780, 1)], [], {}),
    "phys_aspect": (19, 11, 6, 8, False, [phys(2835, 5670, 1)], [], {}),
    "phys_no_unit": (19, 11, 2, 8, False, [phys(1, 2, 0)], [], {}),
    "phys_palette": (19, 11, 3, 8, False, [], [phys(11811, 11811, 1)], {}),
    "text": (19, 11, 6, 8, False, [text("Comment", "keyed by hand"), text("Software", "zlib")],
             [], {}),
    "text_as_image_editors_write_it": (19, 11, 2, 8, False,
                                       [text("date:create", "2024-05-06T07:08:09+00:00"),
                                        text("date:modify", "2024-05-06T07:08:10+00:00"),
                                        text("Creation Time (UTC)", "today")], [], {}),
    "text_named": (19, 11, 6, 16, False, [text("Title", "a plate"), text("Author", "someone"),
                                          text("Description", "the first shot")], [], {}),
    "text_compressed": (19, 11, 6, 8, False,
                        [(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"packed words")),
                         (b"iTXt", b"Source\x00\x00\x00en\x00Quelle\x00a camera")], [], {}),
    "time_background_bits": (19, 11, 6, 8, False,
                             [(b"sBIT", b"\x05\x06\x05\x08")],
                             [(b"bKGD", struct.pack(">HHH", 1, 2, 3)),
                              (b"tIME", struct.pack(">HBBBBB", 2024, 5, 6, 7, 8, 9))], {}),
    "private_chunk": (19, 11, 6, 8, False, [(b"prVt", b"ours alone")], [], {}),
    "offset_zero": (19, 11, 6, 8, False, [offs(0, 0)], [], {}),
    "offset_micrometres": (19, 11, 6, 8, False, [offs(5, 7, 1)], [], {}),
    # As OpenImageIO writes a PNG: its colour space in a text chunk of its own.
    "as_the_image_library_writes_it": (
        19, 11, 2, 8, False,
        [gama(100000), offs(0, 0), phys(100, 100, 0),
         (b"tIME", struct.pack(">HBBBBB", 2026, 12, 23, 8, 32, 14))],
        [text("oiio:ColorSpace", "Linear"), text("Exif:ImageHistory", "oiiotool --pattern"),
         text("Software", "OpenImageIO 2.4.7.1")], {}),
    "text_colour_space": (19, 11, 6, 16, False, [gama(45455)],
                          [text("oiio:ColorSpace", "sRGB")], {}),
    "text_colour_space_gamma": (19, 11, 6, 8, False, [], [text("oiio:ColorSpace", "Gamma1.8")],
                                {}),
    "every_chunk": (19, 11, 6, 16, True,
                    [gama(45455), SRGB, CHRM, phys(3779, 3780, 1), text("Comment", "all"),
                     offs(0, 0)], [(b"bKGD", struct.pack(">HHH", 1, 2, 3))], {}),
    # Taken by the image library alone: what the plate's reader cannot be sure of.
    "offset_pixels": (19, 11, 6, 8, False, [offs(5, 7)], [], {}),
    "exif": (19, 11, 6, 8, False, [(b"eXIf", b"MM\x00*\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00")],
             [], {}),
    "gamma_0_02": (19, 11, 2, 8, False, [gama(5000000)], [], {}),
    "gamma_beyond_the_writer": (19, 11, 2, 8, False, [gama(5000)], [], {}),
    "text_colour_space_odd": (19, 11, 6, 8, False, [text("oiio:ColorSpace", "Gammax2")], [], {}),
    "text_colour_space_in_lower_case": (19, 11, 6, 8, False, [text("oiio:colorspace", "sRGB")],
                                        [], {}),
    "text_twice": (19, 11, 6, 8, False, [text("Comment", "one"), text("comment", "two")], [], {}),
    "text_xmp": (19, 11, 6, 8, False, [text("XML:com.adobe.xmp", "<x:xmpmeta/>")], [], {}),
    "text_for_the_writer": (19, 11, 6, 8, False, [text("png:compressionLevel", "1")], [], {}),
    # Damaged where only the decoder sees it.
    "damaged_stream": (19, 11, 6, 8, False, [], [], {"damage": "stream"}),
    "short_stream": (19, 11, 6, 8, False, [], [], {"damage": "short"}),
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stdout if len(sys.argv) == 2 else sys.stderr)
        sys.exit(0 if len(sys.argv) == 2 else 2)
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for salt, (name, (w, h, colour, bits, interlaced, before, after, extra)) in enumerate(
            KINDS.items()):
        (folder / (name + ".png")).write_bytes(
            png(w, h, colour, bits, interlaced, before, after, salt, **extra))
        print(name)


if __name__ == "__main__":
    main()
