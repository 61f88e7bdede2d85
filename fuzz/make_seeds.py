#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fills fuzz/corpus/<target>/ with seeds cut from a folder of real audio
files: whole files for the container targets, the bare tags for the tag
parser targets (comment lists among them), picture blocks, their base64 form
and image files for the picture target. Seeds found by fuzzing (crash-*, regression-*) are kept.

Usage: fuzz/make_seeds.py FIXTURE_DIR
"""
import base64
import json
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
RECORD_BYTES = 128  # the record prefix of the round_trip target
MAX_SEED = 32 * 1024


def synchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]


def id3v2_tags(data, at=0):
    """Consecutive ID3v2 tags starting at `at`, each with header and footer."""
    out = []
    while data[at:at + 3] == b"ID3" and len(data) >= at + 10:
        total = 10 + synchsafe(data[at + 6:at + 10]) + (10 if data[at + 3] == 4 and data[at + 5] & 0x10 else 0)
        if at + total > len(data):
            break
        out.append(data[at:at + total])
        at += total
    return out


def chunks(data, start, end, big_endian):
    """(id, payload) of the chunks of a RIFF or IFF body."""
    fmt = ">I" if big_endian else "<I"
    at = start
    while at + 8 <= end:
        cid = data[at:at + 4]
        (size,) = struct.unpack(fmt, data[at + 4:at + 8])
        yield cid, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def ape_tags(data):
    """APE tags (header if any, items, footer) wherever a footer is found."""
    out = []
    at = data.find(b"APETAGEX")
    while at >= 0:
        footer = data[at:at + 32]
        if len(footer) == 32:
            size, _, flags = struct.unpack("<III", footer[12:24])
            is_header = flags & 0x20000000
            if not is_header and size >= 32 and at + 32 - size >= 0:
                start = at + 32 - size - (32 if flags & 0x80000000 else 0)
                out.append(data[max(start, 0):at + 32])
        at = data.find(b"APETAGEX", at + 1)
    return out


def flac_pictures(data):
    at = data.find(b"fLaC")
    if at < 0:
        return []
    at += 4
    out = []
    while at + 4 <= len(data):
        last, kind = data[at] & 0x80, data[at] & 0x7F
        size = int.from_bytes(data[at + 1:at + 4], "big")
        if kind == 6:
            out.append(data[at + 4:at + 4 + size])
        at += 4 + size
        if last:
            break
    return out


def flac_comment_lists(data):
    """The comment lists of the VORBIS_COMMENT blocks of a FLAC stream."""
    at = data.find(b"fLaC")
    if at < 0:
        return []
    at += 4
    out = []
    while at + 4 <= len(data):
        last, kind = data[at] & 0x80, data[at] & 0x7F
        size = int.from_bytes(data[at + 1:at + 4], "big")
        if kind == 4:
            out.append(data[at + 4:at + 4 + size])
        at += 4 + size
        if last:
            break
    return out


def ogg_comment_lists(data):
    """The comment list of an Ogg comment header, its signature cut off."""
    packets = ogg_packets(data)
    if len(packets) < 2:
        return []
    header = packets[1]
    for signature in (b"\x03vorbis", b"OpusTags"):
        if header.startswith(signature):
            return [header[len(signature):]]
    return [header] if packets[0].startswith(b"Speex   ") else []


def ogg_packets(data):
    """The first packets of an Ogg stream, joined across pages."""
    packets, current, at = [], b"", 0
    while data[at:at + 4] == b"OggS" and len(packets) < 3:
        nseg = data[at + 26]
        lacing = data[at + 27:at + 27 + nseg]
        body = at + 27 + nseg
        for n in lacing:
            current += data[body:body + n]
            body += n
            if n < 255:
                packets.append(current)
                current = b""
        at = body
    return packets


def picture_fields(data):
    """base64 METADATA_BLOCK_PICTURE and COVERART values of an Ogg comment header."""
    out = []
    for packet in ogg_packets(data)[1:2]:
        for key in (b"METADATA_BLOCK_PICTURE=", b"metadata_block_picture=", b"COVERART=", b"coverart="):
            at = packet.find(key)
            while at >= 0:
                length = struct.unpack("<I", packet[at - 4:at])[0]
                out.append(packet[at + len(key):at + length])
                at = packet.find(key, at + 1)
    return out


def ilst_bodies(data, start=0, end=None, depth=0):
    """The bodies of the "ilst" atoms under moov/udta/meta."""
    end = len(data) if end is None else end
    out, at = [], start
    while at + 8 <= end and depth < 4:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[at + 8:at + 16])[0], 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            break
        body = at + header + (4 if kind == b"meta" else 0)
        if kind == b"ilst" and depth == 3:
            out.append(data[at + header:at + size])
        elif kind in (b"moov", b"udta", b"meta"):
            out += ilst_bodies(data, body, at + size, depth + 1)
        at += size
    return out


def file_types():
    """{type name: folder} from the X(Name, folder) lines of the list of file
    types in src/formats/file_types.h."""
    with open(os.path.join(HERE, "..", "src", "formats", "file_types.h")) as f:
        types = dict(re.findall(r"^[ \t]*X\((\w+), *(\w+)\)", f.read(), re.M))
    if not types:
        sys.exit("make_seeds.py: no X(Name, folder) line in src/formats/file_types.h")
    return types


def reader_targets():
    """{folder: target} for the folders whose reader target is not
    read_<folder>, from the lines of fuzz/CMakeLists.txt that say so."""
    with open(os.path.join(HERE, "CMakeLists.txt")) as f:
        return dict(re.findall(r"^set\(TAGFORGE_READER_TARGET_(\w+) (\w+)\)", f.read(), re.M))


def container_target(file_type, folders, targets):
    """The read-as target of a file type ("Mpeg" -> "read_mpeg"), as
    fuzz/CMakeLists.txt makes one per folder of the list."""
    if file_type is None:
        return None
    if file_type not in folders:
        sys.exit(f"make_seeds.py: the manifest names the type {file_type}, which src/formats/file_types.h does not list")
    folder = folders[file_type]
    return targets.get(folder, f"read_{folder}")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data[:MAX_SEED])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    src = sys.argv[1]
    for target in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        folder = os.path.join(CORPUS, target)
        for f in os.listdir(folder):
            if not f.startswith(("crash-", "regression-")):
                os.remove(os.path.join(folder, f))

    folders, targets = file_types(), reader_targets()
    types = {}
    manifest = os.path.join(src, "manifest.json")
    if os.path.exists(manifest):
        types = {e["file"]: e["type"] for e in json.load(open(manifest))}
    record = bytes([0x1F, 0xFF]) + bytes((i * 37 + 11) & 0xFF for i in range(RECORD_BYTES - 2))
    for name in sorted(os.listdir(src)):
        path = os.path.join(src, name)
        if not os.path.isfile(path) or name.endswith((".json", ".md", ".sh")):
            continue
        data = open(path, "rb").read()
        stem = os.path.splitext(name)[0]
        write("recognise", stem, b"\0" + data)
        write("load", stem, data)
        write("properties", stem, data)
        target = container_target(types.get(name), folders, targets)
        if target:
            write(target, stem, data)
        if not name.startswith("null_"):
            write("round_trip", stem, record + data)
        for i, tag in enumerate(id3v2_tags(data)):
            write("id3v2", f"{stem}_{i}", tag)
        if len(id3v2_tags(data)) > 1:
            write("id3v2", f"{stem}_all", b"".join(id3v2_tags(data)))
        if data[:4] in (b"RIFF", b"FORM"):
            big = data[:4] == b"FORM"
            for cid, payload in chunks(data, 12, len(data), big):
                if cid in (b"ID3 ", b"id3 "):
                    write("id3v2", f"{stem}_chunk", payload)
        for i, tag in enumerate(ape_tags(data)):
            write("ape", f"{stem}_{i}", tag)
        if len(data) >= 128 and data[-128:-125] == b"TAG":
            write("id3v1", stem, data[-128:])
        for i, comments in enumerate(flac_comment_lists(data) + ogg_comment_lists(data)):
            write("vorbis_comments", f"{stem}_{i}", comments)
        for i, body in enumerate(ilst_bodies(data)):
            write("mp4_ilst", f"{stem}_{i}", body)
        for i, block in enumerate(flac_pictures(data)):
            write("flac_picture", f"{stem}_{i}", block)
        for i, field in enumerate(picture_fields(data)):
            write("flac_picture", f"{stem}_b64_{i}", field)
            if not field.startswith(b"/9j/") and not field.startswith(b"iVBOR"):
                write("flac_picture", f"{stem}_block_{i}", base64.b64decode(field + b"=" * (-len(field) % 4)))
    # The files made for the audio properties, whole streams of every kind.
    properties = os.path.join(src, "properties")
    if os.path.isdir(properties):
        for name in sorted(os.listdir(properties)):
            if os.path.splitext(name)[1] not in (".json", ".py", ".sh", ".md"):
                write("properties", "properties_" + os.path.splitext(name)[0],
                      open(os.path.join(properties, name), "rb").read())
    images = os.path.join(src, "images")
    if os.path.isdir(images):
        for name in sorted(os.listdir(images)):
            if not name.endswith(".json"):
                write("flac_picture", "image_" + name.replace(".", "_"), open(os.path.join(images, name), "rb").read())


if __name__ == "__main__":
    main()
