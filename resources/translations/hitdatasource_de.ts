<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>HitDataSource</name>
    <message>
        <source>Animal %1 from HI-Tier: the value %2 of %3 cannot be stored on the Quorvel device; the animal is not imported.</source>
        <translation>Tier %1 aus HI-Tier: Der Wert %2 von %3 kann auf dem Quorvel-Gerät nicht gespeichert werden; das Tier wird nicht importiert.</translation>
    </message>
</context>
</TS>
