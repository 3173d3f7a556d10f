"""Encodings and the corpus writer shared by the seed scripts of the fuzz targets.

The encoders mirror the device's transport encodings, so that seeds reach past the decoders into the parsers.
"""
import ctypes
import os

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")

ESCAPED = {0, 9, 10, 13, 32, ord('"'), ord(','), ord('.'), ord(':'), ord(';'), ord('='), ord('['), ord(']'),
           ord('{'), ord('}')}


def yenc(data):
    out = bytearray()
    for b in data:
        c = (b + 42) & 0xFF
        if c in ESCAPED:
            out += bytes([ord('='), (c + 64) & 0xFF])
        else:
            out.append(c)
    return bytes(out)


def lzo_compress(data):
    lzo = ctypes.CDLL("liblzo2.so.2")
    assert lzo.__lzo_init_v2(0x20a0, 2, 4, 8, 4, 8, 8, 8, 8, 48) == 0
    work = ctypes.create_string_buffer(131072)
    out = ctypes.create_string_buffer(len(data) + len(data) // 16 + 64 + 3)
    out_len = ctypes.c_size_t(0)
    assert lzo.lzo1x_1_compress(data, ctypes.c_size_t(len(data)), out, ctypes.byref(out_len), work) == 0
    return out.raw[:out_len.value]


def write(target, name, content):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as f:
        f.write(content)
