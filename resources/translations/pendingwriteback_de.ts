<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>PendingWriteBack</name>
    <message>
        <source>%1 could not be written</source>
        <translation>%1 konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the folder %1 could not be created</source>
        <translation>der Ordner %1 konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>%1 could not be put in place</source>
        <translation>%1 konnte nicht an seinen Platz gebracht werden</translation>
    </message>
    <message>
        <source>its manifest cannot be read</source>
        <translation>sein Inhaltsverzeichnis kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>its manifest is damaged</source>
        <translation>sein Inhaltsverzeichnis ist beschädigt</translation>
    </message>
    <message>
        <source>it has the format version %1, this program reads version %2</source>
        <translation>er hat die Formatversion %1, dieses Programm liest Version %2</translation>
    </message>
    <message>
        <source>it belongs to another device</source>
        <translation>er gehört zu einem anderen Gerät</translation>
    </message>
    <message>
        <source>its file %1 is missing or damaged</source>
        <translation>seine Datei %1 fehlt oder ist beschädigt</translation>
    </message>
    <message>
        <source>The completed write-back in %1 could not be removed.</source>
        <translation>Das abgeschlossene Zurückschreiben in %1 konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>the text of its animal %1 is missing or damaged</source>
        <translation>der Text seines Tiers %1 fehlt oder ist beschädigt</translation>
    </message>
</context>
</TS>
