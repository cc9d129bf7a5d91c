#!/usr/bin/env python3
"""Writes fuzz seeds for the DWARF reader (tests/fuzz/corpus/dwarf/) from the
symbolizer test fixture built with gcc and clang: each seed is the record
container the fuzz entry reads ({u8 kind, u32 length, bytes} per section)."""
import os, struct, subprocess, sys, tempfile

NAMES = [".debug_abbrev", ".debug_addr", ".debug_aranges", ".debug_info", ".debug_line",
         ".debug_line_str", ".debug_loc", ".debug_loclists", ".debug_ranges",
         ".debug_rnglists", ".debug_str", ".debug_str_offsets", ".debug_types"]


def sections(path):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3a)
    hdrs = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    strtab = hdrs[shstrndx]
    out = {}
    for h in hdrs:
        name = data[strtab[4] + h[0]:].split(b"\0", 1)[0].decode()
        if h[1] != 8:  # not SHT_NOBITS
            out[name] = data[h[4]:h[4] + h[5]]
    return out


def container(main, package=None):
    blob = b""
    for kind, name in enumerate(NAMES):
        if name in main:
            blob += struct.pack("<BI", kind, len(main[name])) + main[name]
    if package:
        for kind, name in enumerate(NAMES):
            if name + ".dwo" in package:
                d = package[name + ".dwo"]
                blob += struct.pack("<BI", 32 + kind, len(d)) + d
        for kind, name in ((45, ".debug_cu_index"), (46, ".debug_tu_index")):
            if name in package:
                blob += struct.pack("<BI", kind, len(package[name])) + package[name]
    return blob


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fx = os.path.join(root, "tests/backtrace/symbolize/dwarf/fixtures")
    out = os.path.join(root, "tests/fuzz/corpus/dwarf")
    os.makedirs(out, exist_ok=True)
    builds = [("g++", "-O2 -g -gdwarf-5", None), ("g++", "-O2 -g -gdwarf-4", None),
              ("clang++", "-std=c++20 -O2 -g -gdwarf-5", None),
              ("clang++", "-std=c++20 -O2 -g -gdwarf-4 -fdebug-types-section", None),
              ("g++", "-O2 -g -gdwarf-4 -gsplit-dwarf", "dwp"),
              ("clang++", "-std=c++20 -O2 -g -gdwarf-5 -gsplit-dwarf", "llvm-dwp")]
    for i, (cc, flags, packer) in enumerate(builds):
        with tempfile.TemporaryDirectory() as d:
            prog = os.path.join(d, "fixture")
            subprocess.check_call(f"cd {d} && {cc} {flags} -I{fx} {fx}/main.cpp {fx}/second.cpp "
                                  f"-o {prog}", shell=True)
            pkg = None
            if packer:
                subprocess.check_call(f"cd {d} && {packer} -e {prog} -o {prog}.dwp", shell=True)
                pkg = sections(prog + ".dwp")
            blob = container(sections(prog), pkg)
        with open(os.path.join(out, f"seed-{i:02d}"), "wb") as f:
            f.write(blob)
    return 0


if __name__ == "__main__":
    sys.exit(main())
