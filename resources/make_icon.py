#!/usr/bin/env python3
"""Draws the program's icon (a dusk-blue disc with a light play triangle
under a half shadow) at 48, 32 and 16 pixels and writes it as a .ico file."""
import math
import struct
import sys


def pixel(x, y, size):
    """BGRA of the pixel whose centre is (x+0.5, y+0.5) on a size x size grid."""
    c = size / 2
    u, v = (x + 0.5 - c) / c, (y + 0.5 - c) / c  # -1..1, v grows downwards
    r = math.hypot(u, v)
    edge = 1.0 / c  # one pixel, for soft edges
    disc = max(0.0, min(1.0, (0.94 - r) / edge + 0.5))
    if disc == 0:
        return (0, 0, 0, 0)
    # The disc: blue at the top left, dusk violet at the bottom right.
    t = (u + v + 2) / 4
    red, green, blue = 40 + 90 * t, 70 - 30 * t, 190 - 40 * t
    # The penumbra: the lower right half a shade darker.
    if u + v > 0.15:
        red, green, blue = red * 0.72, green * 0.72, blue * 0.72
    # The play triangle: points (-0.3,-0.45), (-0.3,0.45), (0.5,0).
    inside = u > -0.3 and abs(v) < 0.45 * (0.5 - u) / 0.8
    if inside:
        red, green, blue = 250, 240, 200
    return (int(blue), int(green), int(red), int(255 * disc))


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up rows
        rows.append(b"".join(bytes(pixel(x, y, size)) for x in range(size)))
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)  # transparency comes from the alpha
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask),
                         0, 0, 0, 0)
    return header + xor + and_mask


def main():
    sizes = [48, 32, 16]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
