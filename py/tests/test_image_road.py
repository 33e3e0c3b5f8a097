"""PNG bytes in, composition through the image nodes, PNG bytes out: the main road from Python."""
import struct
import zlib

import pytest

import _py


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(width, height, rows, bit_depth):
    """A minimal RGBA PNG: no filtering, no colour chunks (so sRGB by default)."""
    sample = "B" if bit_depth == 8 else "H"
    raw = b"".join(
        b"\x00" + struct.pack(f">{len(row)}{sample}", *row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw))
            + _chunk(b"IEND", b""))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """(width, height, bit depth, rows of RGBA samples) of an 8- or 16-bit RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color_type = struct.unpack(">IIBB", body[:10])
            assert color_type == 6
        elif kind == b"IDAT":
            idat += body
        pos += length + 12
    raw = zlib.decompress(idat)
    bpp = 4 * depth // 8
    stride = width * bpp
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            up_left = previous[i - bpp] if i >= bpp else 0
            predictor = [0, left, up, (left + up) // 2, _paeth(left, up, up_left)][kind]
            line[i] = (line[i] + predictor) & 0xFF
        sample = "B" if depth == 8 else "H"
        rows.append(list(struct.unpack(f">{stride * 8 // depth}{sample}", bytes(line))))
        previous = line
    return width, height, depth, rows


def _as_unit(rows, depth):
    scale = 255.0 if depth == 8 else 65535.0
    return [[v / scale for v in row] for row in rows]


def _source_rows(width, height, depth):
    top = 255 if depth == 8 else 65535
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row += [x * top // (width - 1), y * top // (height - 1), (x + y) * top // 10, top]
        rows.append(row)
    return rows


def _composition(png_bytes):
    image = _py.image_from_bytes_internal(_py.bytes_constant_internal(png_bytes))
    return _py.composition_from_image_internal(image)


@pytest.mark.parametrize("depth", [8, 16])
def test_png_round_trip_keeps_the_pixels(context, depth):
    source = _source_rows(6, 5, depth)
    recipe = _composition(encode_png(6, 5, source, depth)).execute(context).as_composition()
    width, height, out_depth, rows = decode_png(recipe.to_image_bytes(context))
    assert (width, height) == (6, 5)
    expected = _as_unit(source, depth)
    got = _as_unit(rows, out_depth)
    for want_row, got_row in zip(expected, got):
        assert got_row == pytest.approx(want_row, abs=1.0 / 255)
    # The composition can be rendered again.
    assert recipe.to_image_bytes(context)[:8] == b"\x89PNG\r\n\x1a\n"


def test_negative_inverts_encoded_values(context):
    source = _source_rows(4, 3, 8)
    graph = _py.composition_negative_internal(_composition(encode_png(4, 3, source, 8)))
    _, _, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    for want_row, got_row in zip(_as_unit(source, 8), _as_unit(rows, depth)):
        for i, (want, got) in enumerate(zip(want_row, got_row)):
            expected = want if i % 4 == 3 else 1.0 - want
            assert got == pytest.approx(expected, abs=1.0 / 255)


def test_undecodable_bytes_fail_at_execution(context):
    graph = _composition(b"not an image")
    with pytest.raises(RuntimeError):
        graph.execute(context)


def _icc_profile(space, tags=()):
    """A profile of a header naming the data colour space `space` and the tags (signature, data)."""
    table, data = b"", b""
    for signature, body in tags:
        table += signature + struct.pack(">II", 132 + 12 * len(tags) + len(data), len(body))
        data += body
    header = bytearray(128)
    header[16:20], header[20:24], header[36:40] = space, b"XYZ ", b"acsp"
    body = bytes(header[4:]) + struct.pack(">I", len(tags)) + table + data
    return struct.pack(">I", 4 + len(body)) + body


_TERMINAL_BYTES = b"\x1b\n\xc2\x9b"  # ESC, LF and U+009B, which some terminals take as CSI


@pytest.mark.parametrize("profile, text", [
    (_icc_profile(b"\x1b\n[2"), r"Unsupported color format: the PNG's ICC profile has colour "
     r"space \u{1b}\n[2, which cannot describe its 8-bit RGB Alpha pixels"),
    (_icc_profile(b"\xc2\x9bAB"), r"Unsupported color format: the PNG's ICC profile has colour "
     r"space \u{9b}AB, which cannot describe its 8-bit RGB Alpha pixels"),
    (_icc_profile(b"RGB ", [(tag, _TERMINAL_BYTES + bytes(8)) for tag in
                            (b"rTRC", b"gTRC", b"bTRC", b"rXYZ", b"gXYZ", b"bXYZ", b"wtpt")]),
     r"ICC profile unexpected data type: \u{1b}\n\u{9b}"),
])
def test_icc_profile_texts_in_errors_are_escaped(context, profile, text):
    plain = encode_png(1, 1, [[1, 2, 3, 255]], 8)
    iccp = _chunk(b"iCCP", b"p\0\0" + zlib.compress(profile))
    png = plain[:33] + iccp + plain[33:]  # after the signature and IHDR
    with pytest.raises(RuntimeError) as failure:
        _composition(png).execute(context).as_composition().to_image_bytes(context)
    assert str(failure.value) == text


def test_cmyk_jpeg_written_by_pillow_is_not_a_negative(context):
    """Pillow, like most writers, stores CMYK inverted behind an Adobe marker. Through
    ps_cmyk.icc (Debian's libgs-common, 16-bit tables ending in XYZ), paper white must come out
    white; the inks are the values LittleCMS gives for that profile."""
    import io
    from PIL import Image

    inks = [((0, 0, 0, 0), (255, 255, 255)), ((0, 0, 0, 255), (0, 0, 0)),
            ((255, 0, 0, 0), (0, 255, 255)), ((0, 0, 0, 128), (187, 187, 187))]
    source = Image.new("CMYK", (8 * len(inks), 8))
    for i, (ink, _) in enumerate(inks):
        source.paste(ink, (8 * i, 0, 8 * i + 8, 8))
    with open("/usr/share/color/icc/ghostscript/ps_cmyk.icc", "rb") as profile:
        icc = profile.read()
    buffer = io.BytesIO()
    source.save(buffer, "JPEG", quality=100, icc_profile=icc)
    recipe = _composition(buffer.getvalue()).execute(context).as_composition()
    _, _, depth, rows = decode_png(recipe.to_image_bytes(context))
    (middle_row,) = _as_unit([rows[4]], depth)
    for i, (ink, expected) in enumerate(inks):
        pixel = [v * 255 for v in middle_row[4 * (8 * i + 4):4 * (8 * i + 4) + 3]]
        assert pixel == pytest.approx(list(expected), abs=1.5), f"ink {ink}"
