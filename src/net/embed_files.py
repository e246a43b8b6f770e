#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Turns the guest page's files into a C++ table, so the host serves them
from the program itself: embed_files.py OUT.cpp FILE..."""
import os
import re
import sys

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".json": "application/json",
    ".webmanifest": "application/json",
    ".bin": "application/octet-stream",
}


def main():
    out, files = sys.argv[1], sorted(sys.argv[2:], key=os.path.basename)
    lines = ['#include "net/guest_files.h"', "", "namespace rd::net {", "", "namespace {"]
    entries = []
    for i, path in enumerate(files):
        name = os.path.basename(path)
        ext = os.path.splitext(name)[1].lower()
        if not re.fullmatch(r"[a-z0-9_.-]+", name) or ext not in TYPES:
            continue
        with open(path, "rb") as f:
            data = f.read()
        body = ",".join(str(b) for b in data) or "0"
        lines.append(f"const unsigned char kFile{i}[] = {{{body}}};")
        entries.append(f'    {{"{name}", "{TYPES[ext]}", {{reinterpret_cast<const char*>(kFile{i}), {len(data)}}}}},')
    lines += ["}  // namespace", "", "const std::vector<GuestFile>& guestFiles() {",
              "    static const std::vector<GuestFile> files = {"]
    lines += entries
    lines += ["    };", "    return files;", "}", "", "}  // namespace rd::net", ""]
    text = "\n".join(lines)
    old = open(out).read() if os.path.exists(out) else None
    if old != text:
        with open(out, "w") as f:
            f.write(text)


main()
