#!/usr/bin/env python3
"""Writes the five built-in ICC display profiles into the colour module as constant bytes.

Usage: python3 color/tools/gen_icc_profiles.py [--seeds DIR] SRGB2014_ICC color/src/icc/icc_builtin_profile_data.cpp

With --seeds the five profiles are also written to DIR as files, to seed the ICC fuzzer.

SRGB2014_ICC is the ICC's published sRGB2014 profile (3024 bytes), as Debian's weasyprint package
ships it at /usr/lib/python3/dist-packages/weasyprint/pdf/sRGB2014.icc; it is copied unchanged
after its checksum and profile ID are verified.

The other four profiles are built here from their published definitions: display-class RGB
profiles with an XYZ PCS and a D50 PCS illuminant; colorants from the standard primaries and white,
adapted to D50 with the Bradford transform; wtpt = D50; chad = that Bradford matrix; one tone curve
shared by the three channels; a profile ID by the ICC's MD5 rule. Their text tags are sized so that
each profile has the byte size of the published profile of the same standard.
"""
import hashlib
import struct
import sys

SRGB2014_MD5 = "3947129e0967089c736f91a2989d89d8"
D50 = (0.9642, 1.0, 0.8249)
BRADFORD = [
    [0.8951, 0.2664, -0.1614],
    [-0.7502, 1.7135, 0.0367],
    [0.0389, -0.0685, 1.0296],
]
D65_XY = (0.3127, 0.3290)
ACES_WHITE_XY = (0.32168, 0.33767)
# Fixed so that regenerating gives the same bytes.
CREATION_DATE = (2026, 12, 14, 0, 0, 0)


# --- small linear algebra in double precision -------------------------------------------------
def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def mat_vec(a, v):
    return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]


def mat_inv(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [
        [(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
        [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
        [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det],
    ]


def xy_to_xyz(xy):
    x, y = xy
    return [x / y, 1.0, (1.0 - x - y) / y]


def bradford(source_white, destination_white):
    rho_s = mat_vec(BRADFORD, source_white)
    rho_d = mat_vec(BRADFORD, destination_white)
    scale = [[rho_d[i] / rho_s[i] if i == j else 0.0 for j in range(3)] for i in range(3)]
    return mat_mul(mat_inv(BRADFORD), mat_mul(scale, BRADFORD))


def rgb_to_xyz(primaries, white_xy):
    p = [xy_to_xyz(c) for c in primaries]
    columns = [[p[j][i] for j in range(3)] for i in range(3)]
    s = mat_vec(mat_inv(columns), xy_to_xyz(white_xy))
    return [[columns[i][j] * s[j] for j in range(3)] for i in range(3)]


# --- ICC encodings ---------------------------------------------------------------------------
def s15(v):
    raw = round(v * 65536.0)
    if not -(1 << 31) <= raw < (1 << 31):
        sys.exit(f"{v} does not fit an s15Fixed16Number")
    return struct.pack(">i", raw)


def xyz_tag(xyz):
    return b"XYZ \0\0\0\0" + b"".join(s15(v) for v in xyz)


def sf32_tag(values):
    return b"sf32\0\0\0\0" + b"".join(s15(v) for v in values)


def para_tag(function_type, params):
    return b"para\0\0\0\0" + struct.pack(">HH", function_type, 0) + b"".join(s15(v) for v in params)


def curv_gamma_tag(gamma):
    return b"curv\0\0\0\0" + struct.pack(">IH", 1, round(gamma * 256.0))


def mluc_tag(text):
    encoded = text.encode("utf-16-be")
    return b"mluc\0\0\0\0" + struct.pack(">II", 1, 12) + b"enUS" + struct.pack(">II", len(encoded), 28) + encoded


def desc_tag(text):
    ascii_part = text.encode("ascii") + b"\0"
    # ASCII count and text, empty Unicode part (language, count), empty ScriptCode part.
    return b"desc\0\0\0\0" + struct.pack(">I", len(ascii_part)) + ascii_part + struct.pack(">II", 0, 0) + b"\0" * 70


def text_tag(text):
    return b"text\0\0\0\0" + text.encode("ascii") + b"\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def md5_profile_id(profile):
    # The ICC rule: MD5 of the whole profile with the flags, rendering intent and ID zeroed.
    work = bytearray(profile)
    work[44:48] = b"\0" * 4
    work[64:68] = b"\0" * 4
    work[84:100] = b"\0" * 16
    return hashlib.md5(bytes(work)).digest()


def build_profile(version, tags):
    """tags: list of (signature, data); entries with identical data share one copy."""
    table_size = 4 + 12 * len(tags)
    offset = 128 + table_size
    body = b""
    placed = {}
    entries = []
    for signature, data in tags:
        if data not in placed:
            placed[data] = offset + len(body)
            body += pad4(data)
        entries.append(signature.encode("ascii") + struct.pack(">II", placed[data], len(data)))
    size = 128 + table_size + len(body)
    header = bytearray(128)
    header[0:4] = struct.pack(">I", size)
    header[8:12] = struct.pack(">I", version)
    header[12:16] = b"mntr"
    header[16:20] = b"RGB "
    header[20:24] = b"XYZ "
    header[24:36] = struct.pack(">6H", *CREATION_DATE)
    header[36:40] = b"acsp"
    header[68:80] = b"".join(s15(v) for v in D50)
    profile = bytearray(bytes(header) + struct.pack(">I", len(tags)) + b"".join(entries) + body)
    profile[84:100] = md5_profile_id(profile)
    return bytes(profile)


def display_profile(version, description, copyright_text, primaries, white_xy, trc, text_kind):
    to_d50 = bradford(xy_to_xyz(white_xy), D50)
    colorants = mat_mul(to_d50, rgb_to_xyz(primaries, white_xy))
    chad = [v for row in to_d50 for v in row]
    tags = [
        ("desc", text_kind[0](description)),
        ("cprt", text_kind[1](copyright_text)),
        ("wtpt", xyz_tag(D50)),
        ("rXYZ", xyz_tag([colorants[i][0] for i in range(3)])),
        ("gXYZ", xyz_tag([colorants[i][1] for i in range(3)])),
        ("bXYZ", xyz_tag([colorants[i][2] for i in range(3)])),
        ("rTRC", trc),
        ("gTRC", trc),
        ("bTRC", trc),
        ("chad", sf32_tag(chad)),
    ]
    return build_profile(version, tags)


V4_TEXTS = (mluc_tag, mluc_tag)
V2_TEXTS = (desc_tag, text_tag)
SRGB_PRIMARIES = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]
P3_PRIMARIES = [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)]
BT2020_PRIMARIES = [(0.708, 0.292), (0.170, 0.797), (0.131, 0.046)]
AP1_PRIMARIES = [(0.713, 0.293), (0.165, 0.830), (0.128, 0.044)]
SRGB_CURVE = para_tag(3, [2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045])

def built_profiles(srgb2014):
    return [
        ("DISPLAY_P3", 536, display_profile(
            0x04000000, "Display P3", "No copyright; free to use.",
            P3_PRIMARIES, D65_XY, SRGB_CURVE, V4_TEXTS)),
        ("S_RGB", 3024, srgb2014),
        ("BT_709", 596, display_profile(
            0x02000000, "ITU-R BT.709",
            "No copyright. This profile may be used, copied and changed by anyone without restriction.",
            SRGB_PRIMARIES, D65_XY, curv_gamma_tag(2.4), V2_TEXTS)),
        ("ACES_CG", 1092, display_profile(
            0x04300000, "ACEScg",
            "No copyright. ACEScg: linear light, the ACES AP1 primaries and the ACES white point "
            "(x 0.32168, y 0.33767), adapted to the D50 white of the profile connection space with "
            "the Bradford transform. This profile may be used, copied, changed and shared by anyone "
            "for any purpose, without restriction and without warranty.",
            AP1_PRIMARIES, ACES_WHITE_XY, para_tag(0, [1.0]), V4_TEXTS)),
        ("BT_2020", 732, display_profile(
            0x04300000, "ITU-R BT.2020",
            "No copyright. ITU-R BT.2020, gamma 2.4. This profile may be used, "
            "copied, changed and shared by anyone, without any restriction.",
            BT2020_PRIMARIES, D65_XY, para_tag(0, [2.4]), V4_TEXTS)),
    ]


def check_srgb2014(path):
    with open(path, "rb") as f:
        data = f.read()
    if hashlib.md5(data).hexdigest() != SRGB2014_MD5:
        sys.exit(f"{path}: not the published sRGB2014 profile (MD5 {hashlib.md5(data).hexdigest()})")
    if md5_profile_id(data) != data[84:100]:
        sys.exit(f"{path}: the profile ID does not follow the MD5 rule this tool applies")
    return data


def cpp_array(name, data):
    lines = []
    for at in range(0, len(data), 16):
        lines.append("    " + " ".join(f"0x{b:02x}," for b in data[at:at + 16]))
    return (f"const std::array<uint8_t, {len(data)}> {name}_ICC = {{{{\n" + "\n".join(lines) + "\n}};\n")


def main(srgb_path, target, seeds_dir=None):
    profiles = built_profiles(check_srgb2014(srgb_path))
    for name, size, data in profiles:
        if len(data) != size:
            sys.exit(f"{name}: {len(data)} bytes, expected {size}: adjust its text tags")
    if seeds_dir:
        # The same profiles as files, to seed the ICC fuzzer.
        for name, _, data in profiles:
            with open(f"{seeds_dir}/{name.lower()}.icc", "wb") as f:
                f.write(data)
    parts = [
        "// GENERATED by color/tools/gen_icc_profiles.py; do not edit by hand.\n",
        "// Regenerate: python3 color/tools/gen_icc_profiles.py "
        "/usr/lib/python3/dist-packages/weasyprint/pdf/sRGB2014.icc "
        "color/src/icc/icc_builtin_profile_data.cpp\n",
        '#include "color/src/icc/icc_builtin_profile_data.hpp"\n\n',
        "namespace zanbrel {\n\n",
    ]
    for name, _, data in profiles:
        parts.append(cpp_array(name, data) + "\n")
    parts.append("}  // namespace zanbrel\n")
    with open(target, "w") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    args = sys.argv[1:]
    seeds = None
    if len(args) == 4 and args[0] == "--seeds":
        seeds, args = args[1], args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    main(args[0], args[1], seeds)
