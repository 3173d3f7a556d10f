<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RunInterruption</name>
    <message>
        <source>Interrupted while the device&apos;s files are written back: the run ends as soon as the device holds all of them again. A second interruption ends it at once.</source>
        <translation>Unterbrechung, während die Dateien auf das Gerät zurückgeschrieben werden: Der Lauf endet, sobald das Gerät wieder alle Dateien hat. Eine zweite Unterbrechung beendet ihn sofort.</translation>
    </message>
</context>
</TS>
