#!/usr/bin/env python3
"""Makes the inputs of playlist-bench.sh: a folder tree of empty files and large playlists.

  make-fixtures.py tree DIR FILES FOLDERS [AUDIO]   FILES files spread over FOLDERS nested folders;
                                                    with AUDIO, the first file a player plays (folders
                                                    first, names in natural order) is a copy of it
  make-fixtures.py m3u FILE ENTRIES ROOT [AUDIO]    an extended M3U (#EXTINF lines) of ENTRIES absolute
                                                    paths below ROOT; with AUDIO, every entry is made,
                                                    as a hard link of a copy of AUDIO
  make-fixtures.py xspf FILE ENTRIES ROOT           the same as XSPF (no files made)
"""
import os
import re
import shutil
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


def natural_key(name):
    # The player's folder order: digit runs by length, then value; text runs without case.
    return [(0, len(run), run) if run.isdigit() else (1, run.casefold(), "")
            for run in re.findall(r"\d+|\D+", name)]


def first_in_play_order(root):
    # Subfolders come before the files of a folder, so the first file is in the first leaf.
    folder = root
    while True:
        names = os.listdir(folder)
        subfolders = [n for n in names if os.path.isdir(os.path.join(folder, n))]
        if not subfolders:
            return os.path.join(folder, min(names, key=natural_key))
        folder = os.path.join(folder, min(subfolders, key=natural_key))


# A file system limits the links of one file (65,000 on ext4): a fresh copy every this many.
LINKS_PER_COPY = 10000


def link_entries(paths, audio):
    copy = None
    for n, path in enumerate(paths):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if n % LINKS_PER_COPY == 0:
            shutil.copyfile(audio, path)
            copy = path
        else:
            os.link(copy, path)


def entries(count, root):
    return ["%s/Artist %d/Album %d/%02d Song number %d.mp3" % (root, i // 100, i // 10, i % 10 + 1, i)
            for i in range(count)]


def main():
    kind, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "tree":
        make_tree(target, count, int(sys.argv[4]))
        if len(sys.argv) > 5:
            shutil.copyfile(sys.argv[5], first_in_play_order(target))
    elif kind == "m3u":
        paths = entries(count, sys.argv[4])
        if len(sys.argv) > 5:
            link_entries(paths, sys.argv[5])
        with open(target, "w", encoding="utf-8") as f:
            f.write("#EXTM3U\n")
            for n, e in enumerate(paths):
                f.write("#EXTINF:2,Artist %d - Song number %d\n%s\n" % (n // 100, n, e))
    elif kind == "xspf":
        with open(target, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<playlist version="1" xmlns="http://xspf.org/ns/0/">\n<trackList>\n')
            for e in entries(count, sys.argv[4]):
                f.write("<track><location>%s</location><title>x</title></track>\n" % escape(e))
            f.write("</trackList>\n</playlist>\n")


if __name__ == "__main__":
    main()
