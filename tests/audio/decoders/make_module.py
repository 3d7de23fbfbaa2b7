#!/usr/bin/env python3
"""Writes a small tracker module: one looped sine sample and two patterns of a plain tune.

Usage: make_module.py OUT [--format mod|stk|s3m|xm] [--title TEXT] [--orders N] [--speed TICKS]
  mod: ProTracker, 31 samples, "M.K."    stk: Soundtracker, 15 samples, no signature
  s3m: Scream Tracker 3                  xm:  FastTracker 2
One pattern lasts 64 rows x TICKS ticks x 20 ms (speed 6: 7.68 s), so --orders sets the length.
"""
import argparse
import math
import struct

PERIODS = [428, 381, 339, 320, 285, 254, 226, 214]  # C-2 .. C-3 (Amiga periods)
NOTES = [0, 2, 4, 5, 7, 9, 11, 12]                    # the same scale in semitones
WAVE = bytes((int(round(100 * math.sin(2 * math.pi * i / 32))) & 0xFF) for i in range(32))


def tune(pattern):
    """(row, channel, scale step) of each note of a pattern."""
    for row in range(64):
        if row % 4 == 0:
            yield row, 0, (row // 4 + pattern) % 8
        if row % 16 == 8:
            yield row, 1, (row // 16 + 2 * pattern) % 8


def order_list(orders):
    # Players count stored patterns over every entry, played or not: both patterns are listed.
    return [i % 2 for i in range(max(orders, 2))], orders


def amiga(title, orders, speed, samples):
    def cell(sample, period, effect=0, param=0):
        return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])

    out = title.encode()[:20].ljust(20, b"\0")
    out += b"sine".ljust(22, b"\0") + struct.pack(">HBBHH", len(WAVE) // 2, 0, 64, 0, len(WAVE) // 2)
    out += (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * (samples - 1)
    listed, played = order_list(orders)
    out += bytes([played, 127 if samples == 31 else 120]) + bytes(listed).ljust(128, b"\0")
    if samples == 31:
        out += b"M.K."
    for p in range(2):
        rows = [[cell(0, 0)] * 4 for _ in range(64)]
        for row, channel, step in tune(p):
            rows[row][channel] = cell(1, PERIODS[step])
        if p == 0:
            rows[0][3] = cell(0, 0, 0xF, speed)
        out += b"".join(b"".join(r) for r in rows)
    return out + WAVE


def s3m(title, orders, speed):
    listed, played = order_list(orders)
    order_bytes = bytes(listed[:played]) + (b"\xff" if played % 2 else b"")  # an even count
    head_size = 0x60 + len(order_bytes) + 2 + 2 * 2
    inst_at = (head_size + 15) // 16 * 16
    pats = []
    for p in range(2):
        rows = [b""] * 64
        for row, channel, step in tune(p):
            octave, semitone = divmod(NOTES[step] + 4 * 12, 12)
            rows[row] += bytes([0x20 | channel, (octave << 4) | semitone, 1])
        packed = b"".join(r + b"\0" for r in rows)
        pats.append(struct.pack("<H", len(packed) + 2) + packed)
    pat_at = inst_at + 0x50
    pat_offsets = []
    body = b""
    for data in pats:
        pat_offsets.append(pat_at + len(body))
        body += data + b"\0" * ((-len(data)) % 16)
    sample_at = pat_at + len(body)
    header = title.encode()[:27].ljust(28, b"\0") + bytes([0x1A, 16, 0, 0])
    header += struct.pack("<HHHHHH", len(order_bytes), 1, 2, 0, 0x1320, 2) + b"SCRM"
    header += bytes([64, speed, 125, 0xB0, 0, 0]) + bytes(8) + struct.pack("<H", 0)
    header += bytes([0, 8, 1, 9] + [255] * 28)
    header += order_bytes + struct.pack("<H", inst_at // 16)
    header += b"".join(struct.pack("<H", o // 16) for o in pat_offsets)
    header = header.ljust(inst_at, b"\0")
    memseg = sample_at // 16
    unsigned = bytes((b + 128) & 0xFF for b in WAVE)  # S3M samples are unsigned here
    inst = bytes([1]) + b"".ljust(12, b"\0") + bytes([memseg >> 16]) + struct.pack("<H", memseg & 0xFFFF)
    inst += struct.pack("<IIIBBBB", len(WAVE), 0, len(WAVE), 64, 0, 0, 1) + struct.pack("<I", 8363)
    inst += bytes(12) + b"sine".ljust(28, b"\0") + b"SCRS"
    return header + inst + body + unsigned


def xm(title, orders, speed):
    listed, played = order_list(orders)
    header = b"Extended Module: " + title.encode()[:20].ljust(20, b"\0") + b"\x1a"
    header += b"make_module.py".ljust(20, b"\0") + struct.pack("<H", 0x0104)
    header += struct.pack("<IHHHHHHHH", 276, played, 0, 4, 2, 1, 1, speed, 125)
    header += bytes(listed).ljust(256, b"\0")
    out = header
    for p in range(2):
        rows = [[b"\x80"] * 4 for _ in range(64)]  # packed empty cells
        for row, channel, step in tune(p):
            rows[row][channel] = bytes([0x80 | 0x01 | 0x02, NOTES[step] + 4 * 12 + 1, 1])
        data = b"".join(b"".join(r) for r in rows)
        out += struct.pack("<IBHH", 9, 0, 64, len(data)) + data
    # One instrument with one sample, deltas of signed 8-bit data.
    deltas, last = bytearray(), 0
    for b in WAVE:
        value = b - 256 if b > 127 else b
        deltas.append((value - last) & 0xFF)
        last = value
    inst = b"sine".ljust(22, b"\0") + bytes([0]) + struct.pack("<H", 1)
    inst += struct.pack("<I", 40) + bytes(96) + bytes(48) + bytes(48) + bytes(14) + struct.pack("<H", 0) + bytes(22)
    inst = struct.pack("<I", 4 + len(inst)) + inst
    sample = struct.pack("<IIIBbBBbB", len(WAVE), 0, len(WAVE), 64, 0, 1, 128, 0, 0) + b"sine".ljust(22, b"\0")
    return out + inst + sample + bytes(deltas)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--format", choices=["mod", "stk", "s3m", "xm"], default="mod")
    parser.add_argument("--title", default="sine tune")
    parser.add_argument("--orders", type=int, default=1)
    parser.add_argument("--speed", type=int, default=6)
    args = parser.parse_args()
    orders = max(1, min(128, args.orders))
    if args.format == "s3m":
        data = s3m(args.title, orders, args.speed)
    elif args.format == "xm":
        data = xm(args.title, orders, args.speed)
    else:
        data = amiga(args.title, orders, args.speed, 31 if args.format == "mod" else 15)
    with open(args.out, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
