#!/usr/bin/env python3
"""Writes the image store's test fixtures into this folder (run once; the files are checked in).

PNGs are encoded here with zlib; their expected pixels are computed from the samples written,
16-bit samples keeping their high byte. JPEGs are encoded by ImageMagick's `convert` and their
expected pixels are ImageMagick's decoding of the same files. Expected pixels are straight
(not premultiplied) RGBA rows in `<name>.rgba`.
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, palette=None, trns=None, interlace=0, extra=b"", idat=None):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    out += extra
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    if idat is None:
        idat = zlib.compress(b"".join(b"\x00" + r for r in rows), 9)
    if idat:
        out += chunk(b"IDAT", idat)
    out += chunk(b"IEND", b"")
    return out


def pack_bits(values, depth):
    """Packs samples of `depth` bits (1, 2, 4) into bytes, first sample in the high bits."""
    out = bytearray()
    acc = 0
    n = 0
    for v in values:
        acc = acc << depth | v
        n += depth
        if n == 8:
            out.append(acc)
            acc = n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def adam7_rows(width, height, pixel_bytes, pixels):
    """The filtered scanlines of the seven Adam7 passes (filter 0), pixels[y][x] as bytes."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    data = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            row = b"".join(pixels[y][x] for x in range(x0, width, dx))
            if row:
                data += b"\x00" + row
    return data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def expect(name, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    write(name + ".rgba", b"".join(bytes(p) for row in pixels for p in row))


def pngs():
    w, h = 5, 3
    # Grey + alpha, 8 bits.
    ga = [[((x * 50 + y * 7) % 256, (x * 60 + y * 90) % 256) for x in range(w)] for y in range(h)]
    write("grey_alpha.png", png(w, h, 8, 4, [bytes(v for p in r for v in p) for r in ga]))
    expect("grey_alpha", [[(g, g, g, a) for g, a in r] for r in ga])
    # A 2x1 grey + alpha image of the premultiply case: grey 200 at alpha 128.
    write("premultiply.png", png(2, 1, 8, 4, [bytes([200, 128, 10, 0])]))
    # Palette of four entries with tRNS for the first three, 2 bits a pixel.
    pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (40, 50, 60)]
    alpha = [0, 128, 255]
    idx = [[(x + y) % 4 for x in range(w)] for y in range(h)]
    write("palette_trns.png", png(w, h, 2, 3, [pack_bits(r, 2) for r in idx], palette=pal, trns=bytes(alpha)))
    expect("palette_trns", [[pal[i] + ((alpha[i] if i < len(alpha) else 255),) for i in r] for r in idx])
    # RGBA, 16 bits a sample: only the high byte counts.
    rgba16 = [[(x * 0x3210 + 0x00FF, y * 0x5555, 0x80FF, 0xFFFF - x * 0x1111) for x in range(w)] for y in range(h)]
    write("rgba16.png", png(w, h, 16, 6, [b"".join(struct.pack(">4H", *p) for p in r) for r in rgba16]))
    expect("rgba16", [[tuple(v >> 8 for v in p) for p in r] for r in rgba16])
    # Grey, 16 bits, with a tRNS grey value that makes one pixel transparent.
    g16 = [[x * 0x1234 + y * 0x0101 for x in range(w)] for y in range(h)]
    write("grey16_trns.png", png(w, h, 16, 0, [b"".join(struct.pack(">H", v) for v in r) for r in g16],
                                 trns=struct.pack(">H", g16[1][2])))
    expect("grey16_trns", [[(v >> 8, v >> 8, v >> 8, 0 if v == g16[1][2] else 255) for v in r] for r in g16])
    # RGB, Adam7 interlaced, large enough for every pass.
    iw, ih = 11, 9
    rgb = [[((x * 23) % 256, (y * 29) % 256, (x * y * 3) % 256) for x in range(iw)] for y in range(ih)]
    write("interlaced.png", png(iw, ih, 8, 2, None, interlace=1,
                                idat=zlib.compress(adam7_rows(iw, ih, 3, [[bytes(p) for p in r] for r in rgb]), 9)))
    expect("interlaced", [[p + (255,) for p in r] for r in rgb])
    # RGBA, 16 bits, interlaced: each pass's pixels land in rows that earlier passes began.
    rgba16i = [[(x * 0x1700 + 0x80, y * 0x1C00 + 0xFF, (x * y) * 0x0200, 0xFFFF - (x + y) * 0x0800) for x in range(iw)]
               for y in range(ih)]
    write("interlaced16.png", png(iw, ih, 16, 6, None, interlace=1, idat=zlib.compress(
        adam7_rows(iw, ih, 8, [[struct.pack(">4H", *p) for p in r] for r in rgba16i]), 9)))
    expect("interlaced16", [[tuple(v >> 8 for v in p) for p in r] for r in rgba16i])
    # Grey, 1 bit, a width that leaves bits over at each row's end.
    bw, bh = 10, 3
    bits = [[(x + y) % 3 == 0 for x in range(bw)] for y in range(bh)]
    write("grey1.png", png(bw, bh, 1, 0, [pack_bits([int(b) for b in r], 1) for r in bits]))
    expect("grey1", [[(255, 255, 255, 255) if b else (0, 0, 0, 255) for b in r] for r in bits])
    # Headers without image data: over the side limit, over the pixel limit, and at the limit.
    write("header_8193x1.png", png(8193, 1, 8, 6, None, idat=b""))
    write("header_8192x2049.png", png(8192, 2049, 8, 6, None, idat=b""))
    # 8192 x 2048 grey, every row filter 0 and zero: a small file that decodes to 64 MiB.
    big = zlib.compress(b"\x00" * (8193 * 2048), 9)
    write("zeros_8192x2048.png", png(8192, 2048, 8, 0, None, idat=big))
    # A CRC error in IHDR.
    good = bytearray(png(2, 2, 8, 0, [b"\x01\x02", b"\x03\x04"]))
    good[29] ^= 0xFF
    write("crc_error.png", bytes(good))
    # Image data cut short.
    full = png(w, h, 8, 4, [bytes(v for p in r for v in p) for r in ga])
    write("truncated.png", full[: len(full) - 30])
    # A compressed text chunk that inflates to 80 MiB: a bomb for the decoder's allocations.
    bomb = zlib.compress(b"\x00" * (80 << 20), 9)
    write("ztxt_bomb.png", png(1, 1, 8, 0, [b"\x00"], extra=chunk(b"zTXt", b"Comment\x00\x00" + bomb)))


def run(*args):
    subprocess.run(args, check=True, cwd=HERE)


def im_rgba(name):
    out = subprocess.run(["convert", name, "-depth", "8", "rgba:-"], check=True, cwd=HERE, capture_output=True).stdout
    write(os.path.splitext(name)[0] + ".rgba", out)


def jpegs():
    # A 33 x 19 picture with smooth and sharp parts, as a binary PPM for convert.
    w, h = 33, 19
    px = b"".join(bytes(((x * 7 + y) % 256, (y * 13) % 256, 255 if (x // 4 + y // 4) % 2 else 30))
                  for y in range(h) for x in range(w))
    write("source.ppm", b"P6 %d %d 255\n" % (w, h) + px)
    try:
        run("convert", "source.ppm", "-strip", "-quality", "85", "-sampling-factor", "2x2", "baseline.jpg")
        run("convert", "source.ppm", "-strip", "-quality", "85", "-interlace", "JPEG", "progressive.jpg")
        run("convert", "source.ppm", "-strip", "-colorspace", "Gray", "grey.jpg")
        run("convert", "source.ppm", "-strip", "-colorspace", "CMYK", "cmyk.jpg")
        for name in ("baseline.jpg", "progressive.jpg", "grey.jpg"):
            im_rgba(name)
    finally:
        os.remove(os.path.join(HERE, "source.ppm"))
    with open(os.path.join(HERE, "baseline.jpg"), "rb") as f:
        data = f.read()
    write("truncated.jpg", data[: len(data) // 2])
    # The head of an 8192 x 2048 progressive JPEG without subsampling: its coefficient buffers
    # (96 MiB) are over the decoder's memory ceiling before the first scan is read.
    run("convert", "-size", "8192x2048", "xc:#4080c0", "-strip", "-interlace", "JPEG", "-sampling-factor", "1x1",
        "big_progressive.jpg")
    with open(os.path.join(HERE, "big_progressive.jpg"), "rb") as f:
        head = f.read(1024)
    os.remove(os.path.join(HERE, "big_progressive.jpg"))
    write("progressive_8192x2048_head.jpg", head)
    # Tables only, no frame header: SOI, one quantisation table, EOI.
    write("scans_450.jpg", many_scans(450))
    write("scans_896.jpg", many_scans(896))
    write("tables_only.jpg", b"\xff\xd8\xff\xdb\x00\x43\x00" + bytes(range(1, 65)) + b"\xff\xd9")


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def many_scans(limit):
    """An 8 x 8 grey progressive JPEG whose coefficients are all 0 (it decodes to grey 128), sent
    in the longest valid progression: each coefficient's first scan at Al 13, then one refinement
    scan per bit; `limit` scans at most."""
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, 8, 8, 1) + bytes([1, 0x11, 0]))
    one_code = bytes([1] + [0] * 15) + b"\x00"  # one code of length 1 for symbol 0
    out += segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    scans = []
    for k in range(64):
        scans.append((k, 0, 13))
        scans += [(k, al + 1, al) for al in range(12, -1, -1)]
    for k, ah, al in scans[:limit]:
        # One block: a DC difference of category 0, a DC refinement bit 0, or an AC end of band;
        # each one 0 bit, padded with 1 bits.
        out += segment(0xDA, bytes([1, 1, 0x00, k, k, ah << 4 | al])) + b"\x7f"
    return out + b"\xff\xd9"


def stubs():
    write("stub.gif", b"GIF89a\x01\x00\x01\x00")
    write("stub.webp", b"RIFF\x10\x00\x00\x00WEBPVP8 ")
    write("stub.bmp", b"BM")
    write("stub_le.tif", b"II*\x00")
    write("stub_be.tif", b"MM\x00*")
    write("stub.ico", b"\x00\x00\x01\x00")
    write("stub.avif", b"\x00\x00\x00\x1cftypavif")
    write("stub.svg", b"\xef\xbb\xbf  \t\r\n\x0c<svg/>")


if __name__ == "__main__":
    pngs()
    jpegs()
    stubs()
