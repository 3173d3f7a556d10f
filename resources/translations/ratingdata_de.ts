<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RatingData</name>
    <message>
        <source>No temperature thresholds for animal type %1: the rating stays unclassified.</source>
        <translation>Keine Temperaturgrenzwerte für Tierart %1: die Bewertung bleibt ohne Temperaturklasse.</translation>
    </message>
</context>
</TS>
