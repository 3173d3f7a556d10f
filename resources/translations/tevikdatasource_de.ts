<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TevikDataSource</name>
    <message>
        <source>The Tevik database is in use by another run of qvSynchronizer: nothing is read or written. Try again when that run has ended.</source>
        <translation>Die Tevik-Datenbank wird von einem anderen Lauf von qvSynchronizer verwendet: Es wird nichts gelesen oder geschrieben. Versuchen Sie es erneut, wenn dieser Lauf beendet ist.</translation>
    </message>
    <message>
        <source>Animal with transponder %1 (farm number %2): %3 measurements in the Tevik database hold no valid temperature or weight; these values are read as not measured.</source>
        <translation>Tier mit Transponder %1 (Tiernummer %2): %3 Messungen in der Tevik-Datenbank enthalten keine gültige Temperatur bzw. kein gültiges Gewicht; diese Werte werden als nicht gemessen gelesen.</translation>
    </message>
</context>
<context>
    <name>TevikDataSourceStatement</name>
    <message>
        <source>The connection to the Tevik database has no open transaction.</source>
        <translation>Die Verbindung zur Tevik-Datenbank hat keine offene Transaktion.</translation>
    </message>
    <message>
        <source>The connection to the Tevik database offers no libpq connection.</source>
        <translation>Die Verbindung zur Tevik-Datenbank bietet keine libpq-Verbindung.</translation>
    </message>
</context>
</TS>
