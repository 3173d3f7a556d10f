<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CsvHitDataSink</name>
    <message>
        <source>No pending registration announcements for export found on Quorvel.</source>
        <translation>Auf dem Quorvel wurden keine ausstehenden Bewegungsmeldungen gefunden.</translation>
    </message>
</context>
</TS>
