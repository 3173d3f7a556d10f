<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Rest::RestHttpRequestWorker</name>
    <message>
        <source>The whole reply did not arrive within %1 s.</source>
        <translation>Die vollständige Antwort ist nicht innerhalb von %1 s eingetroffen.</translation>
    </message>
</context>
</TS>
