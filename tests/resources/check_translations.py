#!/usr/bin/env python3
"""The German translation against the sources: lupdate reads the program's sources into a .ts file of its own in a
temporary directory, and every text it finds must have a finished German entry in resources/translations/*.ts,
under the same context, while every entry there must still be found in the sources (a refresh of the .ts files
would otherwise drop it). The committed files are only read.

usage: check_translations.py LUPDATE SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SOURCE_FOLDERS = ["model", "device", "exchange", "hitier", "engine"]

def messages(path):
    """(context, source) -> (translation, finished) of a .ts file."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            text = translation.text if translation is not None else None
            kind = translation.get("type") if translation is not None else "unfinished"
            finished = kind not in ("unfinished", "obsolete", "vanished") and bool(text)
            found[(name, message.findtext("source"))] = (text, finished)
    return found


def seen_by_lupdate(lupdate, source_dir, work):
    ts = os.path.join(work, "sources_de.ts")
    folders = [os.path.join(source_dir, folder) for folder in SOURCE_FOLDERS]
    # The include path lets lupdate follow "folder/file.h" includes to the class a member belongs to.
    run = subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", "-I", source_dir, *folders,
                          "-ts", ts],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if run.returncode != 0 or not os.path.exists(ts):
        sys.exit("lupdate failed (%d):\n%s%s" % (run.returncode, run.stdout, run.stderr))
    return set(messages(ts))


def committed(source_dir):
    directory = os.path.join(source_dir, "resources", "translations")
    entries = {}
    for name in sorted(os.listdir(directory)):
        if name.endswith("_de.ts"):
            for key, value in messages(os.path.join(directory, name)).items():
                entries[key] = value + (name,)
    return entries


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lupdate, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        seen = seen_by_lupdate(lupdate, source_dir, work)
    entries = committed(source_dir)
    problems = []
    matched = set()
    for key in sorted(seen):
        matched.add(key)
        if key not in entries:
            problems.append("no German entry: [%s] %r" % key)
        elif not entries[key][1]:
            problems.append("German entry unfinished in %s: [%s] %r" % ((entries[key][2],) + key))
    for key in sorted(set(entries) - matched):
        problems.append("not in the sources, a refresh would drop it from %s: [%s] %r" % ((entries[key][2],) + key))
    for problem in problems:
        print(problem)
    print("%d texts in the sources, %d German entries, %d problems" % (len(seen), len(entries), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
