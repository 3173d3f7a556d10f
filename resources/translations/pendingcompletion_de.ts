<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>PendingCompletion</name>
    <message>
        <source>The kept write-back in %1 cannot be used (%2); it is kept and not applied. Remove the folder by hand once its herd is no longer needed.</source>
        <translation>Das aufbewahrte Zurückschreiben in %1 kann nicht verwendet werden (%2); es bleibt erhalten und wird nicht angewendet. Entfernen Sie den Ordner von Hand, sobald seine Herde nicht mehr gebraucht wird.</translation>
    </message>
    <message>
        <source>The write-back kept in %1 is already complete on the device: 0 animals and 0 measurements restored; it is removed.</source>
        <translation>Das in %1 aufbewahrte Zurückschreiben ist auf dem Gerät bereits vollständig: 0 Tiere und 0 Messungen wiederhergestellt; es wird entfernt.</translation>
    </message>
    <message>
        <source>An earlier write-back to this device broke off: %1 animals and %2 measurements of the herd kept in %3 were restored; the completed herd is written back now.</source>
        <translation>Ein früheres Zurückschreiben auf dieses Gerät brach ab: %1 Tiere und %2 Messungen der in %3 aufbewahrten Herde wurden wiederhergestellt; die vervollständigte Herde wird jetzt zurückgeschrieben.</translation>
    </message>
    <message>
        <source>Failure when completing the write-back on Quorvel. Error code: %1</source>
        <translation>Fehler beim Vervollständigen des Zurückschreibens auf Quorvel. Fehlercode: %1</translation>
    </message>
    <message>
        <source>json-import replaced the device's herd: the write-back an earlier run had kept for this device, with %1 animals, was removed.</source>
        <translation>json-import hat die Herde des Geräts ersetzt: das Zurückschreiben, das ein früherer Lauf für dieses Gerät aufbewahrt hatte, mit %1 Tieren, wurde entfernt.</translation>
    </message>
    <message>
        <source>Animal %1 of the kept write-back could not be read; it is not restored.</source>
        <translation>Tier %1 des aufbewahrten Zurückschreibens konnte nicht gelesen werden; es wird nicht wiederhergestellt.</translation>
    </message>
    <message>
        <source>Animal %1 has no room for %2 measurements of the kept write-back; they are not restored.</source>
        <translation>Tier %1 hat keinen Platz für %2 Messungen des aufbewahrten Zurückschreibens; sie werden nicht wiederhergestellt.</translation>
    </message>
    <message>
        <source>Animal %1 of the kept write-back could not be put back on the device (code %2).</source>
        <translation>Tier %1 des aufbewahrten Zurückschreibens konnte nicht auf das Gerät zurückgebracht werden (Code %2).</translation>
    </message>
</context>
</TS>
