#!/usr/bin/env python3
"""Writes the seed corpora of the import-file and request-file fuzz targets from the tests' fixtures.

Run from anywhere: python3 fuzz/support/make_json_seeds.py. Existing seeds of the same name are replaced; crash
inputs kept in the corpora are left alone.
"""
import json

from seedwriting import write

REQUIRED = ('"sex": 1, "birthday": "2021-03-04T23:30:00+05:00", "visualID": 17, "multiple": 1, '
            '"isPerished": false, "isRegistered": true')


def animal(extra=""):
    return "{" + REQUIRED + (", " + extra if extra else "") + "}"


def document(animals, root=""):
    return '{"animals": [' + ", ".join(animals) + "]" + (", " + root if root else "") + "}"


def herd(count):
    """The herd of the robustness suite's import file, indented as the program's own files are."""
    animals = [{"sex": 1 + i % 2, "birthday": "2026-01-01T06:00:00", "visualID": 1000 + i, "multiple": 1,
                "isPerished": False, "isRegistered": True, "rfid": 982000000000000 + i * 7919,
                "animal-id": 276000900000000 + i,
                "ratings": [{"timestamp": "2026-01-02T08:00:00", "bodyWeight": 41000 + i}]}
               for i in range(1, count + 1)]
    return json.dumps({"animals": animals, "version": "0.12.0"}, indent=4)


def import_seeds():
    every_key = animal('"rfid": 982000000000017, "animal-id": 276000000000017, "animal-id-mother": 276000000000001, '
                       '"calving-date": "2020-01-02T03:04:05Z", "drying-date": "2020-06-01T00:00:00", '
                       '"lactation-number": 3, "calving-ease": 2, "destination-of-calf": 4, "breed": 123, '
                       '"reason-of-leaving": 13, "internal-id": 99, "weight-at-birth": 35000, '
                       '"ratings": [{"timestamp": "2021-03-05T08:00:00.250", "temperature": 3890, '
                       '"ratingTemperature": 4, "appearanceAssessment": 1, "faecesAssessment": 2, '
                       '"feedAssessment": 4, "respiratoryAssessment": 6, "bodyWeight": 41000, "feedFeeder": 1, '
                       '"fitnessFeeder": 2}]')
    return {
        "every-key": document([every_key], '"device": {"maximum-number-of-animals": 2000}, "version": "0.12.0"'),
        "herd-of-three": herd(3),
        "no-animals": document([]),
        "version-0-9": document([animal().replace('"multiple": 1', '"multiple": 3')], '"version": "0.9.0"'),
        "registration-lists": document([animal()], '"de-registrations": {"registrations": [{"internal-id": 4}], '
                                                   '"deregistrations": [{"animal-id": 276000000000017}, {}]}'),
        "date-that-does-not-exist": document([animal('"ratings": [{"timestamp": "2025-02-30T06:00:00"}]')]),
        "duplicate-national-id": document([animal('"animal-id": 276000000000001'),
                                           animal('"animal-id": 276000000000001')]),
        "fraction-in-a-whole-number": document([animal('"rfid": 982000000000017.0')]),
        "long-exponent": document([animal('"internal-id": 1.0000000000e-2147483639')]),
        "long-fraction": document([animal('"rfid": 0.' + "0" * 45 + "1")]),
        "escaped-zero": document([animal().replace("+05:00", "\\u0000junk")]),
        "visual-id-twice": document([animal('"visualID": 6')]),
        "two-animal-lists": document([animal()], '"animals": []'),
        "zero-byte": document([animal()]) + "\0{}",
    }


def request_seeds():
    return {
        "empty-object": "{}",
        "everything": '{"ratingsTimespan":{"end":"2020-05-01T12:00:00+02:00","start":"2020-04-01T00:00:00"},'
                      '"version":"0.9.0"}',
        "offset-start-fraction": '{"ratingsTimespan":{"start":"2020-04-01T00:00:00.250+05:30"}}',
        "bounds-null": '{"ratingsTimespan":{"start":null,"end":null}}',
        "two-part-version": '{"version":"0.11"}',
        "30-february": '{"ratingsTimespan":{"start":"2021-02-30T00:00:00"}}',
        "long-exponent": '{"version":1.0000000000e-2147483639}',
        "long-fraction": '{"ratingsTimespan":{"start":-0.' + "0" * 45 + "1}}",
        "escaped-zero": '{"version":"0.12.0\\u0000evil"}',
        "version-twice": '{"version":"0.11","version":"0.12.0"}',
    }


def main():
    for name, text in import_seeds().items():
        write("importfile", name, text.encode())
    for name, text in request_seeds().items():
        write("requestfile", name, text.encode())


if __name__ == "__main__":
    main()
