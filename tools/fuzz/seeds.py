#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into
tests/fuzz/corpus/<target>/seed-NN. Fuzzing grows and `-merge=1` minimises the
corpus from these; the seeds themselves are kept so that the replay in the
suite always covers the shapes each reader must handle."""
import os
import struct
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
corpus = os.path.join(root, "tests", "fuzz", "corpus")


def b(s):
    return s.encode("utf-8", "surrogatepass") if isinstance(s, str) else s


def uleb(v):
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def lsda(call_sites, actions=b"", lpstart=0xFF, ttype=0xFF):
    """A table with uleb128 call sites: (start, length, pad, action)."""
    table = b"".join(uleb(s) + uleb(l) + uleb(p) + uleb(a) for s, l, p, a in call_sites)
    head = bytes([lpstart, ttype]) if ttype == 0xFF else bytes([lpstart, ttype]) + uleb(0)
    return head + bytes([0x01]) + uleb(len(table)) + table + actions


seeds = {
    "utf8": [
        "plain ascii", "\u00e9t\u00e9", "\u20ac", "\U0001F600", b"\xc0\x80", b"\xed\xa0\x80",
        b"\xf4\x90\x80\x80", b"\xe2\x82", b"\xf0\x9f\x98", b"\xff", "a" * 100 + "\u00e9",
        b"a" * 70 + b"\xe2\x28\xa1", "\u00e9" * 40 + "\U0001F600" * 10, b"\xe0\x80\x80",
        b"\xf8\x88\x80\x80\x80", b"abc\x80def",
    ],
    # radix byte (2 + b % 35), width byte (b % 10), then the text
    "parse_int": [
        bytes([8, w]) + b(t)
        for w, t in [(0, "255"), (1, "-128"), (1, "128"), (5, "+0"), (5, "-"), (5, "+"),
                     (6, ""), (7, "-9223372036854775808"), (6, "99999999999999999999"),
                     (9, "-170141183460469231731687303715884105728"),
                     (8, "340282366920938463463374607431768211456"), (4, "12a"),
                     (0, "-0"), (3, "+-5")]
    ] + [bytes([14, 6]) + b"ffffffffffffffff", bytes([34, 7]) + b"Zz9", bytes([0, 2]) + b"1011"],
    "parse_float": [
        "1.5", ".5", "5.", "1e10", "1e-400", "inf", "-Infinity", "NaN", "+.e1", "0.1",
        "2.2250738585072011e-308", "1.7976931348623157e308", "65520", "6.103515625e-05",
        "1e", "1e+", "-0", "1" * 800 + "e-780", "0." + "0" * 400 + "1", "3.4028235e38",
        "1.00000005960464477539062499", "9007199254740993", "", "+", ".", "1__2", "0x10",
    ],
    "net_addr": [
        "127.0.0.1", "::1", "[::1]:80", "1.2.3.4:65535", "::ffff:1.2.3.4", "fe80::1%3",
        "[fe80::1%3]:1", "1:2:3:4:5:6:7:8", "01.2.3.4", "256.0.0.1", "1::2::3", "::",
        "[::]:0", "1.2.3.4:65536", "[1:2:3:4:5:6:7::]:8080", "ABCD:ef01::2", "1.2.3",
    ],
    "demangle": [
        "_ZN4orva2rt19lang_start_internal17h0123456789abcdefE",
        "_ZN4tour4main17h00112233aabbccddE.llvm.1234ABCD", "_ZN4tour4main.llvm.xyz",
        "_JNvCs_1a1b", "_JINvC1a1fFG_RL0_uEuE", "_JNvMs_NvC4tour4implNvC4tour5Shape3new",
        "_JINvC1f1gKRe616263_KRe_KRe2227_KRec3a90a_Ke616263_E", "_JNCNvC4tour4mains0_0",
        "_JINvC1f1gFUKCEuFK9zelk_callEuFUEuE", "_ZN4tour3$u7b$$u7d$E", "_JNvC7u30i_qzb5caf",
        "_ZN3abc3defE.cold", "not a symbol", "_J", "_JB_", "_JINvC1f1gDNvC1a1bEE",
    ],
    # extension length byte and extension, then the path
    "path": [
        b"\x02md" + b"a/b.txt", b"\x00" + b"..x", b"\x02md" + b"..x", b"\x00" + b"a/..x",
        b"\x00" + b"a/...", b"\x01x" + b"/", b"\x00" + b"./a//b/./c/", b"\x03tar" + b"..",
        b"\x00" + b"//a/../b", b"\x02gz" + b"a.tar", b"\x00" + b".bashrc", b"\x01y" + b".",
        b"\x00" + b"\xc3/\xa9.\xff",
    ],
    # needle length byte and needle, then the haystack
    "search": [
        b"\x03abc" + b"xxabcabcab", b"\x00" + b(" h\u00e9llo"), b"\x02aa" + b"aaaaa",
        b"\x04" + b("\u00e9\u00e9") + b("a\u00e9\u00e9\u00e9b"),
        b"\x05aabaa" + b"aabaabaabaa" * 6, b"\x01\n" + b"line\n" * 30,
        b"\x08" + b"abcdabce" + b"abcdabcdabce" * 8, b"\x04" + b("\U0001F600") + b("x\U0001F600y"),
    ],
    # lpad style byte, ip (2 bytes), then the table
    "lsda": [
        b"\x00\x10\x00" + lsda([(0, 0x20, 0x40, 0)]),
        b"\x00\x30\x00" + lsda([(0, 0x20, 0x40, 0), (0x20, 0x20, 0x50, 1)], actions=b"\x01\x00"),
        b"\x00\x10\x00" + lsda([(0, 0x20, 0, 0)]),
        b"\x01\x10\x00" + lsda([(0, 0x20, 0x40, 1)], actions=b"\x7f\x00"),
        b"\x00\x10\x00" + bytes([0xFF, 0xFF, 0x1B]) + uleb(0),
        b"\x00\x10\x00" + bytes([0x10]) + struct.pack("<i", -16) + bytes([0xFF, 0x01, 0x04]),
        b"\x00\x10\x00" + lsda([(0, 0x20, 0x40, 200)]),
    ],
    # values, counts, then template items; any bytes make a valid template
    "fmt_template": [
        bytes(range(0, 256, 3)), bytes(range(255, 0, -5)),
        b"\x05hello" + bytes(20) + b"\x50\x0b\x1f\x0f" * 12,
        b"\x00" * 16 + b"\x60\xff" * 30, bytes([0x41, 0x90, 0x22, 0x77] * 40),
    ],
}


def lcg_bytes(seed, n):
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out.append(x >> 56)
    return bytes(out)


# key-space byte, then operations: grow, shrink and mixed runs
seeds["btree"] = [bytes([k]) + lcg_bytes(k * 7 + 1, n)
                  for k, n in [(2, 600), (16, 1200), (60, 2000), (255, 2000), (0, 400)]]

for target, inputs in seeds.items():
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    for i, data in enumerate(inputs):
        with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
            f.write(b(data))
print("seeds written under", corpus)
