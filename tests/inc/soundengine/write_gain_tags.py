#!/usr/bin/env python3
"""Writes loudness tags the way taggers do, for the ReplayGain tests (no tagging library needed).

  write_gain_tags.py txxx IN.mp3 OUT.mp3 KEY=VALUE...      ID3v2.3 TXXX frames in front
  write_gain_tags.py rva2 IN.mp3 OUT.mp3 ID GAIN_DB PEAK   ID3v2.4 RVA2 master volume in front
  write_gain_tags.py ape IN.mp3 OUT.mp3 KEY=VALUE...       APEv2 tag at the end, then an ID3v1 tag
  write_gain_tags.py mp4 IN.m4a OUT.m4a KEY=VALUE...       ----:com.apple.iTunes:KEY atoms in ilst
  write_gain_tags.py opushead IN.opus OUT.opus GAIN_DB     the OpusHead output gain
"""
import struct
import sys


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, frames):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(len(body)) + body


def txxx(pairs):
    frames = []
    for key, value in pairs:
        # Latin-1 (encoding 0): description, NUL, value, as foobar2000 and mp3tag write ASCII.
        body = b"\x00" + key.encode("latin-1") + b"\x00" + value.encode("latin-1")
        frames.append(b"TXXX" + struct.pack(">I", len(body)) + b"\x00\x00" + body)
    return id3v2(3, frames)


def rva2(ident, gain_db, peak):
    # Master volume (channel type 1), gain in 1/512 dB, a 16-bit peak as normalize and eyeD3 write.
    body = ident.encode("latin-1") + b"\x00" + bytes([1]) + struct.pack(">h", round(gain_db * 512))
    body += bytes([16]) + struct.pack(">H", min(0xFFFF, round(peak * 32768)))
    frame = b"RVA2" + syncsafe(len(body)) + b"\x00\x00" + body
    return id3v2(4, [frame])


def ape(pairs):
    items = b"".join(struct.pack("<II", len(v.encode()), 0) + k.encode() + b"\x00" + v.encode()
                     for k, v in pairs)
    size = len(items) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(pairs), flags) + b"\x00" * 8

    header = block(0xA0000000)  # has a header, this is the header
    footer = block(0x80000000)
    id3v1 = b"TAG" + b"Tone".ljust(30, b"\x00") + b"Band".ljust(30, b"\x00") + b"\x00" * 65
    return header + items + footer, id3v1


def atom(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def freeform(key, value):
    return atom(b"----", atom(b"mean", b"\x00" * 4 + b"com.apple.iTunes")
                + atom(b"name", b"\x00" * 4 + key.encode())
                + atom(b"data", struct.pack(">II", 1, 0) + value.encode()))


def add_to_ilst(data, extra):
    """Appends `extra` to moov/udta/meta/ilst and grows every enclosing atom; the audio data stays
    where it is (moov follows mdat in what ffmpeg writes), so no chunk offset moves."""
    path = [b"moov", b"udta", b"meta", b"ilst"]
    starts = []
    pos, end = 0, len(data)
    for kind in path:
        while pos < end:
            size, name = struct.unpack(">I4s", data[pos:pos + 8])
            if name == kind:
                break
            pos += size
        else:
            raise SystemExit("no %s atom" % kind.decode())
        starts.append(pos)
        end = pos + size
        pos += 8 + (4 if kind == b"meta" else 0)  # meta is a full box
    out = bytearray(data[:end] + extra + data[end:])
    for start in starts:
        size = struct.unpack(">I", out[start:start + 4])[0]
        out[start:start + 4] = struct.pack(">I", size + len(extra))
    return bytes(out)


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def opus_gain(data, gain_db):
    """Sets the OpusHead output gain (Q7.8 dB at byte 16 of the packet) and the first page's CRC."""
    if data[:4] != b"OggS":
        raise SystemExit("not Ogg")
    segments = data[26]
    header = 27 + segments
    page_length = header + sum(data[27:27 + segments])
    page = bytearray(data[:page_length])
    if page[header:header + 8] != b"OpusHead":
        raise SystemExit("no OpusHead")
    page[header + 16:header + 18] = struct.pack("<h", round(gain_db * 256))
    page[22:26] = b"\x00\x00\x00\x00"
    page[22:26] = struct.pack("<I", ogg_crc(page))
    return bytes(page) + data[page_length:]


def pairs_of(args):
    return [tuple(a.split("=", 1)) for a in args]


def main():
    mode, src, dst = sys.argv[1:4]
    rest = sys.argv[4:]
    data = open(src, "rb").read()
    if mode == "txxx":
        data = txxx(pairs_of(rest)) + data
    elif mode == "rva2":
        data = rva2(rest[0], float(rest[1]), float(rest[2])) + data
    elif mode == "ape":
        tag, id3v1 = ape(pairs_of(rest))
        data = data + tag + id3v1
    elif mode == "mp4":
        data = add_to_ilst(data, b"".join(freeform(k, v) for k, v in pairs_of(rest)))
    elif mode == "opushead":
        data = opus_gain(data, float(rest[0]))
    else:
        raise SystemExit("unknown mode " + mode)
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main()
