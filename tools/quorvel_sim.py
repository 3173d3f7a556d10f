#!/usr/bin/env python3
"""Simulated Quorvel calf-monitoring device on a pseudo-terminal.

The simulator plays the device's side of the serial protocol: it frames the JSON requests the program writes,
checks that each request is byte-exact, answers it from its own store of animal files and calf table, and can be
told to misbehave at a chosen command and occurrence. It shares no code with the program on purpose: a fault in
the program's codecs or file handling must show up as a difference here, not cancel itself out.

Usage: see tools/README-simulator.md. Standard library only; LZO comes from liblzo2 through ctypes.
"""

import argparse
import base64
import ctypes
import errno
import hashlib
import json
import os
import random
import re
import select
import signal
import struct
import sys
import termios
import time
import tty

FILE_SIZE = 16384
HEADER_LENGTH = 64
SLOT_SIZE = 28
MAX_SLOTS = 582
CALF_FILE_SIZE = 1206
CALF_ROW_SIZE = 12
MAX_CALF_ROWS = 99
MAX_DEVICE_TEXT = 65536
LINE_WIDTH = 64

FLAG_NAMES = ["isControl", "isAlarm", "isFever", "isWatch", "isRegistered", "isPerished",
              "isRegistrationNoticePending", "isDry"]

# (name, offset, struct format, first header revision carrying it)
HEADER_FIELDS = [
    ("gender", 3, ">B", 0),
    ("rfidID", 4, ">Q", 0),
    ("location", 12, ">B", 0),
    ("dateOfBirth", 13, ">I", 0),
    ("group", 17, ">I", 1),
    ("visualId", 21, ">I", 1),
    ("animalType", 25, ">B", 1),
    ("birthType", 26, ">B", 1),
    ("flags", 27, ">B", 1),
    ("naisId", 28, ">Q", 2),
    ("timestampAlarm", 36, ">I", 3),
    ("timestampWatch", 40, ">I", 3),
    ("dateOfLastCalving", 44, ">I", 3),
    ("lactationNumber", 48, ">B", 3),
    ("naisIdMother", 49, ">Q", 4),
    ("calvingEase", 57, ">B", 4),
    ("destinationOfCalf", 58, ">B", 4),
    ("breed", 59, ">H", 4),
    ("reasonOfLeaving", 61, ">B", 4),
]

MEASUREMENT_FIELDS = [
    ("temperature", 4, ">H"),
    ("timestamp", 6, ">I"),
    ("ratingTemperature", 10, ">B"),
    ("appearanceAssessment", 11, ">B"),
    ("faecesAssessment", 12, ">B"),
    ("feedAssessment", 13, ">B"),
    ("respiratoryAssessment", 15, ">B"),
    ("bodyWeight", 16, ">i"),
]

SIMPLE_REQUESTS = {
    b'{"cmd":"devID"}': "devID",
    b'{"cmd":"startSync"}': "startSync",
    b'{"cmd":"endSync"}': "endSync",
    b'{"cmd":"getSystemTime"}': "getSystemTime",
    b'{"cmd":"maxRowsAnimalData"}': "maxRowsAnimalData",
    b'{"cmd":"getPremisesId"}': "getPremisesId",
    b'{"cmd":"exportTemperatureThresholds"}': "exportTemperatureThresholds",
    b'{"cmd":"exportAnimalData"}': "exportAnimalData",
    b'{"cmd":"exportCalfDeregistrationsData"}': "exportCalfDeregistrationsData",
    b'{"cmd":"resetPendingBirthAnnouncements"}': "resetPendingBirthAnnouncements",
    b'{"cmd":"resetPendingPurchasedNotices"}': "resetPendingPurchasedNotices",
}
SET_TIME_RE = re.compile(rb'\{"cmd":"setSystemTime","systemtime":(0|[1-9][0-9]*)\}\Z')
START_IMPORT_RE = re.compile(
    rb'\{ "cmd": "startAnimalImport",\n"meta": "(-?(?:0|[1-9][0-9]*))\.(-?(?:0|[1-9][0-9]*))\.(0|[1-9][0-9]*)" \}\Z')
ANIMAL_IMPORT_RE = re.compile(
    rb'\{ "cmd": "importAnimalData",\n   "animalID": "(0|[1-9][0-9]*)",\n   "data": "([^"]*)"\n  \}\Z')
CALF_IMPORT_RE = re.compile(rb'\{ "cmd": "importCalfDeregistrationsData",\n   "data": "([^"]*)"\n \}\Z')

# What must stand before a request's opening brace and after its closing brace.
LEADER = {"importAnimalData": b"  ", "importCalfDeregistrationsData": b" "}
TRAILER = {"startAnimalImport": b"\n", "importAnimalData": b"\n", "importCalfDeregistrationsData": b"\n"}


class DeviceError(Exception):
    """A file or text the device would refuse."""


# ---------------------------------------------------------------- codecs

class Lzo:
    def __init__(self):
        self.lib = ctypes.CDLL("liblzo2.so.2")
        init = getattr(self.lib, "__lzo_init_v2")
        if init(0x20a0, 2, 4, 8, 4, 8, 8, 8, 8, 48) != 0:
            raise RuntimeError("lzo_init failed")
        self.lib.lzo1x_1_compress.argtypes = [ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p,
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.c_void_p]
        self.lib.lzo1x_decompress_safe.argtypes = [ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p,
                                                   ctypes.POINTER(ctypes.c_ulong), ctypes.c_void_p]
        self.work = ctypes.create_string_buffer(131072)

    def compress(self, data):
        out = ctypes.create_string_buffer(len(data) + len(data) // 16 + 64 + 3)
        out_len = ctypes.c_ulong(0)
        rc = self.lib.lzo1x_1_compress(data, len(data), out, ctypes.byref(out_len), self.work)
        if rc != 0:
            raise DeviceError("lzo1x_1_compress failed with %d" % rc)
        return out.raw[:out_len.value]

    def decompress(self, data, capacity):
        out = ctypes.create_string_buffer(capacity)
        out_len = ctypes.c_ulong(capacity)
        rc = self.lib.lzo1x_decompress_safe(data, len(data), out, ctypes.byref(out_len), None)
        if rc != 0:
            raise DeviceError("lzo1x_decompress_safe failed with %d" % rc)
        return out.raw[:out_len.value]


_lzo = None


def lzo():
    global _lzo
    if _lzo is None:
        _lzo = Lzo()
    return _lzo


YENC_ESCAPED = {0, 9, 10, 13, 32, ord('"'), ord(','), ord('.'), ord(':'), ord(';'), ord('='), ord('['), ord(']'),
                ord('{'), ord('}')}


YENC_TABLE = [bytes([(b + 42) & 0xFF]) if (b + 42) & 0xFF not in YENC_ESCAPED
              else bytes([ord('='), (b + 106) & 0xFF]) for b in range(256)]


def yenc_encode(data):
    return b"".join(YENC_TABLE[b] for b in data)


def yenc_decode(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c in (10, 13):
            i += 1
            continue
        if c == ord('='):
            if i + 1 >= len(text):
                raise DeviceError("yEnc text ends with a lone '='")
            out.append((text[i + 1] - 106) & 0xFF)
            i += 2
            continue
        out.append((c - 42) & 0xFF)
        i += 1
    return bytes(out)


B64_ALPHABET = re.compile(rb'[A-Za-z0-9+/=]*\Z')


def base64_decode_strict(text):
    if len(text) % 4 != 0:
        raise DeviceError("base64 text length %d is not a multiple of four" % len(text))
    if not B64_ALPHABET.match(text):
        raise DeviceError("base64 text holds a character outside the alphabet")
    try:
        return base64.b64decode(text, validate=True)
    except Exception as e:  # padding inside the text
        raise DeviceError("base64 text does not decode: %s" % e)


def encode_text(data, encoding):
    if encoding == 1:
        return base64.b64encode(data)
    if encoding == 2:
        return yenc_encode(data)
    if encoding == 0:
        return bytes(data)
    raise DeviceError("unknown encoding %d" % encoding)


def decode_text(text, encoding):
    if len(text) > MAX_DEVICE_TEXT:
        raise DeviceError("text of %d characters is longer than %d" % (len(text), MAX_DEVICE_TEXT))
    if encoding == 1:
        return base64_decode_strict(text)
    if encoding == 2:
        return yenc_decode(text)
    if encoding == 0:
        return bytes(text)
    raise DeviceError("unknown encoding %d" % encoding)


def animal_to_transport(prefix, encoding, compression):
    data = lzo().compress(prefix) if compression == 1 else prefix
    return encode_text(data, encoding)


def animal_from_transport(text, encoding, compression):
    data = decode_text(text, encoding)
    if compression == 1:
        data = lzo().decompress(data, FILE_SIZE)
    elif compression != 0:
        raise DeviceError("unknown compression %d" % compression)
    return data


# ---------------------------------------------------------------- animal files

def header_fields_end(revision):
    return max(off + struct.calcsize(fmt) for _, off, fmt, rev in HEADER_FIELDS if rev <= revision)


def flags_from(header):
    value = int(header.get("flags", 0))
    for bit, name in enumerate(FLAG_NAMES):
        if name in header:
            value = (value | (1 << bit)) if header[name] else (value & ~(1 << bit))
    return value & 0xFF


def build_header(header, revision=4):
    out = bytearray(HEADER_LENGTH)
    out[0] = revision
    struct.pack_into(">H", out, 1, HEADER_LENGTH)
    for name, off, fmt, rev in HEADER_FIELDS:
        if rev > min(revision, 4):
            continue
        value = flags_from(header) if name == "flags" else int(header.get(name, 0))
        if fmt == ">B":
            value &= 0xFF
        struct.pack_into(fmt, out, off, value)
    return bytes(out)


def parse_header(data):
    if len(data) < 4:
        raise DeviceError("file of %d bytes has no header" % len(data))
    revision = data[0]
    length = struct.unpack_from(">H", data, 1)[0]
    if length > len(data):
        raise DeviceError("header length %d exceeds the %d bytes given" % (length, len(data)))
    effective = min(revision, 4)
    if len(data) < header_fields_end(effective):
        raise DeviceError("header of revision %d needs %d bytes, %d given"
                          % (revision, header_fields_end(effective), len(data)))
    header = {"headerRevision": revision, "headerLength": length}
    for name, off, fmt, rev in HEADER_FIELDS:
        header[name] = struct.unpack_from(fmt, data, off)[0] if rev <= effective else 0
    header["flagBits"] = {name: bool(header["flags"] >> bit & 1) for bit, name in enumerate(FLAG_NAMES)}
    return header


SLOT_STRUCT = struct.Struct(">HHHIBBBBxBi8x")


def pack_slot(measurement, next_slot, previous_slot):
    g = measurement.get
    return SLOT_STRUCT.pack(next_slot, previous_slot, int(g("temperature", 0)) & 0xFFFF,
                            int(g("timestamp", 0)) & 0xFFFFFFFF, int(g("ratingTemperature", 0)) & 0xFF,
                            int(g("appearanceAssessment", 0)) & 0xFF, int(g("faecesAssessment", 0)) & 0xFF,
                            int(g("feedAssessment", 0)) & 0xFF, int(g("respiratoryAssessment", 0)) & 0xFF,
                            int(g("bodyWeight", 0)))


def unpack_slot(data, offset, size):
    raw = data[offset:offset + size]
    nxt, prev = struct.unpack_from(">HH", raw, 0)
    record = {"next": nxt, "previous": prev}
    for name, off, fmt in MEASUREMENT_FIELDS:
        if size == 16 and off >= 16 or size == 16 and name == "ratingTemperature":
            record[name] = 0
        else:
            record[name] = struct.unpack_from(fmt, raw, off)[0]
    if size == SLOT_SIZE:
        record["reservedZero"] = raw[14] == 0 and raw[20:28] == bytes(8)
    return record


def build_file(header, measurements, revision=4):
    """Builds a 16384-byte animal file; measurements are added in the given order (slot = order of adding)."""
    if len(measurements) > MAX_SLOTS:
        raise DeviceError("%d measurements exceed %d slots" % (len(measurements), MAX_SLOTS))
    chain = []  # slots in time order
    for slot, m in enumerate(measurements):
        t = int(m.get("timestamp", 0))
        pos = 0
        for i in range(len(chain) - 1, -1, -1):
            if int(measurements[chain[i]].get("timestamp", 0)) <= t:
                pos = i + 1
                break
        chain.insert(pos, slot)
    out = bytearray(FILE_SIZE)
    out[0:HEADER_LENGTH] = build_header(header, revision)
    for pos, slot in enumerate(chain):
        prev_slot = chain[pos - 1] if pos > 0 else 0xFFFF
        next_slot = chain[pos + 1] if pos + 1 < len(chain) else 0xFFFF
        off = HEADER_LENGTH + SLOT_SIZE * slot
        out[off:off + SLOT_SIZE] = pack_slot(measurements[slot], next_slot, prev_slot)
    return bytes(out)


def read_chain(data):
    """Walks the measurement chain the way the device does; returns (records in time order, problems)."""
    header = parse_header(data)
    size = 16 if header["headerRevision"] == 0 else SLOT_SIZE
    area = data[header["headerLength"]:]
    problems = []

    def slot(n):
        if (n + 1) * size > len(area):
            problems.append("link to slot %d points past the data" % n)
            return dict(unpack_slot(bytes(size), 0, size), slot=n)
        return dict(unpack_slot(area, n * size, size), slot=n)

    if len(area) < size:
        return header, [], problems  # a header without measurements: nothing follows it
    first = slot(0)
    records = []
    seen = {0}
    p = first["previous"]
    while 1 <= p <= 0xFFFE and len(records) < MAX_SLOTS:
        if p in seen:
            problems.append("backward links form a cycle at slot %d" % p)
            break
        seen.add(p)
        r = slot(p)
        records.insert(0, r)
        p = r["previous"]
    r = first
    while len(records) < MAX_SLOTS:
        if r["next"] == 0:
            break
        records.append(r)
        if r["next"] == 0xFFFF:
            break
        if r["next"] in seen:
            problems.append("forward links form a cycle at slot %d" % r["next"])
            break
        seen.add(r["next"])
        r = slot(r["next"])
    return header, records, problems


def slots_in_use(data, header_length=None):
    if header_length is None:
        header_length = struct.unpack_from(">H", data, 1)[0]
    k = 0
    while k < MAX_SLOTS:
        off = header_length + SLOT_SIZE * k
        if off + 4 > len(data):
            break
        nxt, prev = struct.unpack_from(">HH", data, off)
        if nxt == 0 and prev == 0:
            break
        k += 1
    return k


def used_prefix(data):
    header_length = struct.unpack_from(">H", data, 1)[0]
    return bytes(data[:min(len(data), header_length + SLOT_SIZE * slots_in_use(data, header_length))])


def validate_imported_file(data):
    """Checks a decoded animal file as the program must send it; returns (header, records, problems)."""
    header, records, problems = read_chain(data)
    if header["headerRevision"] != 4:
        problems.append("header revision %d, expected 4" % header["headerRevision"])
    if header["headerLength"] != HEADER_LENGTH:
        problems.append("header length %d, expected 64" % header["headerLength"])
    if data[62:64] != b"\0\0":
        problems.append("reserved header bytes 62-63 are not zero")
    body = len(data) - HEADER_LENGTH
    if body < 0 or body % SLOT_SIZE != 0:
        problems.append("%d bytes are not a header and whole slots" % len(data))
    k = slots_in_use(data) if len(data) >= 3 else 0
    if HEADER_LENGTH + SLOT_SIZE * k != len(data):
        problems.append("%d bytes sent but the used prefix is %d bytes" % (len(data), HEADER_LENGTH + SLOT_SIZE * k))
    if len(records) != k:
        problems.append("the chain reaches %d records of %d slots in use" % (len(records), k))
    if sorted(r["slot"] for r in records) != list(range(len(records))):
        problems.append("the chain does not use the slots 0 to n-1")
    stamps = [r["timestamp"] for r in records]
    if stamps != sorted(stamps):
        problems.append("the chain is not in time order")
    if any(not r.get("reservedZero", True) for r in records):
        problems.append("reserved measurement bytes are not zero")
    return header, records, problems


def describe_animal(animal_id, data):
    header, records, problems = read_chain(data)
    return {
        "animalID": animal_id,
        "header": header,
        "measurements": [{k: v for k, v in r.items() if k != "reservedZero"} for r in records],
        "usedLength": len(used_prefix(data)),
        "sha256": hashlib.sha256(bytes(data)).hexdigest(),
        "problems": problems,
    }


# ---------------------------------------------------------------- calf table

def calf_transport_bytes(rows):
    out = bytearray(b"\x00\x00\x03")
    for r in rows:
        out += struct.pack(">iii", int(r["year"]), int(r["deregistrations"]), int(r["deaths"]))
    return bytes(out)


def calf_file(rows):
    out = bytearray(CALF_FILE_SIZE)
    data = calf_transport_bytes(rows)
    out[:len(data)] = data
    return bytes(out)


def parse_calf(data, strict):
    problems = []
    if len(data) < 3:
        raise DeviceError("calf table of %d bytes has no header" % len(data))
    if strict and data[:3] != b"\x00\x00\x03":
        problems.append("calf header is %s, expected 000003" % data[:3].hex())
    length = struct.unpack_from(">H", data, 1)[0]
    if length > len(data):
        raise DeviceError("calf header length %d exceeds the %d bytes given" % (length, len(data)))
    if strict and (len(data) - 3) % CALF_ROW_SIZE:
        problems.append("calf table of %d bytes is not a header and whole rows" % len(data))
    rows = []
    off = 3
    while off + CALF_ROW_SIZE <= len(data):
        year, dereg, deaths = struct.unpack_from(">iii", data, off)
        if year == 0:
            if strict:
                problems.append("calf table sent with a terminator row")
            break
        rows.append({"year": year, "deregistrations": dereg, "deaths": deaths})
        off += CALF_ROW_SIZE
    if len(rows) > MAX_CALF_ROWS:
        problems.append("%d calf rows exceed %d" % (len(rows), MAX_CALF_ROWS))
    return rows, problems


# ---------------------------------------------------------------- JSON writing

JSON_SPECIAL = re.compile(rb'[\x00-\x1f"\\\x7f]')
JSON_ESCAPES = {b: (b'\\"' if b == 0x22 else b'\\\\' if b == 0x5C else b'\\u%04x' % b) for b in range(256)}


def json_bytes(value, lf_every=0):
    """Compact JSON as bytes; a bytes value is written as a string holding exactly those bytes."""
    out = bytearray()

    def string(raw):
        text = JSON_SPECIAL.sub(lambda m: JSON_ESCAPES[m.group(0)[0]], raw)
        if lf_every:
            text = b"\n".join(text[i:i + lf_every] for i in range(0, len(text), lf_every))
        out.extend(b'"' + text + b'"')

    def write(v):
        if v is None:
            out.extend(b"null")
        elif v is True:
            out.extend(b"true")
        elif v is False:
            out.extend(b"false")
        elif isinstance(v, int):
            out.extend(str(v).encode())
        elif isinstance(v, float):
            out.extend(repr(v).encode())
        elif isinstance(v, bytes):
            string(v)
        elif isinstance(v, str):
            string(v.encode("utf-8"))
        elif isinstance(v, list):
            out.append(ord('['))
            for i, item in enumerate(v):
                if i:
                    out.append(ord(','))
                write(item)
            out.append(ord(']'))
        elif isinstance(v, dict):
            out.append(ord('{'))
            for i, (k, item) in enumerate(v.items()):
                if i:
                    out.append(ord(','))
                string(k.encode("utf-8"))
                out.append(ord(':'))
                write(item)
            out.append(ord('}'))
        else:
            raise TypeError(type(v))

    write(value)
    return bytes(out)


# ---------------------------------------------------------------- framing

STRUCTURE = re.compile(rb'[{}"]')
STRING_STOP = re.compile(rb'["\\\\]')


class Framer:
    """Cuts the request stream into objects by braces outside JSON strings."""

    def __init__(self):
        self.buffer = bytearray()
        self.scan = 0
        self.depth = 0
        self.in_string = False
        self.escaped = False
        self.start = -1

    def feed(self, data):
        """Returns a list of (gap bytes before the object, object bytes)."""
        self.buffer += data
        frames = []
        buf = self.buffer
        i = self.scan
        while True:
            m = (STRING_STOP if self.in_string else STRUCTURE).search(buf, i)
            if not m:
                i = len(buf)
                break
            i = m.start()
            c = buf[i]
            if self.in_string:
                if c == 0x5C:
                    if i + 1 >= len(buf):
                        break  # the escaped byte has not arrived yet
                    i += 2
                    continue
                self.in_string = False
            elif c == 0x22:
                if self.depth > 0:
                    self.in_string = True
            elif c == 0x7B:
                if self.depth == 0:
                    self.start = i
                self.depth += 1
            elif self.depth > 0:
                self.depth -= 1
                if self.depth == 0:
                    frames.append((bytes(buf[:self.start]), bytes(buf[self.start:i + 1])))
                    del buf[:i + 1]
                    self.start = -1
                    i = 0
                    continue
            i += 1
        self.scan = i
        return frames

    def pending(self):
        return bytes(self.buffer)

    def take_pending(self):
        data = bytes(self.buffer)
        self.__init__()
        return data


# ---------------------------------------------------------------- herd and scenario

# The scores the device's assessment scale uses.
ASSESSMENTS = (1, 2, 4, 6)


def generated_herd(animals, measurements, seed, clock):
    herd = {}
    for i in range(1, animals + 1):
        rnd = random.Random(seed * 1000003 + i)
        birth = clock - (20 + i % 90) * 86400 - rnd.randrange(86400)
        pending = i % 4 == 0
        header = {
            "gender": 1 + i % 2,
            "rfidID": 982000000000000 + i * 7919,
            "location": i % 4,
            "dateOfBirth": birth,
            "group": i % 5,
            "visualId": 1000 + i,
            "animalType": 1 + i % 3,
            "birthType": 1 + i % 2,
            "isRegistered": not pending,
            "isRegistrationNoticePending": pending,
            "isFever": i % 7 == 0,
            "naisId": 276000900000000 + i,
            "naisIdMother": 0 if i % 3 == 0 else 276000800000000 + i,
            "calvingEase": 1 + i % 3,
            "destinationOfCalf": i % 3,
            "breed": 1 + i % 5,
        }
        ms = []
        t = birth
        for k in range(min(measurements, MAX_SLOTS)):
            t += 3600 * (1 + rnd.randrange(3)) + rnd.randrange(60)
            temp = 3650 + rnd.randrange(500)
            ms.append({
                "timestamp": t,
                "temperature": temp,
                "ratingTemperature": 8 if temp < 3700 else (2 if temp < 3900 else (4 if temp < 4050 else 6)),
                "appearanceAssessment": rnd.choice(ASSESSMENTS),
                "faecesAssessment": rnd.choice(ASSESSMENTS),
                "feedAssessment": rnd.choice(ASSESSMENTS),
                "respiratoryAssessment": rnd.choice(ASSESSMENTS),
                "bodyWeight": 40000 + 500 * k + rnd.randrange(1000),
            })
        herd[i] = build_file(header, ms)
    return herd


def parse_meta(text):
    parts = str(text).split(".")

    def num(p):
        try:
            return int(p, 10)
        except ValueError:
            return 0
    return num(parts[0]) if parts else 0, num(parts[1]) if len(parts) > 1 else 0


# ---------------------------------------------------------------- faults

FAULT_KINDS = {"silence", "delay", "chunks", "rawlf", "wrongroot", "missing", "null", "mistyped", "failed",
               "Successful", "text", "noread", "close", "answer", "raw"}

# The member a fault on a command's answer changes when the fault names none.
MAIN_MEMBER = {
    "getSystemTime": "getSystemTime", "setSystemTime": "setSystemTime", "maxRowsAnimalData": "maxRowsAnimalData",
    "getPremisesId": "premisesId", "exportTemperatureThresholds": "underTemperature", "exportAnimalData": "animals",
    "exportCalfDeregistrationsData": "data", "resetPendingBirthAnnouncements": "resetPendingBirthAnnouncements",
    "resetPendingPurchasedNotices": "resetPendingPurchasedNotices", "startAnimalImport": "startAnimalImport",
    "importAnimalData": "importAnimalData", "importCalfDeregistrationsData": "importCalfDeregistrationsData",
    "devID": "devID",
}


def parse_fault_option(text):
    """CMD[@N|#K]:KIND[:key=value,...] -> fault dict."""
    parts = text.split(":", 2)
    if len(parts) < 2:
        raise ValueError("fault %r: expected CMD[@N|#K]:KIND[:key=value,...]" % text)
    target, kind = parts[0], parts[1]
    fault = {"kind": kind}
    m = re.match(r"([A-Za-z]+)(?:([@#])([0-9]+))?\Z", target)
    if not m:
        raise ValueError("fault %r: bad command %r" % (text, target))
    fault["command"] = m.group(1)
    if m.group(2) == "@":
        fault["occurrence"] = int(m.group(3))
    elif m.group(2) == "#":
        fault["animal"] = int(m.group(3))
    if len(parts) == 3 and parts[2]:
        for item in parts[2].split(","):
            key, _, value = item.partition("=")
            try:
                fault[key] = json.loads(value)
            except ValueError:
                fault[key] = value
    return fault


def check_fault(fault):
    if fault.get("kind") not in FAULT_KINDS:
        raise ValueError("unknown fault kind %r" % fault.get("kind"))
    if not fault.get("command"):
        raise ValueError("fault without command: %r" % fault)
    return fault


def mistype(value):
    if isinstance(value, bool) or value is None:
        return 1
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, (str, bytes)):
        return 1
    if isinstance(value, list):
        return {}
    return []


# ---------------------------------------------------------------- the device

class Simulator:
    def __init__(self, args, scenario, serve=True):
        self.args = args
        self.link = os.path.abspath(args.link) if args.link else None
        self.out_dir = os.path.abspath(args.record_dir)
        self.state_file = os.path.abspath(args.state) if args.state else os.path.join(self.out_dir, "state.json")
        self.bin_dir = os.path.abspath(args.bin_dir) if args.bin_dir else None

        self.clock = int(scenario.get("clock", 1767225600))
        self.clock_running = bool(scenario.get("clockRunning", False))
        self.clock_set_at = time.monotonic()
        self.premises = scenario.get("premisesId", 276091234567890)
        self.premises_present = scenario.get("premisesIdPresent", True)
        self.max_rows = int(scenario.get("maxRowsAnimalData", 2000))
        self.thresholds = scenario.get("thresholds", {
            "underTemperature": 3700, "AnimalTypes": "1,2,3", "TemperaturesLow": "3800,3750,3700",
            "TemperaturesHigh": "3950,3900,3850"})
        self.pending_birth = bool(scenario.get("pendingBirthAnnouncements", True))
        self.pending_purchase = bool(scenario.get("pendingPurchasedNotices", True))
        self.reset_clears_flags = bool(scenario.get("resetClearsAnimalFlags", True))
        self.dev_id = scenario.get("devID", "QUORVEL-SIM")
        meta = scenario.get("meta", "1.1")
        if args.meta:
            meta = args.meta
        self.encoding, self.compression = parse_meta(meta)
        # A device in mode 0.0 may leave "meta" out of its export altogether.
        self.meta_present = bool(scenario.get("metaPresent", True))
        self.import_success_text = scenario.get("importAnswer", "successful")

        self.animals = {}
        herd = scenario.get("herd")
        if args.herd:
            n, _, m = args.herd.partition("x")
            herd = {"animals": int(n), "measurements": int(m or 0), "seed": args.seed}
        if herd:
            self.animals.update(generated_herd(int(herd.get("animals", 0)), int(herd.get("measurements", 0)),
                                               int(herd.get("seed", 1)), self.clock))
        for a in scenario.get("animals", []):
            aid = int(a["animalID"])
            if "file" in a:
                raw = base64.b64decode(a["file"])
                self.animals[aid] = raw + bytes(max(0, FILE_SIZE - len(raw)))
            else:
                self.animals[aid] = build_file(a.get("header", {}), a.get("measurements", []),
                                               int(a.get("headerRevision", 4)))
        self.calf_rows = [dict(r) for r in scenario.get("calfRows", [])]
        self.transport_cache = {}

        self.faults = [check_fault(dict(f)) for f in scenario.get("faults", [])]
        self.faults += [check_fault(parse_fault_option(f)) for f in args.fault or []]

        self.counts = {}
        self.import_position = 0
        self.import_state = None
        self.session = 0
        self.session_export_meta = None
        self.expected_gap = b""
        self.violations = []
        self.imports_completed = 0
        self.snapshots = 0

        self.send_queue = []  # [due time, bytes, action]
        self.read_paused_until = 0.0
        self.flow_stopped = False
        self.stop_requested = False
        self.snapshot_requested = False
        self.framer = Framer()

        self.master = self.slave = -1
        self.rx_session = self.tx_session = None
        if not serve:
            return
        os.makedirs(self.out_dir, exist_ok=True)
        self.rx_all = open(os.path.join(self.out_dir, "received.log"), "wb")
        self.tx_all = open(os.path.join(self.out_dir, "sent.log"), "wb")
        self.event_log = open(os.path.join(self.out_dir, "events.jsonl"), "w")
        self.violation_log = open(os.path.join(self.out_dir, "violations.log"), "w")

        self.open_line()

    # ---- line

    def open_line(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        path = os.ttyname(self.slave)
        tmp = self.link + ".tmp%d" % os.getpid()
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(path, tmp)
        os.replace(tmp, self.link)
        self.log_event({"event": "line", "path": path})

    def close_line(self):
        self.resume_flow()
        for fd in (self.master, self.slave):
            if fd >= 0:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.master = self.slave = -1
        self.send_queue = []
        self.framer = Framer()

    def stop_flow(self):
        if not self.flow_stopped and self.slave >= 0:
            termios.tcflow(self.slave, termios.TCOOFF)
            self.flow_stopped = True

    def resume_flow(self):
        if self.flow_stopped and self.slave >= 0:
            termios.tcflow(self.slave, termios.TCOON)
        self.flow_stopped = False

    # ---- records

    def log_event(self, event):
        event = dict(event, session=self.session, t=round(time.time(), 3))
        self.event_log.write(json.dumps(event) + "\n")
        self.event_log.flush()

    def violation(self, text):
        entry = "session %d: %s" % (self.session, text)
        self.violations.append(entry)
        self.violation_log.write(entry + "\n")
        self.violation_log.flush()
        sys.stderr.write("quorvel_sim: violation: %s\n" % entry)
        sys.stderr.flush()

    def start_session(self):
        self.session += 1
        for f in (self.rx_session, self.tx_session):
            if f:
                f.close()
        self.rx_session = open(os.path.join(self.out_dir, "session-%d-received.log" % self.session), "wb")
        self.tx_session = open(os.path.join(self.out_dir, "session-%d-sent.log" % self.session), "wb")
        self.session_export_meta = None
        self.import_state = None

    def record_rx(self, data):
        if self.rx_session and data:
            self.rx_session.write(data)
            self.rx_session.flush()

    def record_tx(self, data):
        self.tx_all.write(data)
        self.tx_all.flush()
        if self.tx_session:
            self.tx_session.write(data)
            self.tx_session.flush()

    def current_clock(self):
        if self.clock_running:
            return (self.clock + int(time.monotonic() - self.clock_set_at)) & 0xFFFFFFFF
        return self.clock

    def state(self):
        animals = []
        for aid in sorted(self.animals):
            try:
                animals.append(describe_animal(aid, self.animals[aid]))
            except DeviceError as e:
                animals.append({"animalID": aid, "problems": [str(e)]})
        return {
            "clock": self.current_clock(),
            "premisesId": self.premises,
            "maxRowsAnimalData": self.max_rows,
            "thresholds": self.thresholds,
            "pendingBirthAnnouncements": self.pending_birth,
            "pendingPurchasedNotices": self.pending_purchase,
            "meta": "%d.%d" % (self.encoding, self.compression),
            "animals": animals,
            "calfRows": self.calf_rows,
            "sessions": self.session,
            "commandCounts": self.counts,
            "importsCompleted": self.imports_completed,
            "lastImport": self.import_summary(),
            "violations": self.violations,
            "port": os.ttyname(self.slave) if self.slave >= 0 else None,
            "snapshot": self.snapshots,
        }

    def import_summary(self):
        s = self.import_state
        if not s:
            return None
        return {"meta": s["meta"], "count": s["count"], "received": s["received"], "confirmed": s["confirmed"],
                "calfReceived": s["calf"]}

    def write_state(self):
        self.record_rx(self.framer.pending() if self.stop_requested else b"")
        # The store first: a reader that sees the new snapshot number in the state finds the store's files whole.
        if self.bin_dir:
            self.write_bin_files(self.bin_dir)
        self.snapshots += 1
        tmp = self.state_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.state(), f, indent=1, sort_keys=True)
        os.replace(tmp, self.state_file)

    def write_bin_files(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.endswith(".bin"):
                os.unlink(os.path.join(folder, name))
        for aid, data in self.animals.items():
            with open(os.path.join(folder, "%d.bin" % aid), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(folder, "calfdreg"), exist_ok=True)
        with open(os.path.join(folder, "calfdreg", "calfdreg.bin"), "wb") as f:
            f.write(calf_file(self.calf_rows))

    # ---- requests

    def identify(self, frame):
        """-> (command name, parameters or None, layout problem or None)."""
        if frame in SIMPLE_REQUESTS:
            return SIMPLE_REQUESTS[frame], None, None
        m = SET_TIME_RE.match(frame)
        if m:
            return "setSystemTime", {"secs": int(m.group(1))}, None
        m = START_IMPORT_RE.match(frame)
        if m:
            return "startAnimalImport", {"encoding": int(m.group(1)), "compression": int(m.group(2)),
                                         "count": int(m.group(3))}, None
        m = ANIMAL_IMPORT_RE.match(frame)
        if m:
            return "importAnimalData", {"animalID": int(m.group(1)), "data": m.group(2)}, None
        m = CALF_IMPORT_RE.match(frame)
        if m:
            return "importCalfDeregistrationsData", {"data": m.group(1)}, None
        return self.identify_loosely(frame)

    def identify_loosely(self, frame):
        """A request that is not byte-exact: find out what it meant so that the session can go on."""
        problem = "request is not byte-exact: %r" % frame[:200]
        m = re.search(rb'"cmd"\s*:\s*"([A-Za-z]+)"', frame)
        if not m:
            return None, None, problem
        cmd = m.group(1).decode()
        params = {}
        if cmd == "setSystemTime":
            t = re.search(rb'"systemtime"\s*:\s*([0-9]+)', frame)
            params["secs"] = int(t.group(1)) if t else 0
        elif cmd == "startAnimalImport":
            t = re.search(rb'"meta"\s*:\s*"([^"]*)"', frame)
            enc, comp = parse_meta(t.group(1).decode("latin-1") if t else "")
            parts = (t.group(1).decode("latin-1") if t else "").split(".")
            params = {"encoding": enc, "compression": comp,
                      "count": int(parts[2]) if len(parts) > 2 and parts[2].isdigit() else -1}
        elif cmd in ("importAnimalData", "importCalfDeregistrationsData"):
            a = re.search(rb'"animalID"\s*:\s*"?([0-9]+)"?', frame)
            d = re.search(rb'"data"\s*:\s*"([^"]*)"', frame)
            params = {"animalID": int(a.group(1)) if a else -1, "data": d.group(1) if d else b""}
        return cmd, params, problem

    def handle_frame(self, gap, frame):
        cmd, params, problem = self.identify(frame)
        if cmd == "devID":
            self.record_rx(gap)
            self.close_import_round(cmd)
            self.start_session()
            self.record_rx(frame)
            gap_expected = LEADER.get(cmd, b"")
        else:
            if self.session == 0:
                self.start_session()
            self.record_rx(gap + frame)
            gap_expected = self.expected_gap + LEADER.get(cmd, b"")
        if cmd != "devID" and gap != gap_expected:
            self.violation("bytes before %s are %r, expected %r" % (cmd, gap, gap_expected))
        elif cmd == "devID" and gap not in (b"", self.expected_gap):
            self.violation("bytes before devID are %r" % gap)
        self.expected_gap = TRAILER.get(cmd, b"")
        if problem:
            self.violation(problem)
        if cmd is None:
            self.log_event({"event": "request", "cmd": None, "exact": False})
            return
        if cmd != "importAnimalData":
            self.close_import_round(cmd)
        self.counts[cmd] = self.counts.get(cmd, 0) + 1
        if cmd == "startAnimalImport":
            self.import_position = 0
        if cmd == "importAnimalData":
            self.import_position += 1
        faults = self.matching_faults(cmd)
        kinds = {f["kind"] for f in faults}
        self.log_event({"event": "request", "cmd": cmd, "occurrence": self.counts[cmd],
                        "animal": self.import_position if cmd == "importAnimalData" else None,
                        "exact": problem is None, "faults": sorted(kinds)})
        self.note_receipt(cmd)
        if "silence" in kinds:
            self.note_disturbed_import(cmd, faults)
            return
        answer = self.execute(cmd, params or {}, kinds)
        self.note_disturbed_import(cmd, faults)
        if cmd in ("startSync", "endSync") and "answer" not in kinds:
            answer = None
        if cmd in ("startSync", "endSync") and "answer" in kinds:
            answer = {cmd: "ok"}
        self.emit(cmd, answer, faults)

    def note_receipt(self, cmd):
        if cmd == "importAnimalData":
            if self.import_state is None:
                self.violation("importAnimalData without startAnimalImport")
                self.import_state = self.new_import_state("?", self.encoding, self.compression, -1)
            self.import_state["received"] += 1
        elif cmd == "importCalfDeregistrationsData" and self.import_state:
            self.import_state["calf"] = True

    def new_import_state(self, meta, encoding, compression, count):
        return {"meta": meta, "encoding": encoding, "compression": compression, "count": count, "received": 0,
                "confirmed": 0, "ids": set(), "refused": False, "calf": False}

    def note_disturbed_import(self, cmd, faults):
        # A fault during an import makes the program stop early on purpose: no count mismatch to report then.
        if faults and cmd in ("startAnimalImport", "importAnimalData") and self.import_state:
            self.import_state["refused"] = True

    def matching_faults(self, cmd):
        found = []
        for f in self.faults:
            if f["command"] != cmd:
                continue
            if "animal" in f and (cmd != "importAnimalData" or f["animal"] != self.import_position):
                continue
            if "occurrence" in f and f["occurrence"] not in (0, self.counts[cmd]):
                continue
            found.append(f)
        return found

    def close_import_round(self, cmd):
        s = self.import_state
        if not s or s.get("closed"):
            return
        s["closed"] = True
        if not s["refused"] and s["count"] >= 0 and s["received"] != s["count"]:
            self.violation("startAnimalImport announced %d animals, %d were sent" % (s["count"], s["received"]))

    # ---- commands

    def execute(self, cmd, p, kinds):
        if cmd == "devID":
            return {"devID": self.dev_id, "firmware": "1.0.0"}
        if cmd in ("startSync", "endSync"):
            return None
        if cmd == "getSystemTime":
            return {"getSystemTime": self.current_clock()}
        if cmd == "setSystemTime":
            self.clock = p["secs"] & 0xFFFFFFFF
            self.clock_set_at = time.monotonic()
            return {"setSystemTime": self.clock}
        if cmd == "maxRowsAnimalData":
            return {"maxRowsAnimalData": self.max_rows}
        if cmd == "getPremisesId":
            return {"premisesId": self.premises} if self.premises_present else {}
        if cmd == "exportTemperatureThresholds":
            return dict(self.thresholds)
        if cmd == "exportAnimalData":
            return self.export_animals()
        if cmd == "exportCalfDeregistrationsData":
            return {"data": encode_text(calf_transport_bytes(self.calf_rows), self.encoding)}
        if cmd == "resetPendingBirthAnnouncements":
            self.pending_birth = False
            self.clear_pending_flags(with_mother=True)
            return {cmd: "done"}
        if cmd == "resetPendingPurchasedNotices":
            self.pending_purchase = False
            self.clear_pending_flags(with_mother=False)
            return {cmd: "done"}
        if cmd == "startAnimalImport":
            return self.start_import(p)
        if cmd == "importAnimalData":
            return self.import_animal(p, kinds)
        if cmd == "importCalfDeregistrationsData":
            return self.import_calf(p, kinds)
        self.violation("unknown command %s" % cmd)
        return {"error": "unknown command"}

    def export_animals(self):
        enc, comp = self.encoding, self.compression
        self.session_export_meta = (enc, comp)
        animals = []
        for aid in sorted(self.animals):
            animals.append({"animalID": str(aid), "data": self.transport_text(aid, enc, comp)})
        if not self.meta_present:
            return {"animals": animals}
        return {"meta": "%d.%d.%d" % (enc, comp, len(animals)), "animals": animals}

    def transport_text(self, aid, enc, comp):
        # Encoding a large herd takes seconds, longer than the program waits for the export answer: the texts
        # are made once, when the simulator starts, and again only for files that have changed since.
        data = self.animals[aid]
        cached = self.transport_cache.get(aid)
        if cached is None or cached[0] != (enc, comp) or cached[1] != data:
            cached = ((enc, comp), data, animal_to_transport(used_prefix(data), enc, comp))
            self.transport_cache[aid] = cached
        return cached[2]

    def clear_pending_flags(self, with_mother):
        if not self.reset_clears_flags:
            return
        for aid, data in list(self.animals.items()):
            try:
                h = parse_header(data)
            except DeviceError:
                continue
            if h["naisId"] == 0 or (h["naisIdMother"] != 0) != with_mother or not h["flags"] & 0x40:
                continue
            if h["headerRevision"] < 1:
                continue
            raw = bytearray(data)
            raw[27] &= ~0x40 & 0xFF
            self.animals[aid] = bytes(raw)

    def start_import(self, p):
        enc, comp = p["encoding"], p["compression"]
        if self.session_export_meta and self.session_export_meta != (enc, comp):
            self.violation("startAnimalImport sends meta %d.%d, the export of this session said %d.%d"
                           % (enc, comp, self.session_export_meta[0], self.session_export_meta[1]))
        if enc not in (0, 1, 2) or comp not in (0, 1):
            self.violation("startAnimalImport with unknown modes %d.%d" % (enc, comp))
        if 0 < self.max_rows < p["count"]:
            self.violation("startAnimalImport announces %d animals, the device holds at most %d"
                           % (p["count"], self.max_rows))
        self.import_state = self.new_import_state("%d.%d.%d" % (enc, comp, p["count"]), enc, comp, p["count"])
        self.animals = {}
        return {"startAnimalImport": "ready"}

    def check_lines(self, cmd, data):
        """Undoes the 64-character line layout of a data text, reporting any other layout."""
        text = bytearray()
        pos = 0
        line = 0
        while pos < len(data):
            line += 1
            rest = data[pos:pos + LINE_WIDTH + 1]
            if len(rest) == LINE_WIDTH + 1 and rest[LINE_WIDTH] == 10:
                text += rest[:LINE_WIDTH]
                pos += LINE_WIDTH + 1
                continue
            if len(rest) >= 2 and rest.endswith(b"\n") and pos + len(rest) == len(data):
                text += rest[:-1]
                break
            self.violation("%s: data line %d is not laid out in lines of 64 characters" % (cmd, line))
            return bytes(text) + data[pos:].replace(b"\n", b"")
        return bytes(text)

    def import_animal(self, p, kinds):
        s = self.import_state
        aid = p["animalID"]
        text = self.check_lines("importAnimalData", p["data"])
        if aid in s["ids"]:
            self.violation("animal %d sent twice in one import" % aid)
        s["ids"].add(aid)
        if "failed" in kinds:
            s["refused"] = True
            return {"importAnimalData": "failed"}
        try:
            if not text:
                raise DeviceError("empty data text")
            data = animal_from_transport(text, s["encoding"], s["compression"])
            header, records, problems = validate_imported_file(data)
        except DeviceError as e:
            self.violation("animal %d: %s" % (aid, e))
            s["refused"] = True
            return {"importAnimalData": "import failed: %s" % e}
        for prob in problems:
            self.violation("animal %d: %s" % (aid, prob))
        self.animals[aid] = data + bytes(max(0, FILE_SIZE - len(data)))
        s["confirmed"] += 1
        if "Successful" in kinds:
            s["refused"] = True
            return {"importAnimalData": "Successful"}
        return {"importAnimalData": self.import_success_text}

    def import_calf(self, p, kinds):
        s = self.import_state
        encoding = s["encoding"] if s else (self.session_export_meta or (self.encoding,))[0]
        text = self.check_lines("importCalfDeregistrationsData", p["data"])
        if "failed" in kinds:
            return {"importCalfDeregistrationsData": "failed"}
        try:
            if not text:
                raise DeviceError("empty data text")
            rows, problems = parse_calf(decode_text(text, encoding), strict=True)
        except DeviceError as e:
            self.violation("calf table: %s" % e)
            return {"importCalfDeregistrationsData": "import failed: %s" % e}
        for prob in problems:
            self.violation("calf table: %s" % prob)
        self.calf_rows = rows
        self.imports_completed += 1
        if self.bin_dir:
            self.write_bin_files(self.bin_dir)
        if "Successful" in kinds:
            return {"importCalfDeregistrationsData": "Successful"}
        return {"importCalfDeregistrationsData": self.import_success_text}

    # ---- answers and faults

    def emit(self, cmd, answer, faults):
        if answer is None and not any(f["kind"] in ("raw", "close", "noread") for f in faults):
            return
        body = answer
        lf_every = 0
        raw = None
        for f in faults:
            kind = f["kind"]
            member = f.get("member", MAIN_MEMBER.get(cmd))
            if kind == "wrongroot":
                root = f.get("root", "array")
                body = {"array": [body], "string": "%s" % cmd, "number": 1, "null": None, "true": True,
                        "false": False}.get(root, [body])
            elif kind in ("missing", "null", "mistyped", "text") and isinstance(body, dict):
                target = body
                if "element" in f and isinstance(body.get("animals"), list):
                    index = int(f["element"]) - 1
                    target = body["animals"][index] if 0 <= index < len(body["animals"]) else {}
                    member = f.get("member", "data")
                if member in target or kind != "missing":
                    if kind == "missing":
                        target.pop(member, None)
                    elif kind == "null":
                        target[member] = None
                    elif kind == "text":
                        target[member] = f.get("value", "")
                    else:
                        target[member] = mistype(target.get(member))
            elif kind == "rawlf":
                lf_every = int(f.get("every", 16))
            elif kind == "raw":
                value = str(f.get("value", ""))
                try:
                    raw = value.encode("latin-1")
                except UnicodeEncodeError:
                    raw = value.encode("utf-8")
        data = raw if raw is not None else (json_bytes(body, lf_every) if answer is not None else b"")
        now = time.monotonic()
        delay = sum(int(f.get("ms", 1000)) for f in faults if f["kind"] == "delay") / 1000.0
        chunking = [f for f in faults if f["kind"] == "chunks"]
        closing = [f for f in faults if f["kind"] == "close"]
        if closing:
            keep = int(closing[0].get("after", 0))
            data = data[:keep]
        pieces = [data]
        gap = 0.0
        if chunking:
            size = max(1, int(chunking[0].get("size", 64)))
            gap = int(chunking[0].get("gapMs", 50)) / 1000.0
            pieces = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        due = now + delay
        # The line stops taking the program's bytes as the answer goes out, so the program cannot slip a write in
        # between the answer and the pause.
        for f in faults:
            if f["kind"] == "noread":
                self.send_queue.append([due, b"", ("noread", int(f.get("ms", 12000)) / 1000.0)])
        for piece in pieces:
            if piece:
                self.send_queue.append([due, piece, None])
            due += gap
        if closing:
            self.send_queue.append([due, b"", ("close", None)])

    # ---- main loop

    def pump_queue(self):
        now = time.monotonic()
        while self.send_queue and self.send_queue[0][0] <= now:
            item = self.send_queue[0]
            due, data, action = item
            if data:
                try:
                    n = os.write(self.master, data)
                except BlockingIOError:
                    return
                except OSError as e:
                    if e.errno == errno.EIO:
                        self.send_queue.pop(0)
                        continue
                    raise
                self.record_tx(data[:n])
                if n < len(data):
                    item[1] = data[n:]
                    return
            self.send_queue.pop(0)
            if action and action[0] == "noread":
                self.read_paused_until = time.monotonic() + action[1]
                self.stop_flow()
                self.log_event({"event": "noread", "seconds": action[1]})
            elif action and action[0] == "close":
                self.log_event({"event": "close"})
                self.close_line()
                self.open_line()
                return

    def read_available(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return
        except OSError as e:
            if e.errno == errno.EIO:
                return
            raise
        if not data:
            return
        self.rx_all.write(data)
        self.rx_all.flush()
        self.handle_frames(self.framer.feed(data))

    def handle_frames(self, frames):
        for gap, frame in frames:
            try:
                self.handle_frame(gap, frame)
            except Exception as e:  # one odd request must not end a simulator that others still use
                import traceback
                traceback.print_exc()
                self.violation("simulator could not handle %r: %s" % (frame[:80], e))

    def run(self):
        for aid in self.animals:
            self.transport_text(aid, self.encoding, self.compression)
        print("READY %s" % self.link, flush=True)
        while not self.stop_requested:
            if self.snapshot_requested:
                self.snapshot_requested = False
                self.write_state()
            now = time.monotonic()
            reading = now >= self.read_paused_until
            if reading and self.flow_stopped:
                self.resume_flow()
            timeout = 0.1
            if self.send_queue:
                timeout = min(timeout, max(0.0, self.send_queue[0][0] - now))
            if not reading:
                timeout = min(timeout, max(0.0, self.read_paused_until - now))
            rlist = [self.master] if reading else []
            wlist = [self.master] if self.send_queue and self.send_queue[0][0] <= now else []
            try:
                r, w, _ = select.select(rlist, wlist, [], timeout)
            except InterruptedError:
                continue
            if r:
                self.read_available()
            self.pump_queue()
        self.shutdown()

    def drain_input(self):
        # Bytes the program wrote just before it ended (its endSync) must still reach the records.
        self.resume_flow()
        while self.master >= 0:
            r, _, _ = select.select([self.master], [], [], 0.05)
            if not r:
                break
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.rx_all.write(data)
            self.handle_frames(self.framer.feed(data))

    def shutdown(self):
        self.drain_input()
        self.write_state()
        self.resume_flow()
        for f in (self.rx_all, self.tx_all, self.rx_session, self.tx_session, self.event_log, self.violation_log):
            if f:
                f.close()
        try:
            if os.path.islink(self.link):
                os.unlink(self.link)
        except OSError:
            pass


def load_scenario(path):
    if not path:
        return {}
    with open(path) as f:
        return json.load(f)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Simulated Quorvel device on a pseudo-terminal.")
    parser.add_argument("--link", help="symlink to create for the device's port (required unless --dump-bin)")
    parser.add_argument("--scenario", help="scenario JSON file")
    parser.add_argument("--herd", help="generated herd NxM: N animals with M measurements each")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generated herd")
    parser.add_argument("--meta", help="encoding.compression of the export, e.g. 2.0")
    parser.add_argument("--record-dir", default=".", help="folder for traffic, events, violations and state")
    parser.add_argument("--state", help="file for the final state (default RECORD_DIR/state.json)")
    parser.add_argument("--bin-dir", help="folder to write the animal files to with the state")
    parser.add_argument("--fault", action="append", help="CMD[@N|#K]:KIND[:key=value,...]; repeatable")
    parser.add_argument("--dump-bin", metavar="DIR", help="write the scenario's animal files to DIR and exit")
    args = parser.parse_args(argv)

    if not args.link and not args.dump_bin:
        parser.error("--link is required")
    try:
        scenario = load_scenario(args.scenario)
    except (OSError, ValueError) as e:
        sys.stderr.write("quorvel_sim: cannot read scenario: %s\n" % e)
        return 2
    try:
        sim = Simulator(args, scenario, serve=not args.dump_bin)
    except (ValueError, KeyError, DeviceError) as e:
        sys.stderr.write("quorvel_sim: %s\n" % e)
        return 2
    if args.dump_bin:
        sim.write_bin_files(args.dump_bin)
        return 0

    def on_term(signum, frame):
        sim.stop_requested = True

    def on_usr1(signum, frame):
        sim.snapshot_requested = True

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    signal.signal(signal.SIGUSR1, on_usr1)
    sim.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
