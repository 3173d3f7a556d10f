#!/usr/bin/env python3
"""Self-test of the device simulator: framing, codecs against liblzo2, file layout, and exchanges over a pty."""

import base64
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import quorvel_sim as sim  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(HERE), "quorvel_sim.py")


class FramingTest(unittest.TestCase):
    def frames(self, chunks):
        framer = sim.Framer()
        out = []
        for chunk in chunks:
            out += framer.feed(chunk)
        return out, framer.pending()

    def test_braces_in_strings_and_escapes_do_not_frame(self):
        text = b'{"a":"}{\\"}","b":{"c":"\\\\"}}'
        for chunks in ([text], [bytes([b]) for b in text]):
            frames, rest = self.frames(chunks)
            self.assertEqual(frames, [(b"", text)])
            self.assertEqual(rest, b"")

    def test_raw_line_feeds_and_gaps_are_kept(self):
        first = b'{ "cmd": "startAnimalImport",\n"meta": "1.1.2" }'
        second = b'{ "cmd": "importAnimalData",\n   "animalID": "1",\n   "data": "=}={ab\n"\n  }'
        frames, rest = self.frames([first + b"\n  " + second[:20], second[20:] + b"\n"])
        self.assertEqual(frames, [(b"", first), (b"\n  ", second)])
        self.assertEqual(rest, b"\n")

    def test_two_objects_in_one_chunk(self):
        frames, _ = self.frames([b'{"cmd":"devID"}{"cmd":"startSync"}'])
        self.assertEqual([f for _, f in frames], [b'{"cmd":"devID"}', b'{"cmd":"startSync"}'])


class CodecTest(unittest.TestCase):
    def test_base64_forms(self):
        self.assertEqual(sim.encode_text(b"\0\0\0", 1), b"AAAA")
        self.assertEqual(sim.encode_text(b"\0", 1), b"AA==")
        self.assertEqual(sim.decode_text(b"AAA=", 1), b"\0\0")
        for bad in (b"AAAAAAA", b"AA\rA", b"AAA=AAAA"):
            with self.assertRaises(sim.DeviceError):
                sim.decode_text(bad, 1)

    def test_yenc_forms_and_round_trip(self):
        self.assertEqual(sim.yenc_encode(bytes([0, 1, 2, 214])), b"*+=l=@")
        self.assertEqual(sim.yenc_encode(bytes([17, 19])), b"={=}")
        self.assertEqual(sim.yenc_decode(b"=l*"), bytes([2, 0]))
        self.assertEqual(sim.yenc_decode(b"*\r\n+"), bytes([0, 1]))
        every = bytes(range(256))
        encoded = sim.yenc_encode(every)
        self.assertEqual(sim.yenc_decode(encoded), every)
        self.assertEqual(sum(1 for b in encoded if b == ord("=")), 15)

    def test_lzo_round_trip_and_bounded_output(self):
        data = sim.build_file({"visualId": 7}, [{"timestamp": t, "temperature": 3800 + t % 97}
                                                 for t in range(100, 400)])
        packed = sim.lzo().compress(data)
        self.assertLess(len(packed), len(data))
        self.assertEqual(sim.lzo().decompress(packed, sim.FILE_SIZE), data)
        with self.assertRaises(sim.DeviceError):
            sim.lzo().decompress(packed, sim.FILE_SIZE - 1)
        for enc in (0, 1, 2):
            for comp in (0, 1):
                text = sim.animal_to_transport(data[:200], enc, comp)
                self.assertEqual(sim.animal_from_transport(text, enc, comp), data[:200], (enc, comp))


class FileFormatTest(unittest.TestCase):
    def test_links_of_the_four_record_example(self):
        data = sim.build_file({}, [{"timestamp": t} for t in (100, 300, 200, 50)])
        header, records, problems = sim.read_chain(data)
        self.assertEqual(problems, [])
        self.assertEqual([r["timestamp"] for r in records], [50, 100, 200, 300])
        self.assertEqual([(r["slot"], r["next"], r["previous"]) for r in sorted(records, key=lambda r: r["slot"])],
                         [(0, 2, 3), (1, 0xFFFF, 2), (2, 1, 0), (3, 0, 0xFFFF)])
        self.assertEqual(len(sim.used_prefix(data)), 176)
        self.assertEqual(len(sim.used_prefix(sim.build_file({}, [{"timestamp": 1}]))), 92)
        self.assertEqual(len(sim.used_prefix(sim.build_file({}, []))), 64)

    def test_header_fields_and_validation(self):
        header = {"rfidID": 2 ** 64 - 1, "naisIdMother": 276000000000001, "breed": 513, "visualId": 9,
                  "location": 300, "isDry": True}
        data = sim.build_file(header, [{"timestamp": 5, "bodyWeight": -2}])
        parsed = sim.parse_header(data)
        self.assertEqual((parsed["rfidID"], parsed["naisIdMother"], parsed["breed"], parsed["location"]),
                         (2 ** 64 - 1, 276000000000001, 513, 44))
        self.assertTrue(parsed["flagBits"]["isDry"])
        self.assertEqual(sim.validate_imported_file(sim.used_prefix(data))[2], [])
        self.assertNotEqual(sim.validate_imported_file(data)[2], [])  # a whole file is more than its used prefix

    def test_calf_table(self):
        rows = [{"year": 2023, "deregistrations": 5, "deaths": 1}, {"year": 2024, "deregistrations": 7, "deaths": 0}]
        data = sim.calf_transport_bytes(rows)
        self.assertEqual(len(data), 27)
        self.assertEqual(sim.parse_calf(data, strict=True), (rows, []))
        self.assertEqual(sim.encode_text(sim.calf_transport_bytes([]), 1), b"AAAD")


def program_import_object(animal_id, text):
    """The import object as the program prints it: 64-character lines inside the data string."""
    lines = b"".join(text[i:i + 64] + b"\n" for i in range(0, len(text), 64))
    return (b'  { "cmd": "importAnimalData",\n   "animalID": "%d",\n   "data": "' % animal_id) + lines + b'"\n  }\n'


def program_calf_object(text):
    lines = b"".join(text[i:i + 64] + b"\n" for i in range(0, len(text), 64))
    return b' { "cmd": "importCalfDeregistrationsData",\n   "data": "' + lines + b'"\n }\n'


class Device:
    """A running simulator and a client on its port that behaves like the program's session."""

    def __init__(self, *args, scenario=None):
        self.dir = tempfile.TemporaryDirectory()
        self.link = os.path.join(self.dir.name, "port")
        self.records = os.path.join(self.dir.name, "records")
        cmd = [sys.executable, SCRIPT, "--link", self.link, "--record-dir", self.records,
               "--bin-dir", os.path.join(self.dir.name, "device")] + list(args)
        if scenario is not None:
            path = os.path.join(self.dir.name, "scenario.json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            cmd += ["--scenario", path]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("READY "):
            raise RuntimeError("simulator not ready: %r %r" % (line, self.proc.stderr.read()))
        self.open()
        self.sent = bytearray()
        self.got = bytearray()

    def open(self):
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            self.sent += view[:n]
            view = view[n:]

    def read_answer(self, timeout=2.0):
        """Frames one answer like the program: by braces, with line feeds removed."""
        framer = sim.Framer()
        buffer = b""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if not r:
                continue
            chunk = os.read(self.fd, 65536)
            self.got += chunk
            buffer += chunk.replace(b"\n", b"")
            if framer.feed(chunk.replace(b"\n", b"")):
                return json.loads(buffer.decode("latin-1"), strict=False)
        return None

    def ask(self, request, timeout=2.0):
        self.write(request)
        return self.read_answer(timeout)

    def stop(self):
        os.close(self.fd)
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)
        self.stderr = self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        with open(os.path.join(self.records, "state.json")) as f:
            state = json.load(f)
        self.dir_name = self.dir.name
        return state

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        for stream in (self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
        self.dir.cleanup()

    def record(self, name):
        with open(os.path.join(self.records, name), "rb") as f:
            return f.read()


def read_then_write_back(dev):
    assert dev.ask(b'{"cmd":"devID"}') is not None
    dev.write(b'{"cmd":"startSync"}')
    dev.ask(b'{"cmd":"getSystemTime"}', 0.5)
    export = dev.ask(b'{"cmd":"exportAnimalData"}', 5)
    calf = dev.ask(b'{"cmd":"exportCalfDeregistrationsData"}')
    enc, comp = sim.parse_meta(export["meta"])
    animals = export["animals"]
    start = b'{ "cmd": "startAnimalImport",\n"meta": "%d.%d.%d" }\n' % (enc, comp, len(animals))
    answers = [dev.ask(start, 5)]
    for a in animals:
        answers.append(dev.ask(program_import_object(int(a["animalID"]), a["data"].encode("latin-1")), 4))
    answers.append(dev.ask(program_calf_object(calf["data"].encode("latin-1")), 4))
    dev.write(b'{"cmd":"endSync"}')
    return export, answers


class ExchangeTest(unittest.TestCase):
    def device(self, *args, **kwargs):
        dev = Device(*args, **kwargs)
        self.addCleanup(dev.cleanup)
        return dev

    def test_unchanged_write_back_keeps_the_files_for_every_mode(self):
        for meta in ("1.1", "1.0", "2.1", "2.0"):
            with self.subTest(meta=meta):
                scenario = {"calfRows": [{"year": 2024, "deregistrations": 3, "deaths": 1}],
                            "animals": [{"animalID": 9, "header": {"visualId": 5}}]}
                dev = self.device("--herd", "4x30", "--meta", meta, scenario=scenario)
                files = sim.generated_herd(4, 30, 1, 1767225600)
                files[9] = sim.build_file({"visualId": 5}, [])
                before = {a: sim.hashlib.sha256(d).hexdigest() for a, d in files.items()}
                export, answers = read_then_write_back(dev)
                state = dev.stop()
                self.assertEqual(export["meta"], meta + ".5")
                self.assertEqual(answers[0], {"startAnimalImport": "ready"})
                self.assertTrue(all("successful" in list(a.values())[0] for a in answers[1:]), answers)
                self.assertEqual(state["violations"], [], dev.stderr)
                self.assertEqual({a["animalID"]: a["sha256"] for a in state["animals"]}, before)
                self.assertEqual(state["calfRows"], scenario["calfRows"])
                self.assertEqual(len(state["animals"][0]["measurements"]), 30)
                self.assertEqual(dev.record("session-1-received.log"), bytes(dev.sent))
                self.assertEqual(dev.record("session-1-sent.log"), bytes(dev.got))

    def test_mode_0_export_without_meta_and_the_device_maximum(self):
        dev = self.device("--herd", "3x1", scenario={"meta": "0.0", "metaPresent": False, "maxRowsAnimalData": 2})
        self.assertIsNotNone(dev.ask(b'{"cmd":"devID"}'))
        export = dev.ask(b'{"cmd":"exportAnimalData"}', 5)
        self.assertEqual(sorted(export), ["animals"])
        self.assertEqual(export["animals"][0]["data"].encode("latin-1")[:1], b"\x04")
        self.assertEqual(dev.ask(b'{"cmd":"maxRowsAnimalData"}'), {"maxRowsAnimalData": 2})
        dev.ask(b'{ "cmd": "startAnimalImport",\n"meta": "0.0.3" }\n', 5)
        state = dev.stop()
        self.assertIn("startAnimalImport announces 3 animals, the device holds at most 2", "\n".join(state["violations"]))

    def test_requests_that_are_not_exact_are_reported(self):
        dev = self.device("--herd", "1x1")
        self.assertIsNotNone(dev.ask(b'{"cmd":"devID"}'))
        self.assertEqual(dev.ask(b'{"cmd": "getSystemTime"}'), {"getSystemTime": 1767225600})
        dev.ask(b'{ "cmd": "startAnimalImport",\n"meta": "1.1.1" }')  # its line feed is missing
        dev.ask(b'  { "cmd": "importAnimalData",\n   "animalID": "1",\n   "data": "' + b"A" * 70 + b'"\n  }\n')
        state = dev.stop()
        joined = "\n".join(state["violations"])
        self.assertIn("not byte-exact", joined)
        self.assertIn("lines of 64", joined)
        self.assertIn("bytes before importAnimalData are b'  ', expected b'\\n  '", joined)

    def test_faults_at_a_command_and_an_animal(self):
        dev = self.device("--herd", "3x2", "--fault", "getSystemTime@2:silence", "--fault", "importAnimalData#2:failed",
                     "--fault", "exportAnimalData:rawlf:every=10", "--fault", "startSync:answer",
                     "--fault", "getPremisesId:wrongroot", "--fault", "maxRowsAnimalData:chunks:size=3,gapMs=20",
                     "--fault", "exportAnimalData@2:missing:element=2,member=animalID",
                     "--fault", "exportAnimalData@3:text:element=3,value=\"!!\"",
                     "--fault", "exportCalfDeregistrationsData:null")
        self.assertIsNotNone(dev.ask(b'{"cmd":"devID"}'))
        self.assertEqual(dev.ask(b'{"cmd":"startSync"}'), {"startSync": "ok"})
        self.assertIsNotNone(dev.ask(b'{"cmd":"getSystemTime"}'))
        self.assertIsNone(dev.ask(b'{"cmd":"getSystemTime"}', 0.5))
        self.assertEqual(dev.ask(b'{"cmd":"getPremisesId"}'), [{"premisesId": 276091234567890}])
        self.assertEqual(dev.ask(b'{"cmd":"maxRowsAnimalData"}'), {"maxRowsAnimalData": 2000})
        export = dev.ask(b'{"cmd":"exportAnimalData"}')
        self.assertEqual(len(export["animals"]), 3)
        damaged = dev.ask(b'{"cmd":"exportAnimalData"}')["animals"]
        self.assertEqual([sorted(a) for a in damaged], [["animalID", "data"], ["data"], ["animalID", "data"]])
        garbled = dev.ask(b'{"cmd":"exportAnimalData"}')["animals"]
        self.assertEqual([a["data"] for a in garbled[:2]], [a["data"] for a in export["animals"][:2]])
        self.assertEqual(garbled[2], {"animalID": "3", "data": "!!"})
        self.assertEqual(dev.ask(b'{"cmd":"exportCalfDeregistrationsData"}'), {"data": None})
        dev.ask(b'{ "cmd": "startAnimalImport",\n"meta": "1.1.3" }\n')
        results = [dev.ask(program_import_object(int(a["animalID"]), a["data"].encode()))
                   for a in export["animals"][:2]]
        state = dev.stop()
        self.assertEqual(results, [{"importAnimalData": "successful"}, {"importAnimalData": "failed"}])
        self.assertEqual([a["animalID"] for a in state["animals"]], [1])
        self.assertEqual(state["violations"], [])
        self.assertIn(b"\n", dev.record("sent.log"))

    def test_stopped_reading_blocks_the_writer_and_close_moves_the_line(self):
        dev = self.device("--herd", "1x1", "--fault", "devID@1:noread:ms=700", "--fault", "getSystemTime:close")
        self.assertIsNotNone(dev.ask(b'{"cmd":"devID"}'))
        os.set_blocking(dev.fd, False)
        t0 = time.monotonic()
        with self.assertRaises(BlockingIOError):
            os.write(dev.fd, b"x")
        os.set_blocking(dev.fd, True)
        while True:
            try:
                os.write(dev.fd, b" ")
                break
            except BlockingIOError:
                time.sleep(0.05)
        self.assertGreater(time.monotonic() - t0, 0.3)
        first = os.readlink(dev.link)
        dev.write(b'{"cmd":"getSystemTime"}')
        deadline = time.monotonic() + 10
        while os.readlink(dev.link) == first and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertNotEqual(os.readlink(dev.link), first)
        try:
            self.assertEqual(os.read(dev.fd, 1), b"")  # the old line is hung up: end of file or an error
        except OSError:
            pass
        os.close(dev.fd)
        dev.open()
        self.assertIsNotNone(dev.ask(b'{"cmd":"devID"}'))
        state = dev.stop()
        self.assertEqual(state["sessions"], 2)


if __name__ == "__main__":
    unittest.main()
