<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Synchronizer</name>
    <message>
        <source>Exiting program, return code: %1.</source>
        <translation>Programm wurde mit Rückgabewert %1 beendet.</translation>
    </message>
</context>
</TS>
