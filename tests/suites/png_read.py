"""The suites' own PNG reader: 8-bit RGB and RGBA and indexed images of any
depth, not interlaced, read without the programs' code or any library but
zlib."""
import struct
import zlib


def read_png(data):
    """(width, height, the pixels as r, g, b bytes, row by row)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    chunks = b""
    palette = b""
    width = height = depth = colour = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    bits = {2: 24, 6: 32, 3: depth}[colour]
    step = max(1, bits // 8)  # the bytes a filter looks back
    stride = (width * bits + 7) // 8
    raw = zlib.decompress(chunks)
    rgb = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                best = min((abs(p - left), 0, left), (abs(p - up), 1, up),
                           (abs(p - corner), 2, corner))
                line[i] = (line[i] + best[2]) & 0xFF
        previous = line
        for x in range(width):
            if colour == 3:
                bit = x * depth
                index = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                rgb += palette[index * 3:index * 3 + 3]
            else:
                rgb += line[x * step:x * step + 3]
    return width, height, bytes(rgb)
