#!/usr/bin/env python3
"""Writes streams.bin: zlib streams made by Python's zlib (the reference
implementation) over deterministic inputs, for the inflate tests.

Each record: kind (u8), size (u32 LE), seed (u32 LE), stream length (u32 LE),
stream bytes. The test regenerates the input from (kind, size, seed) with the
same generator and checks that inflating the stream gives it back.

Run from this directory: python3 gen_streams.py
"""
import struct
import zlib

MASK = (1 << 64) - 1
WORDS = [b"orva", b"tour", b"demo", b"worker", b"frame", b"symbol", b"line", b"inline",
         b"stack", b"unwind", b"panic", b"=", b"(", b")", b"{", b"}", b"0x1f", b"return"]


def lcg(x):
    return (x * 6364136223846793005 + 1442695040888963407) & MASK


def plain(kind, size, seed):
    x = seed | 1
    out = bytearray()
    if kind == 0:  # text-like: words, spaces and newlines
        n = 0
        while len(out) < size:
            x = lcg(x)
            out += WORDS[(x >> 33) % len(WORDS)]
            n += 1
            out += b"\n" if n % 11 == 0 else b" "
    elif kind == 1:  # incompressible bytes
        while len(out) < size:
            x = lcg(x)
            out.append(x >> 56)
    else:  # runs of one byte, some long
        while len(out) < size:
            x = lcg(x)
            out += bytes([x >> 56]) * (((x >> 40) % 300) + 1)
    return bytes(out[:size])


SETTINGS = [
    dict(level=0),
    dict(level=1),
    dict(level=6),
    dict(level=9),
    dict(level=6, strategy=zlib.Z_FIXED),
    dict(level=6, strategy=zlib.Z_HUFFMAN_ONLY),
    dict(level=6, strategy=zlib.Z_RLE),
    dict(level=9, wbits=9),
    dict(level=6, memLevel=1),
]


def compress(data, level, wbits=15, memLevel=8, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, memLevel, strategy)
    return c.compress(data) + c.flush()


def main():
    records = bytearray()
    seed = 7
    for kind, sizes in ((0, (0, 1, 300, 40000)), (1, (1, 300, 5000)), (2, (300, 40000))):
        for size in sizes:
            for s in SETTINGS:
                seed += 1
                data = plain(kind, size, seed)
                z = compress(data, **s)
                assert zlib.decompress(z) == data
                records += struct.pack("<BIII", kind, size, seed, len(z)) + z
    with open("streams.bin", "wb") as f:
        f.write(records)


if __name__ == "__main__":
    main()
