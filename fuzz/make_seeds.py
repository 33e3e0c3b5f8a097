#!/usr/bin/python3
"""Writes the binary seed corpora of the fuzz drivers (run from anywhere; needs python3-pil):

  color/fuzz/corpus/*.icc               the five built-in ICC profiles, read from their C++ arrays
  image_recipe/fuzz/png_decode/corpus   small PNGs of every colour type, bit depth and interlace,
                                        with and without palette transparency and colour chunks,
                                        written here with zlib; zeros at its best compression,
                                        and a header over its first interlaced pass alone
  image_recipe/fuzz/jpeg_decode/corpus  small JPEGs written by Pillow: baseline, progressive,
                                        grey, CMYK, 4:2:0 and 4:4:4, with EXIF orientation in
                                        either byte order and an embedded profile; and greyscale
                                        lossless ones written here (predictor 1): greyscale at
                                        2, 5, 8, 12 and 16 bits, three components at 8 (one
                                        sampled 1x4, 4x1, 1x1), one whose frame claims 23170 x
                                        23170; 12-bit DCT of flat blocks; flat progressive ones
                                        sampled 1x4, 4x1, 1x1, 1x3, 3x1, 1x1 and 4:2:0 with
                                        restart markers, each a DC scan first; and lossless
                                        arithmetic, hierarchical and 12-bit arithmetic ones
                                        claiming 18000 or 23000 square
  font/fuzz/corpus                      the Debian test fonts cut down by HarfBuzz's subsetter
                                        (libharfbuzz-subset, through ctypes) to a few letters,
                                        TrueType and CFF, with their layout tables; and the same
                                        bytes as a collection and cut short
  file_convert/fuzz/input_format/corpus the first bytes of images Pillow writes in every format
                                        the conversions take, of the video containers' and HEIF
                                        files' opening boxes, and of scripts, playlists and near
                                        misses that must name no decoder

The template and forbidden-call corpora are hand-written texts kept beside these.
"""
import ctypes
import io
import pathlib
import re
import struct
import zlib

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent


def icc_profiles():
    text = (ROOT / "color/src/icc/icc_builtin_profile_data.cpp").read_text()
    pattern = r"const std::array<uint8_t, (\d+)> (\w+)_ICC = \{\{(.*?)\}\};"
    for size, name, body in re.findall(pattern, text, re.S):
        data = bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", body))
        assert len(data) == int(size), name
        yield name.lower(), data


def chunk(kind, data):
    body = kind.encode() + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc, bits = (acc << depth) | s, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png(width, height, color_type, depth, interlace=False, extra=b""):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    top = (1 << depth) - 1

    def pixel(x, y):
        return [((x * 7 + y * 13 + c * 5) * 37) % (top + 1) for c in range(channels)]

    def rows(xs, ys):
        # Alternate filter types so every unfilter path is seeded (the data stays as is: a
        # decoder reconstructs something, which is all a seed needs).
        return b"".join(bytes([y % 5]) + pack_row([s for x in xs for s in pixel(x, y)], depth)
                        for y in ys)

    if interlace:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                raw += rows(xs, ys)
    else:
        raw = rows(range(width), range(height))
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, int(interlace))
    return (b"\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + extra + chunk("IDAT", zlib.compress(raw))
            + chunk("IEND", b""))


def interlaced_zeros_png(width, height, filtered_bytes):
    """Interlaced 8-bit RGBA whose image data is that many zero bytes at zlib's best compression."""
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk("IHDR", header)
            + chunk("IDAT", zlib.compress(bytes(filtered_bytes), 9)) + chunk("IEND", b""))


def png_seeds(p3):
    palette = chunk("PLTE", bytes(range(0, 48)))
    yield "grey1", png(9, 5, 0, 1)
    yield "grey2_interlaced", png(9, 9, 0, 2, True)
    yield "grey4_trns", png(7, 4, 0, 4, extra=chunk("tRNS", b"\x00\x03"))
    yield "grey8", png(8, 8, 0, 8, extra=chunk("gAMA", struct.pack(">I", 45455)))
    yield "grey16_interlaced", png(5, 5, 0, 16, True)
    yield "grey_alpha8", png(6, 3, 4, 8)
    yield "grey_alpha16", png(3, 6, 4, 16, True)
    yield "rgb8_srgb", png(8, 8, 2, 8, extra=chunk("sRGB", b"\x00"))
    yield "rgb8_trns_chrm", png(6, 6, 2, 8, extra=chunk("cHRM", struct.pack(
        ">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)) + chunk(
            "tRNS", b"\x00\x01\x00\x02\x00\x03"))
    yield "rgb16_interlaced", png(7, 7, 2, 16, True)
    yield "rgba8_interlaced", png(10, 3, 6, 8, True)
    yield "rgba16", png(4, 4, 6, 16)
    yield "rgb8_iccp", png(4, 4, 2, 8, extra=chunk("iCCP", b"p3\x00\x00" + zlib.compress(p3)))
    # Profiles of another colour space than the pixels': an RGB one on grey is taken, a CMYK
    # one refused.
    rgb_iccp = chunk("iCCP", b"p3\x00\x00" + zlib.compress(p3))
    yield "grey8_rgb_iccp", png(4, 4, 0, 8, extra=rgb_iccp)
    cmyk_iccp = chunk("iCCP", b"k\x00\x00" + zlib.compress(p3[:16] + b"CMYK" + p3[20:]))
    yield "rgb8_cmyk_iccp", png(4, 4, 2, 8, extra=cmyk_iccp)
    yield "palette1", png(11, 3, 3, 1, extra=palette)
    yield "palette2_interlaced", png(9, 9, 3, 2, True, extra=palette)
    yield "palette4_trns", png(8, 5, 3, 4, extra=palette + chunk("tRNS", b"\x00\x80\xff"))
    yield "palette8", png(6, 6, 3, 8, extra=chunk("PLTE", bytes(range(256)) * 3))
    # Image data near deflate's greatest ratio, which decodes; and a header over data holding
    # only the first of its seven passes, far less than deflate could inflate to the frame.
    passes = [(range(x0, 256, dx), range(y0, 256, dy)) for x0, y0, dx, dy in ADAM7]
    yield "rgba8_interlaced_zeros", interlaced_zeros_png(
        256, 256, sum(len(ys) * (1 + 4 * len(xs)) for xs, ys in passes))
    yield "rgba8_interlaced_claims_2048x2048_first_pass_only", interlaced_zeros_png(
        2048, 2048, 256 * (1 + 4 * 256))


def jpeg(image, **options):
    out = io.BytesIO()
    image.save(out, "JPEG", **options)
    return out.getvalue()


def exif(orientation, big_endian):
    if big_endian:
        tiff = b"MM\x00\x2a" + struct.pack(">IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0)
    else:
        tiff = b"II\x2a\x00" + struct.pack("<IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0)
    return b"Exif\x00\x00" + tiff + b"\x00\x00\x00\x00"


class BitWriter:
    """Entropy-coded bits, most significant first, a zero byte stuffed after every 0xFF."""

    def __init__(self):
        self.out, self.acc, self.bits = bytearray(), 0, 0

    def put(self, value, length):
        for i in reversed(range(length)):
            self.acc, self.bits = (self.acc << 1) | ((value >> i) & 1), self.bits + 1
            if self.bits == 8:
                self.out += b"\xff\x00" if self.acc == 0xFF else bytes([self.acc])
                self.acc, self.bits = 0, 0

    def finish(self):
        while self.bits:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def category(diff):
    return abs(diff).bit_length()


def extra_bits(bits, diff, cat):
    if 0 < cat < 16:
        bits.put((diff - 1 if diff < 0 else diff) & ((1 << cat) - 1), cat)


# A DC (or lossless) Huffman table giving each category 0 to 16 a 5-bit code.
CATEGORY_TABLE = bytes([0x00] + [17 if n == 5 else 0 for n in range(1, 17)] + list(range(17)))


def deep_jpeg(sof, precision, width, height, scan, scan_header, tables=b"", exif_data=b"", icc=b"",
              components=1, frame_size=None):
    """frame_size, when given, is the (width, height) the frame header claims instead."""
    head = segment(0xE1, exif_data) if exif_data else b""
    if icc:
        head += segment(0xE2, b"ICC_PROFILE\x00\x01\x01" + icc)
    claimed_width, claimed_height = frame_size or (width, height)
    frame = struct.pack(">BHHB", precision, claimed_height, claimed_width, components)
    frame += b"".join(bytes([c, 0x11, 0]) for c in range(1, components + 1))
    return (b"\xff\xd8" + head + segment(sof, frame) + tables + segment(0xC4, CATEGORY_TABLE)
            + segment(0xDA, scan_header) + scan + b"\xff\xd9")


def lossless_jpeg(precision, width, height, samples, components=1, sof=0xC3, **extra):
    """SOF3 (or `sof`), predictor 1: the left sample, the one above at a row start, 2^(P-1)
    first, per component; the components of a pixel stand together in `samples` and in the one
    scan."""
    bits = BitWriter()
    for i, v in enumerate(samples):
        x, y = (i // components) % width, i // components // width
        row = width * components
        pred = (samples[i - components] if x else samples[i - row] if y
                else 1 << (precision - 1))
        code_difference(bits, v - pred)
    scan_header = bytes([components]) + b"".join(bytes([c, 0]) for c in range(1, components + 1))
    return deep_jpeg(sof, precision, width, height, bits.finish(), scan_header + b"\x01\x00\x00",
                     components=components, **extra)


def code_difference(bits, diff):
    diff = diff & 0xFFFF
    diff = diff - 0x10000 if diff >= 0x8000 else diff
    bits.put(category(diff), 5)
    extra_bits(bits, diff, category(diff))


def sampled_lossless_jpeg(width, height, planes, sampling):
    """SOF3 at 8 bits, predictor 1, three components sampled (h, v) each in one scan of MCUs;
    planes[c] is component c's own plane of samples, row by row, of width ceil(width * h /
    hmax). The sizes are multiples of the largest factors, so that no MCU is padded."""
    hmax, vmax = max(h for h, _ in sampling), max(v for _, v in sampling)
    bits = BitWriter()
    for my in range(height // vmax):
        for mx in range(width // hmax):
            for plane, (h, v) in zip(planes, sampling):
                plane_width = width * h // hmax
                for y in range(my * v, my * v + v):
                    for x in range(mx * h, mx * h + h):
                        pred = (plane[y * plane_width + x - 1] if x else
                                plane[(y - 1) * plane_width] if y else 128)
                        code_difference(bits, plane[y * plane_width + x] - pred)
    head = segment(0xC3, struct.pack(">BHHB", 8, height, width, 3)
                   + b"".join(bytes([c + 1, h << 4 | v, 0]) for c, (h, v) in enumerate(sampling)))
    return (b"\xff\xd8" + head + segment(0xC4, CATEGORY_TABLE)
            + segment(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x01\x00\x00") + bits.finish()
            + b"\xff\xd9")


def ceil_div(a, b):
    return -(-a // b)


def eob_runs(bits, blocks):
    """End-of-band runs over `blocks` blocks: EOBr (symbol r << 4, code r in four bits) and r
    extra bits cover 2^r to 2^(r+1) - 1 blocks."""
    while blocks:
        run = min(blocks, 32767)
        r = run.bit_length() - 1
        bits.put(r, 4)
        bits.put(run - (1 << r), r)
        blocks -= run


def progressive_flat_jpeg(width, height, sampling, restart_interval=0):
    """SOF2 at 8 bits, every sample 128 so that every DC coefficient is 0: a first scan of the
    DC coefficients of all components (a one-bit code a block, restart markers every
    `restart_interval` MCUs when not 0), then each component's AC band as end-of-band runs."""
    hmax, vmax = max(h for h, _ in sampling), max(v for _, v in sampling)
    mcus = ceil_div(width, 8 * hmax) * ceil_div(height, 8 * vmax)
    per_mcu = sum(h * v for h, v in sampling)
    interval = restart_interval or mcus
    dc = b""
    for n, first in enumerate(range(0, mcus, interval)):
        bits = BitWriter()
        bits.put(0, per_mcu * (min(first + interval, mcus) - first))
        dc += (bytes([0xFF, 0xD0 + (n - 1) % 8]) if n else b"") + bits.finish()
    frame = struct.pack(">BHHB", 8, height, width, len(sampling))
    frame += b"".join(bytes([c + 1, h << 4 | v, 0]) for c, (h, v) in enumerate(sampling))
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64)) + segment(0xC2, frame)
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")  # category 0 only, code 0
    out += segment(0xC4, b"\x10" + bytes([0, 0, 0, 15] + [0] * 12) + bytes(r << 4 for r in range(15)))
    out += segment(0xDD, struct.pack(">H", restart_interval))
    ids = b"".join(bytes([c + 1, 0]) for c in range(len(sampling)))
    out += segment(0xDA, bytes([len(sampling)]) + ids + b"\x00\x00\x00") + dc
    out += segment(0xDD, b"\x00\x00")
    for c, (h, v) in enumerate(sampling):
        bits = BitWriter()
        eob_runs(bits, ceil_div(ceil_div(width * h, hmax), 8) * ceil_div(ceil_div(height * v, vmax), 8))
        out += segment(0xDA, bytes([1, c + 1, 0x00, 1, 63, 0])) + bits.finish()
    return out + b"\xff\xd9"


def dct12_jpeg(block_values, sof=0xC1, frame_size=None):
    """SOF1 at 12 bits, one row of flat 8 x 8 blocks: quantiser 1, each block a DC difference
    and an end-of-block (the only AC symbol, code 0)."""
    bits, previous = BitWriter(), 0
    for v in block_values:
        dc = 8 * (v - 2048)
        bits.put(category(dc - previous), 5)
        extra_bits(bits, dc - previous, category(dc - previous))
        bits.put(0, 1)
        previous = dc
    tables = segment(0xDB, b"\x00" + bytes([1] * 64))
    tables += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    return deep_jpeg(sof, 12, 8 * len(block_values), 8, bits.finish(),
                     b"\x01\x01\x00\x00\x3f\x00", tables, frame_size=frame_size)


def jpeg_seeds(p3):
    rgb = Image.new("RGB", (16, 8))
    rgb.putdata([(x * 16, y * 32, (x + y) * 10) for y in range(8) for x in range(16)])
    grey = rgb.convert("L")
    cmyk = rgb.convert("CMYK")
    yield "baseline_420", jpeg(rgb, quality=50, subsampling=2)
    yield "baseline_444_exif6_le", jpeg(rgb, quality=50, subsampling=0, exif=exif(6, False))
    yield "progressive_exif8_be", jpeg(rgb, quality=40, progressive=True, exif=exif(8, True))
    yield "optimized_icc_p3", jpeg(rgb, quality=30, optimize=True, icc_profile=p3)
    yield "grey", jpeg(grey, quality=50)
    yield "grey_progressive_exif3", jpeg(grey, quality=50, progressive=True, exif=exif(3, False))
    yield "cmyk", jpeg(cmyk, quality=50)
    yield "odd_size_422", jpeg(rgb.crop((0, 0, 13, 7)), quality=60, subsampling=1)
    ramp = [(x * 9000 + y * 20000) % 65536 for y in range(4) for x in range(8)]
    yield "lossless16_exif6_icc_p3", lossless_jpeg(16, 8, 4, ramp, exif_data=exif(6, True), icc=p3)
    yield "lossless12", lossless_jpeg(12, 6, 3, [v >> 4 for v in ramp[:18]])
    yield "dct12_sequential", dct12_jpeg([0, 2048, 4095])
    yield "lossless2", lossless_jpeg(2, 6, 3, [v >> 14 for v in ramp[:18]])
    yield "lossless5_exif3", lossless_jpeg(5, 8, 4, [v >> 11 for v in ramp], exif_data=exif(3, False))
    yield "lossless8", lossless_jpeg(8, 8, 4, [v >> 8 for v in ramp])
    yield "lossless8_rgb_icc_p3", lossless_jpeg(8, 4, 3, [(v * 7) % 256 for v in range(36)],
                                                components=3, icc=p3)
    # A frame header claiming far more than the scan holds, refused before anything is decoded.
    yield "lossless16_claims_23170", lossless_jpeg(16, 8, 4, ramp, frame_size=(23170, 23170))
    # Components that code fewer blocks or samples than the largest factors would give them.
    yield "progressive_sampled_14_41_11", progressive_flat_jpeg(96, 64, [(1, 4), (4, 1), (1, 1)])
    yield "progressive_sampled_13_31_11", progressive_flat_jpeg(72, 48, [(1, 3), (3, 1), (1, 1)])
    yield "progressive_420_restarts", progressive_flat_jpeg(48, 32, [(2, 2), (1, 1), (1, 1)], 1)
    yield "lossless8_sampled_14_41_11", sampled_lossless_jpeg(
        16, 8, [[x * 9 % 256 for x in range(32)], [x * 5 % 256 for x in range(32)], [7] * 8],
        [(1, 4), (4, 1), (1, 1)])
    # Codings that are not read, refused from the frame header whatever size it claims.
    yield "lossless_arithmetic_claims_18000", lossless_jpeg(16, 8, 4, ramp, sof=0xCB,
                                                            frame_size=(18000, 18000))
    yield "hierarchical_lossless_arithmetic_claims_23000", lossless_jpeg(
        16, 8, 4, ramp, sof=0xCF, frame_size=(23000, 23000))
    yield "arithmetic12_claims_18000", dct12_jpeg([0, 2048, 4095], sof=0xC9,
                                                  frame_size=(18000, 18000))
    dhp = segment(0xDE, struct.pack(">BHHB", 8, 8, 16, 1) + b"\x01\x11\x00")
    yield "hierarchical_dhp", b"\xff\xd8" + dhp + jpeg(grey, quality=50)[2:]


def subset_font(path, text):
    """The font at `path` cut down to the glyphs of `text`, by HarfBuzz's subsetter."""
    hb = ctypes.CDLL("libharfbuzz-subset.so.0")
    hb.hb_blob_create_from_file.restype = ctypes.c_void_p
    hb.hb_face_create.restype = ctypes.c_void_p
    hb.hb_face_create.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    hb.hb_subset_input_create_or_fail.restype = ctypes.c_void_p
    hb.hb_subset_input_unicode_set.restype = ctypes.c_void_p
    hb.hb_subset_input_unicode_set.argtypes = [ctypes.c_void_p]
    hb.hb_set_add.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    hb.hb_subset_or_fail.restype = ctypes.c_void_p
    hb.hb_subset_or_fail.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    hb.hb_face_reference_blob.restype = ctypes.c_void_p
    hb.hb_face_reference_blob.argtypes = [ctypes.c_void_p]
    hb.hb_blob_get_data.restype = ctypes.POINTER(ctypes.c_char)
    hb.hb_blob_get_data.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint)]
    face = hb.hb_face_create(hb.hb_blob_create_from_file(str(path).encode()), 0)
    request = hb.hb_subset_input_create_or_fail()
    unicodes = hb.hb_subset_input_unicode_set(request)
    for c in text:
        hb.hb_set_add(unicodes, ord(c))
    subset = hb.hb_subset_or_fail(face, request)
    assert subset, path
    length = ctypes.c_uint()
    data = hb.hb_blob_get_data(hb.hb_face_reference_blob(subset), ctypes.byref(length))
    return ctypes.string_at(data, length.value)


def font_seeds():
    sans = subset_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       "AVHello fi\u0633\u0644\u0627\u0645")
    cff = subset_font("/usr/share/fonts/opentype/freefont/FreeSans.otf", "AVHello Og")
    yield "dejavu_sans_subset", sans
    yield "free_sans_cff_subset", cff
    yield "collection", b"ttcf" + sans[4:]
    yield "cut_in_the_tables", sans[: len(sans) // 3]


def input_format_seeds():
    # Past the 16 bytes the check reads, so that what follows them is seeded too.
    head = 40
    picture = Image.new("RGB", (3, 2), (200, 10, 10))
    for name, fmt in [("png", "PNG"), ("jpeg", "JPEG"), ("gif", "GIF"), ("bmp", "BMP"),
                      ("webp", "WEBP"), ("tiff", "TIFF")]:
        out = io.BytesIO()
        picture.save(out, fmt)
        yield name, out.getvalue()[:head]
    yield "tiff_big_endian", b"MM\0*\0\0\0\x08\0\x01\x01\0\0\x03\0\0\0\x01\0\x03\0\0"
    yield "gif87a", b"GIF87a\x03\0\x02\0\x80\0\0" + bytes(30)
    yield "bigtiff", b"II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0"

    def box(kind, body):
        return struct.pack(">I", 8 + len(body)) + kind + body

    def ftyp(major, *compatible):
        return box(b"ftyp", major + b"\0\0\x02\0" + b"".join(compatible))

    yield "mp4", ftyp(b"isom", b"isom", b"iso2", b"avc1", b"mp41") + box(b"free", b"")
    yield "quicktime", ftyp(b"qt  ", b"qt  ") + box(b"wide", b"") + box(b"mdat", bytes(8))
    yield "quicktime_old", box(b"wide", b"") + box(b"mdat", bytes(16))
    yield "quicktime_moov_first", box(b"moov", box(b"mvhd", bytes(24)))
    yield "heic", ftyp(b"heic", b"mif1", b"heic") + box(b"meta", bytes(8))
    yield "heif_mif1", ftyp(b"mif1", b"mif1", b"heic") + box(b"meta", bytes(8))
    yield "avif", ftyp(b"avif", b"avif", b"mif1", b"miaf") + box(b"meta", bytes(8))
    yield "mp4_compatible_heic", ftyp(b"isom", b"heic", b"mif1")
    yield "matroska", bytes.fromhex("1a45dfa39f4286810142f7810142f2810442f381084282886d6174726f736b61")
    yield "webm", bytes.fromhex("1a45dfa39f4286810142f7810142f281044282847765626d42878104")
    yield "avi", b"RIFF\x24\x10\0\0AVI LIST\x7a\x10\0\0hdrlavih"
    # Near misses and formats that are programs or lists of other files.
    yield "wave", b"RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0"
    yield "riff_cut_short", b"RIFF\x24\0\0\0WEB"
    yield "bmp_cut_short", b"BM\x46\0\0\0\0\0"
    yield "png_cut_short", b"\x89PNG\r\n"
    yield "ftyp_without_brand", b"\0\0\0\x1cftyp"
    yield "svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'
    yield "mvg", b"push graphic-context\nviewbox 0 0 4 4\npop graphic-context\n"
    yield "msl", b'<?xml version="1.0"?><image><read filename="x.png"/></image>'
    yield "playlist", b"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/passwd\n"
    yield "concat_list", b"ffconcat version 1.0\nfile a.mp4\n"
    yield "ppm", b"P6\n3 2\n255\n" + bytes(18)
    yield "empty", b""


def write(folder, seeds, suffix):
    folder = ROOT / folder
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds:
        (folder / f"{name}.{suffix}").write_bytes(data)


def main():
    profiles = dict(icc_profiles())
    write("color/fuzz/corpus", profiles.items(), "icc")
    write("image_recipe/fuzz/png_decode/corpus", png_seeds(profiles["display_p3"]), "png")
    write("image_recipe/fuzz/jpeg_decode/corpus", jpeg_seeds(profiles["display_p3"]), "jpg")
    write("font/fuzz/corpus", font_seeds(), "font")
    write("file_convert/fuzz/input_format/corpus", input_format_seeds(), "bin")


if __name__ == "__main__":
    main()
