#!/usr/bin/env python3
"""Writes the seed corpora of the animal-file and animal-text fuzz targets from the animal-file test fixtures.

Run from anywhere: python3 fuzz/support/make_animal_seeds.py. Existing seeds of the same name are replaced;
crash inputs kept in the corpora are left alone.
"""
import base64
import struct

from seedwriting import lzo_compress, write, yenc

NO_LINK = 0xFFFF


def header(revision=4, header_length=64, visual_id=17):
    h = bytearray(max(header_length, 64))
    struct.pack_into(">BH", h, 0, revision, header_length)
    h[3] = 1
    struct.pack_into(">Q", h, 4, 982000123456789)
    h[12] = 44
    struct.pack_into(">IIIBBB", h, 13, 1600000000, 3, visual_id, 2, 1, 0x50)
    struct.pack_into(">Q", h, 28, 276000312345678)
    struct.pack_into(">IIIB", h, 36, 0, 0, 0, 0)
    struct.pack_into(">QBBHB", h, 49, 276000398765432, 1, 2, 301, 0)
    return bytes(h[:header_length]) if header_length >= 64 else bytes(h[:64])


def slot(next_, previous, timestamp, revision=4, temperature=3850, weight=40000):
    if revision == 0:
        return struct.pack(">HHHIBBBBBB", next_, previous, temperature, timestamp, 0, 1, 2, 3, 0, 4)
    return struct.pack(">HHHIBBBBBBi8x", next_, previous, temperature, timestamp, 1, 1, 2, 3, 0, 4, weight)


def ordered(count, revision=4):
    out = b""
    for i in range(count):
        out += slot(NO_LINK if i == count - 1 else i + 1, NO_LINK if i == 0 else i - 1, 1000 + 60 * i, revision)
    return out


def file_of(head, slots, size=16384):
    data = head + slots
    return data + bytes(max(0, size - len(data)))


def main():
    example = (slot(2, 3, 100) + slot(NO_LINK, 2, 300) + slot(1, 0, 200) + slot(0, NO_LINK, 50))
    files = {
        "empty": file_of(header(), b""),
        "one-record": file_of(header(), ordered(1)),
        "four-record-example": file_of(header(), example),
        "backward-cycle": file_of(header(), slot(NO_LINK, 1, 30) + slot(0, 2, 20) + slot(1, 1, 10)),
        "forward-cycle": file_of(header(), slot(1, NO_LINK, 10) + slot(2, 0, 20) + slot(1, 1, 30)),
        "far-links": file_of(header(), slot(600, 5000, 10)),
        "short-file-far-link": file_of(header(), slot(5, NO_LINK, 10), size=64 + 56),
        "revision-0": file_of(header(revision=0), ordered(4, revision=0)),
        "revision-2": file_of(header(revision=2), ordered(3)),
        "revision-7": file_of(header(revision=7), ordered(3)),
        "header-length-70": file_of(header(header_length=70), ordered(3)),
        "header-length-100": file_of(header(header_length=100), ordered(3)),
        "header-length-too-large": header(header_length=200),
        # Header lengths that end before the fields of the header's own revision.
        "header-length-3": file_of(header(header_length=3), ordered(3)),
        "header-length-40": file_of(header(header_length=40), ordered(3)),
        "revision-0-header-length-16": file_of(header(revision=0, header_length=16), ordered(3, revision=0)),
        "582-records": file_of(header(), ordered(582)),
        "three-bytes": bytes([4, 0, 64]),
    }
    for name, content in files.items():
        write("animalfile", name, content)

    def prefix(content):
        length = struct.unpack_from(">H", content, 1)[0]
        used = length
        while used + 28 <= len(content) and content[used:used + 4] != b"\0\0\0\0" and used < length + 582 * 28:
            used += 28
        return content[:used]

    # Mode byte: encoding + 3 * compression.
    for name in ["empty", "four-record-example", "582-records", "backward-cycle"]:
        used = prefix(files[name])
        write("animaltext", "base64-lzo-" + name, bytes([1 + 3]) + base64.b64encode(lzo_compress(used)))
        write("animaltext", "yenc-lzo-" + name, bytes([2 + 3]) + yenc(lzo_compress(used)))
        write("animaltext", "base64-plain-" + name, bytes([1]) + base64.b64encode(used))
    old = header(revision=0, header_length=70) + ordered(3, revision=0)
    write("animaltext", "base64-plain-revision-0-length-70", bytes([1]) + base64.b64encode(old))
    write("animaltext", "golden-header", bytes([4]) + b"AwQAQAAAACALAAALAAAAAAAAAAAAAAAAAAARAAA=")
    write("animaltext", "not-base64", bytes([4]) + b"AAA*")
    write("animaltext", "lone-escape", bytes([5]) + b"*+=")
    write("animaltext", "mode-0", bytes([0]) + header())


if __name__ == "__main__":
    main()
