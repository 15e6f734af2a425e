#!/usr/bin/env python3
"""Writes the seeds of answers_fuzz into fuzz/answers-seeds: the answers xterm,
kitty, tmux and foot give to the start-up queries (as their protocols describe
them), each put among typed keys, some sent in 8-bit form, some in pieces; and
key streams with answers, cut-up answers and answers that never end in them.

An input is [answer length][where][how][answer][pieces of keys], each piece led
by a byte: its length less 1 (low four bits) and its delay in 12 ms (high four).
"how": the answer's pieces' length less 1 (bits 0-2), their gap (bits 3-6, an
index into GAPS_MS, as in answers_fuzz.cpp), 8-bit form (bit 7)."""
import os

ESC, ST = b"\x1b", b"\x1b\\"

ANSWERS = {
    "xterm-da": ESC + b"[?64;1;2;4;6;9;15;16;17;18;21;22;28;29c",
    "xterm-da2": ESC + b"[>41;390;0c",
    "xterm-version": ESC + b"P>|XTerm(390)" + ST,
    "xterm-tcap-rgb": ESC + b"P1+r524742=38" + ST,
    "xterm-tcap-none": ESC + b"P0+r5463" + ST,
    "xterm-rqss": ESC + b"P1$r0;48:2::1:2:3m" + ST,
    "xterm-sixel-colours": ESC + b"[?1;0;256S",
    "xterm-sixel-size": ESC + b"[?2;0;1000;1000S",
    "xterm-cell": ESC + b"[6;16;8t",
    "xterm-area": ESC + b"[4;400;640t",
    "xterm-mode": ESC + b"[?2026;2$y",
    "xterm-osc-bel": ESC + b"]11;rgb:ffff/ffff/ffff\x07",
    "xterm-osc-st": ESC + b"]10;rgb:0000/0000/0000" + ST,
    "kitty-graphics": ESC + b"_Gi=31;OK" + ST,
    "kitty-graphics-error": ESC + b"_Gi=31;ENOENT:no such file" + ST,
    "kitty-da": ESC + b"[?62;c",
    "kitty-version": ESC + b"P>|kitty(0.39.1)" + ST,
    "kitty-tcap": ESC + b"P1+r524742=74727565" + ST,
    "tmux-version": ESC + b"P>|tmux 3.3a" + ST,
    "tmux-da": ESC + b"[?1;2;4c",
    "tmux-da2": ESC + b"[>84;0;0c",
    "foot-version": ESC + b"P>|foot(1.16.2)" + ST,
    "foot-da": ESC + b"[?62;4;22c",
    "foot-sixel-size": ESC + b"[?2;0;4096;4096S",
    "utf8-version": ESC + "P>|t\u00dcrm(\u00e9)".encode() + ST,
    "sos": ESC + b"Xanything" + ST,
    "pm": ESC + b"^anything" + ST,
}


GAPS_MS = [0, 5, 15, 30, 45, 49, 50, 60, 90, 100, 120, 140, 149, 150, 180, 200]


def how(pieces, gap_ms, eight_bit=False):
    return (pieces - 1) | (GAPS_MS.index(gap_ms) << 3) | (0x80 if eight_bit else 0)


def piece(data, delay=0):
    out = b""
    while data:
        chunk, data = data[:16], data[16:]
        out += bytes([(delay << 4) | (len(chunk) - 1)]) + chunk
        delay = 0
    return out


def seed(answer, keys, where=1, how=0):
    return bytes([len(answer), where, how]) + answer + keys


KEYS = piece(b"ab") + piece(ESC + b"[A", 1) + piece(b"\r", 2)

seeds = {}
for i, (name, answer) in enumerate(sorted(ANSWERS.items())):
    seeds[name] = seed(answer, KEYS, where=i % 4)
    seeds[name + "-8bit-pieces"] = seed(answer, KEYS, where=1, how=how(1 + i % 8, [0, 5, 15][i % 3], True))
    # A pause inside it, within the answer gap, and one of the whole gap.
    seeds[name + "-paused"] = seed(answer, KEYS, where=i % 4, how=how(3 + i % 6, [90, 100, 140, 149][i % 4], i % 2 == 1))
    seeds[name + "-late"] = seed(answer, KEYS, where=1, how=how(1 + i % 8, [150, 180, 200][i % 3], i % 2 == 0))
# Streams: all of a terminal's answers among keys, cut up, in 8-bit form, never ending.
xterm = b"".join(ANSWERS[k] for k in ("xterm-tcap-rgb", "xterm-rqss", "xterm-sixel-colours",
                                       "xterm-sixel-size", "xterm-version", "xterm-da"))
kitty = b"".join(ANSWERS[k] for k in ("kitty-graphics", "xterm-cell", "xterm-area", "kitty-version", "kitty-da"))
seeds["stream-xterm"] = seed(b"", piece(b"x" + xterm + b"y"))
seeds["stream-kitty-late"] = seed(ANSWERS["tmux-version"], piece(b"x") + piece(kitty, 15) + piece(b"y"), where=2)
seeds["stream-eight-bit"] = seed(ANSWERS["foot-da"], piece(b"a\x9b?64;4c\x90>|xterm\x9c\x9fGi=31;OK\x9c\x9b6;16;8tb"))
seeds["stream-bytewise"] = seed(ANSWERS["kitty-da"], b"".join(piece(bytes([c]), 3) for c in b"x" + kitty + b"y"))
seeds["stream-unfinished"] = seed(ANSWERS["xterm-da"], piece(ESC + b"P>|xterm(1)") + piece(b"ab", 15) + piece(ESC, 2))
seeds["stream-unfinished-csi"] = seed(ANSWERS["xterm-cell"], piece(ESC + b"[?64;1") + piece(b"ab", 15))
seeds["stream-late-end"] = seed(ANSWERS["kitty-graphics"], piece(ESC + b"P>|S") + piece(b"T" + ST, 15) + piece(ST, 15))
seeds["stream-alt-keys"] = seed(ANSWERS["xterm-sixel-colours"], piece(ESC + b"P") + piece(b"a", 5) + piece(ESC + b"_", 1)
                                + piece(ESC + b"\\", 5) + piece(ESC + b"[1;2S" + ESC + b"[1;2P"), where=3)

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "answers-seeds")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
