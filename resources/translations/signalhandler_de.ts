<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>SignalHandler</name>
    <message>
        <source>The run was interrupted (%1).</source>
        <translation>Der Lauf wurde unterbrochen (%1).</translation>
    </message>
</context>
</TS>
