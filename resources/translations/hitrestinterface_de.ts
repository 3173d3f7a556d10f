<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>HitRestInterface</name>
    <message>
        <source>Please enter HI-Tier password:</source>
        <translation>Bitte geben Sie ihr Passwort bei HI-Tier ein:</translation>
    </message>
    <message>
        <source>Error %1: %2</source>
        <translation>Fehler: %1: %2</translation>
    </message>
</context>
</TS>
