#!/usr/bin/env python3
"""Makes the inputs of playlist-bench.sh: a folder tree of empty files and large playlists.

  make-fixtures.py tree DIR FILES FOLDERS   FILES files spread over FOLDERS nested folders
  make-fixtures.py m3u FILE ENTRIES ROOT    an M3U of ENTRIES absolute paths below ROOT
  make-fixtures.py xspf FILE ENTRIES ROOT   the same as XSPF
"""
import os
import sys
from xml.sax.saxutils import escape

# Mixed as a music collection is: mostly audio, some covers, notes and logs, a CUE sheet now and then.
AUDIO = ["mp3", "ogg", "mp3", "wav", "mp3", "ogg", "mp3"]
OTHER = ["jpg", "txt", "nfo"]


def folder_paths(root, count):
    # Four subfolders per folder, breadth first: a tree about five levels deep for 800 folders.
    paths = [root]
    for i in range(1, count):
        parent = paths[(i - 1) // 4]
        paths.append(os.path.join(parent, "Folder %d" % i))
    return paths


def make_tree(root, files, folders):
    paths = folder_paths(root, folders)
    for path in paths:
        os.makedirs(path, exist_ok=True)
    per_folder = files // folders
    for n, path in enumerate(paths):
        names = []
        for k in range(per_folder):
            if k % 10 in (3, 7):
                names.append("note %d.%s" % (k, OTHER[k % len(OTHER)]))
            else:
                names.append("%02d Track %d.%s" % (k + 1, k, AUDIO[k % len(AUDIO)]))
        if n % 50 == 0 and per_folder >= 2:
            names[-2:] = ["Album.cue", "Album.wav"]
        for name in names:
            with open(os.path.join(path, name), "wb") as f:
                if name == "Album.cue":
                    f.write(b"TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 03:00:00\n")


def entries(count, root):
    return ["%s/Artist %d/Album %d/%02d Song number %d.mp3" % (root, i // 100, i // 10, i % 10 + 1, i)
            for i in range(count)]


def main():
    kind, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "tree":
        make_tree(target, count, int(sys.argv[4]))
    elif kind == "m3u":
        with open(target, "w", encoding="utf-8") as f:
            f.write("#EXTM3U\n")
            for e in entries(count, sys.argv[4]):
                f.write(e + "\n")
    elif kind == "xspf":
        with open(target, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<playlist version="1" xmlns="http://xspf.org/ns/0/">\n<trackList>\n')
            for e in entries(count, sys.argv[4]):
                f.write("<track><location>%s</location><title>x</title></track>\n" % escape(e))
            f.write("</trackList>\n</playlist>\n")


if __name__ == "__main__":
    main()
