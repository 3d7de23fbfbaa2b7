#!/usr/bin/env python3
"""Writes a timed ID3 tag into a transport stream, as HLS radios carry titles beside the audio: a
metadata stream in the PMT (type 0x15, metadata descriptor "ID3 ") and one PES packet (stream id
0xBD) whose payload is an ID3v2.4 tag (TIT2 in UTF-8, TPE1 in Latin-1).

usage: timed_id3_ts.py OUT TITLE ARTIST [SEGMENT]
Without SEGMENT, OUT holds only PAT, PMT and the tag's packets. With SEGMENT (a muxer's .ts), OUT is
that segment with the metadata stream added to each PMT and the tag's packets after the first one.
"""
import struct
import sys

PMT_PID, ID3_PID = 0x1000, 0x102  # ffmpeg's PMT PID; a PID it leaves free


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def packets(pid, payload, counter=0):
    """The payload in 188-byte packets, the last one filled by an adaptation field."""
    out = b""
    first = True
    while payload or first:
        chunk, payload = payload[:184], payload[184:]
        head = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF])
        stuffing = 184 - len(chunk)
        if stuffing == 0:
            out += head + bytes([0x10 | counter]) + chunk
        else:
            field = b"\x00" if stuffing == 1 else bytes([stuffing - 1, 0]) + b"\xff" * (stuffing - 2)
            out += head + bytes([0x30 | counter]) + field + chunk
        first = False
        counter = (counter + 1) & 0x0F
    return out


def section(table_id, extension, body):
    length = 5 + len(body) + 4
    data = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF]) + struct.pack(">H", extension) \
        + b"\xc1\x00\x00" + body
    return data + struct.pack(">I", crc32_mpeg(data))


def text_frame(frame_id, encoding, value):
    body = bytes([encoding]) + value
    return frame_id + syncsafe(len(body)) + b"\x00\x00" + body


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def pts_field(pts):
    return bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, ((pts >> 14) & 0xFE) | 1,
                  (pts >> 7) & 0xFF, ((pts << 1) & 0xFE) | 1])


def with_metadata_stream(pmt_payload, stream):
    """A muxer's PMT packet payload (pointer field first) with one more stream entry."""
    start = 1 + pmt_payload[0]
    length = ((pmt_payload[start + 1] & 0x0F) << 8) | pmt_payload[start + 2]
    body = pmt_payload[start + 8:start + 3 + length - 4] + stream
    table = pmt_payload[start + 3:start + 5]
    return b"\x00" + section(0x02, struct.unpack(">H", table)[0], body)


def payload_of(packet):
    control = (packet[3] >> 4) & 3
    return packet[4 + (1 + packet[4] if control & 2 else 0):]


def main():
    out, title, artist = sys.argv[1], sys.argv[2], sys.argv[3]
    segment = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else None
    frames = text_frame(b"TIT2", 3, title.encode("utf-8")) + text_frame(b"TPE1", 0, artist.encode("latin-1"))
    tag = b"ID3\x04\x00\x00" + syncsafe(len(frames)) + frames
    descriptor = b"\x26\x0d\xff\xffID3 \xffID3 \x00\x0f"
    stream = b"\x15" + struct.pack(">HH", 0xE000 | ID3_PID, 0xF000 | len(descriptor)) + descriptor
    pes_body = b"\x80\x80\x05" + pts_field(90000) + tag
    pes = packets(ID3_PID, b"\x00\x00\x01\xbd" + struct.pack(">H", len(pes_body)) + pes_body)
    if segment is None:
        pat = section(0x00, 1, struct.pack(">HH", 1, 0xE000 | PMT_PID))
        pmt = section(0x02, 1, struct.pack(">HH", 0xE000 | ID3_PID, 0xF000) + stream)
        data = packets(0, b"\x00" + pat) + packets(PMT_PID, b"\x00" + pmt) + pes
    else:
        data = b""
        for at in range(0, len(segment), 188):
            packet = segment[at:at + 188]
            pid = ((packet[1] & 0x1F) << 8) | packet[2]
            if pid == PMT_PID and packet[1] & 0x40:
                data += packets(PMT_PID, with_metadata_stream(payload_of(packet), stream), packet[3] & 0x0F)
                data, pes = data + pes, b""
            else:
                data += packet
    with open(out, "wb") as f:
        f.write(data)


main()
