#!/usr/bin/env python3
"""Writes the seed corpora of the codec and calf-table fuzz targets from the test fixtures' vectors.

Run from anywhere: python3 fuzz/support/make_codec_seeds.py. Existing seeds of the same name are replaced;
crash inputs kept in the corpora are left alone.
"""
import base64
import random
import struct

from seedwriting import lzo_compress, write, yenc


def calf_table(rows, revision=0, header_length=3, terminator=False):
    data = struct.pack(">BH", revision, header_length)
    for year, dereg, deaths in rows:
        data += struct.pack(">iii", year, dereg, deaths)
    if terminator:
        data += bytes(12)
    return data


def years(count):
    return [(1930 + i, i, i % 3) for i in range(count)]


def main():
    rng = random.Random(4)
    empty_animal = bytes([4, 0, 64]) + bytes(61)
    animal_with_slots = empty_animal + bytes(rng.randrange(256) for _ in range(28 * 20))
    two_rows = calf_table([(2023, 5, 1), (2024, 7, 0)])

    for name, text in [("aaaa", b"AAAA"), ("one-byte", b"AA=="), ("two-bytes", b"AAA="),
                       ("second-group-unread", b"AAA=AAAA"), ("seven", b"AAAAAAA"), ("carriage-return", b"AA\rA"),
                       ("golden-animal", b"AwQAQAAAACALAAALAAAAAAAAAAAAAAAAAAARAAA="),
                       ("calf-two-rows", base64.b64encode(two_rows)),
                       ("calf-99-rows", base64.b64encode(calf_table(years(99))))]:
        write("base64", name, text)

    all_bytes = bytes(range(256))
    for name, text in [("all-bytes", yenc(all_bytes)), ("escape-then-plain", b"=l*"), ("line-breaks", b"*\r\n+"),
                       ("lone-escape", b"*+="), ("calf-two-rows", yenc(two_rows)),
                       ("animal", yenc(lzo_compress(animal_with_slots)))]:
        write("yenc", name, text)

    for name, content in [("golden-animal", lzo_compress(empty_animal)),
                          ("zero-file", lzo_compress(bytes(16384))),
                          ("animal-with-slots", lzo_compress(animal_with_slots)),
                          ("random", lzo_compress(bytes(rng.randrange(256) for _ in range(3000))))]:
        write("lzo", name, content)

    full_file = calf_table(years(99), terminator=True)
    full_file += bytes(1206 - len(full_file))
    for name, content in [("plain-two-rows", b"\x00" + two_rows),
                          ("base64-two-rows", b"\x01" + base64.b64encode(two_rows)),
                          ("yenc-two-rows", b"\x02" + yenc(two_rows)),
                          ("base64-empty", b"\x01AAAD"),
                          ("base64-header-5", b"\x01" + base64.b64encode(calf_table([(2023, 5, 1)], 0, 5))),
                          ("base64-revision-7", b"\x01" + base64.b64encode(calf_table([(2023, 5, 1)], 7))),
                          ("base64-100-rows", b"\x01" + base64.b64encode(calf_table(years(100)))),
                          ("stored-full-file", b"\x03" + full_file),
                          ("stored-long-header", b"\x03" + b"\x00\xff\xf0" + bytes(100))]:
        write("calftable", name, content)


if __name__ == "__main__":
    main()
