#!/usr/bin/env python3
"""Writes a small ProTracker MOD: one looped sine sample, two patterns of a plain tune.

Usage: make_mod.py OUT [--title TEXT] [--orders N] [--speed TICKS]
One pattern lasts 64 rows x TICKS ticks x 20 ms (speed 6: 7.68 s), so --orders sets the length.
"""
import argparse
import math
import struct

PERIODS = [428, 381, 339, 320, 285, 254, 226, 214]  # C-2 .. C-3


def cell(sample, period, effect=0, param=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def pattern(index, speed):
    rows = []
    for row in range(64):
        cells = [cell(0, 0)] * 4
        if row % 4 == 0:
            cells[0] = cell(1, PERIODS[(row // 4 + index) % len(PERIODS)])
        if row % 16 == 8:
            cells[1] = cell(1, PERIODS[(row // 16 + 2 * index) % len(PERIODS)])
        if row == 0 and index == 0:
            cells[3] = cell(0, 0, 0xF, speed)  # set speed
        rows.append(b"".join(cells))
    return b"".join(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--title", default="sine tune")
    parser.add_argument("--orders", type=int, default=1)
    parser.add_argument("--speed", type=int, default=6)
    args = parser.parse_args()
    orders = max(1, min(128, args.orders))

    wave = bytes((int(round(100 * math.sin(2 * math.pi * i / 32))) & 0xFF) for i in range(32))
    header = args.title.encode()[:20].ljust(20, b"\0")
    # Sample 1: 16 words, volume 64, looped whole; 30 unused slots.
    header += b"sine".ljust(22, b"\0") + struct.pack(">HBBHH", len(wave) // 2, 0, 64, 0, len(wave) // 2)
    header += (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
    # Players count the stored patterns over all 128 entries, played or not: both are listed.
    order_table = bytes(i % 2 for i in range(max(orders, 2))).ljust(128, b"\0")
    header += bytes([orders, 127]) + order_table + b"M.K."
    with open(args.out, "wb") as out:
        out.write(header + pattern(0, args.speed) + pattern(1, args.speed) + wave)


if __name__ == "__main__":
    main()
