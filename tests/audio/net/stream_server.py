#!/usr/bin/env python3
"""Loopback HTTP server for the internet-stream tests.

Usage: stream_server.py FOLDER
Serves the files of FOLDER on 127.0.0.1 at a free port and prints "PORT <n>" on stdout. Lines on
stdin "open <gate>" release a gated stream; end of stdin stops the server (so it never outlives the
test that started it).

Paths:
  /file/NAME                    the file, with Content-Length
  /icy/NAME?metaint=N[&gated=1] SHOUTcast-style body: a metadata block every N audio bytes;
                                StreamTitle='First' at half the audio, 'Second' at three quarters;
                                gated: waits for gates "first" and "second" before those blocks
  /shoutcast/NAME?metaint=N     as /icy, but answered with the status line "ICY 200 OK"
  /icy-cut/NAME?metaint=N       a title block, then audio up to a block whose length byte runs
                                past the end of the data
  /redirect?to=PATH             302 to PATH
  /loop/K                       302 to /loop/K+1, forever
  /status/CODE                  that status, a short text body
  /silent                       accepts, reads the request, never answers
  /garbage                      200 with 64 KiB of pseudo-random bytes
  /early/NAME?bytes=B           announces the whole file, sends B bytes, closes
  /stall/NAME?bytes=B           sends B bytes of the file, then nothing until the client leaves
Every request's path is appended to FOLDER/requests.log as it comes, so a test can count them.
/silent and /stall take &mark=NAME (?mark=NAME): the server creates the empty file NAME in FOLDER
once it has read the request (silent) or sent the bytes (stall), so a test knows the client waits.
"""
import random
import select
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

FOLDER = Path(sys.argv[1])
GATES = {}
GATES_LOCK = threading.Lock()
STOP = threading.Event()
LOG_LOCK = threading.Lock()


def gate(name):
    with GATES_LOCK:
        return GATES.setdefault(name, threading.Event())


def meta_block(text):
    data = text.encode()
    units = (len(data) + 15) // 16
    return bytes([units]) + data + b"\0" * (units * 16 - len(data))


def icy_body(audio, metaint):
    """The body as ("data", bytes) pieces, with a ("gate", n) mark before the n-th title block."""
    titles = [(len(audio) // 2, "First"), (len(audio) * 3 // 4, "Second")]
    pieces, current = [], bytearray()
    for start in range(0, len(audio), metaint):
        chunk = audio[start:start + metaint]
        current += chunk
        if len(chunk) < metaint:
            break
        if titles and start + metaint >= titles[0][0]:
            _, title = titles.pop(0)
            pieces += [("data", bytes(current)), ("gate", 2 - len(titles))]
            current = bytearray(meta_block("StreamTitle='%s';" % title))
        else:
            current += b"\0"
    pieces.append(("data", bytes(current)))
    return pieces


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def audio_type(self, name):
        return "application/ogg" if name.endswith(".ogg") else "audio/mpeg"

    def send_headers(self, code, headers):
        self.send_response(code)
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()

    def do_GET(self):
        with LOG_LOCK, open(FOLDER / "requests.log", "a") as log:
            log.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/", 1)
        kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
        try:
            getattr(self, "serve_" + kind.replace("-", "_"))(rest, query)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve_file(self, name, query):
        data = (FOLDER / name).read_bytes()
        self.send_headers(200, [("Content-Type", self.audio_type(name)), ("Content-Length", str(len(data)))])
        self.wfile.write(data)

    def icy_headers(self, metaint):
        return [("Content-Type", "audio/mpeg"), ("icy-name", "Test Radio"), ("icy-br", "128"),
                ("icy-metaint", str(metaint))]

    def write_icy(self, name, query):
        metaint = int(query.get("metaint", "8192"))
        for kind, data in icy_body((FOLDER / name).read_bytes(), metaint):
            if kind == "gate":
                if query.get("gated"):
                    gate("first" if data == 1 else "second").wait()
            else:
                self.wfile.write(data)
                self.wfile.flush()

    def serve_icy(self, name, query):
        self.send_headers(200, self.icy_headers(query.get("metaint", "8192")))
        self.write_icy(name, query)

    def serve_shoutcast(self, name, query):
        head = "ICY 200 OK\r\n" + "".join("%s:%s\r\n" % h for h in self.icy_headers(query.get("metaint", "8192")))
        self.wfile.write((head + "\r\n").encode())
        self.write_icy(name, query)

    def serve_icy_cut(self, name, query):
        metaint = int(query.get("metaint", "8192"))
        audio = (FOLDER / name).read_bytes()
        self.send_headers(200, self.icy_headers(metaint))
        body = bytearray(audio[:metaint]) + meta_block("StreamTitle='Whole';")
        for start in range(metaint, len(audio) - metaint, metaint):
            body += audio[start:start + metaint] + b"\0"
        body = body[:-1] + bytes([255]) + b"StreamTitle='Cut"  # 4080 bytes announced, 16 sent
        self.wfile.write(body)

    def serve_redirect(self, _, query):
        self.send_headers(302, [("Location", query["to"]), ("Content-Length", "0")])

    def serve_loop(self, rest, _):
        self.send_headers(302, [("Location", "/loop/%d" % (int(rest or "0") + 1)), ("Content-Length", "0")])

    def serve_status(self, rest, _):
        body = b"no such stream\n"
        self.send_headers(int(rest), [("Content-Type", "text/plain"), ("Content-Length", str(len(body)))])
        self.wfile.write(body)

    def wait_for_client_to_leave(self):
        while not STOP.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable and not self.connection.recv(4096):
                return

    def mark(self, query):
        if "mark" in query:
            (FOLDER / Path(query["mark"]).name).touch()

    def serve_silent(self, _, query):
        self.mark(query)
        self.wait_for_client_to_leave()

    def serve_garbage(self, *_):
        data = random.Random(7).randbytes(64 * 1024)
        self.send_headers(200, [("Content-Type", "audio/mpeg"), ("Content-Length", str(len(data)))])
        self.wfile.write(data)

    def serve_early(self, name, query):
        data = (FOLDER / name).read_bytes()
        self.send_headers(200, [("Content-Type", self.audio_type(name)), ("Content-Length", str(len(data)))])
        self.wfile.write(data[:int(query["bytes"])])

    def serve_stall(self, name, query):
        data = (FOLDER / name).read_bytes()
        self.send_headers(200, [("Content-Type", self.audio_type(name))])
        self.wfile.write(data[:int(query["bytes"])])
        self.wfile.flush()
        self.mark(query)
        self.wait_for_client_to_leave()


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        words = line.split()
        if len(words) == 2 and words[0] == "open":
            gate(words[1]).set()
    STOP.set()
    with GATES_LOCK:
        for event in GATES.values():
            event.set()
    server.shutdown()


if __name__ == "__main__":
    main()
