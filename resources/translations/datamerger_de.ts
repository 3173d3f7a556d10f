<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DataMerger</name>
    <message>
        <source>Could not add newly created Quorvel header: </source>
        <translation>Neu erstellter Quorvel-Kopfdatensatz konnte nicht hinzugefügt werden: </translation>
    </message>
    <message>
        <source>; Code: </source>
        <translation>; Code: </translation>
    </message>
    <message>
        <source>Could not load newly created Quorvel header: </source>
        <translation>Neu erstellter Quorvel-Kopfdatensatz konnte nicht geladen werden: </translation>
    </message>
    <message>
        <source>Could not update Quorvel header: </source>
        <translation>Quorvel-Kopfdatensatz konnte nicht aktualisiert werden: </translation>
    </message>
    <message>
        <source>Could not update upstream header: </source>
        <translation>Kopfdatensatz der Datenquelle konnte nicht aktualisiert werden: </translation>
    </message>
    <message>
        <source>Could not create new tevik rating.</source>
        <translation>Neue Tevik-Bewertung konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Could not add rating to tevik animal.</source>
        <translation>Bewertung konnte dem Tevik-Tier nicht hinzugefügt werden.</translation>
    </message>
    <message>
        <source>Could not add rating to quoral animal:</source>
        <translation>Bewertung konnte dem Quorvel-Tier nicht hinzugefügt werden:</translation>
    </message>
    <message>
        <source>Could not create upstream header: </source>
        <translation>Kopfdatensatz in der Datenquelle konnte nicht erstellt werden: </translation>
    </message>
    <message>
        <source>Could not mark animal as registered (internalId: </source>
        <translation>Tier konnte nicht als registriert markiert werden (interne ID: </translation>
    </message>
    <message>
        <source>; naisId: </source>
        <translation>; naisId: </translation>
    </message>
    <message>
        <source>)!</source>
        <translation>)!</translation>
    </message>
    <message>
        <source>Resetting isBirthAnnouncementPending failed (internalId: </source>
        <translation>Zurücksetzen von isBirthAnnouncementPending fehlgeschlagen (interne ID: </translation>
    </message>
    <message>
        <source>Quorvel animal matched by a second animal of the data source: </source>
        <translation>Quorvel-Tier wurde einem zweiten Tier der Datenquelle zugeordnet: </translation>
    </message>
    <message>
        <source>; second animal: </source>
        <translation>; zweites Tier: </translation>
    </message>
    <message>
        <source>Could not load the measurements of Quorvel animal: </source>
        <translation>Messwerte des Quorvel-Tiers konnten nicht geladen werden: </translation>
    </message>
    <message>
        <source>Could not store the measurements of Quorvel animal: </source>
        <translation>Messwerte des Quorvel-Tiers konnten nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>Could not delete Quorvel animal: </source>
        <translation>Quorvel-Tier konnte nicht gelöscht werden: </translation>
    </message>
    <message>
        <source>Transponder %1 moves from Quorvel animal %2 (national ID %3) to animal %4 (national ID %5); the Quorvel animal keeps everything else.</source>
        <translation>Transponder %1 wechselt vom Quorvel-Tier %2 (Ohrmarke %3) zum Tier %4 (Ohrmarke %5); das Quorvel-Tier behält alle übrigen Daten.</translation>
    </message>
</context>
</TS>
