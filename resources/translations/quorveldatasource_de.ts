<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QuorvelDataSource</name>
    <message>
        <source>Failed to write data to port %1, error: %2</source>
        <translation>Fehler beim Schreiben von Daten auf Port %1, Ursache: %2</translation>
    </message>
    <message>
        <source>Failed to write all data to port %1, error: %2</source>
        <translation>Es konnten nicht alle Daten auf Port %1 übergeben werden, Ursache: %2</translation>
    </message>
    <message>
        <source>Write operation to port %1 timed out, error cause: %2</source>
        <translation>Zeitüberschreitung beim Schreiben auf Port %1, Fehlerursache: %2</translation>
    </message>
    <message>
        <source>Failed to read data from port %1, error: %2</source>
        <translation>Lesen von Daten auf Port %1 fehlgeschlagen, Fehler: %2</translation>
    </message>
    <message>
        <source>Reading from port %1: no data available</source>
        <translation>Leseoperation von Port %1: keine Daten vorhanden</translation>
    </message>
    <message>
        <source>JSON object was not received completely</source>
        <translation>JSON Objekt wurde nicht komplett empfangen</translation>
    </message>
    <message>
        <source>JSON object could not be parsed correctly. Error %1: %2
%3</source>
        <translation>JSON Objekt konnte nicht korrekt geparst werden. Fehler: %1: %2 %3</translation>
    </message>
    <message>
        <source>[... %1 bytes in all]</source>
        <translation>[... insgesamt %1 Bytes]</translation>
    </message>
    <message>
        <source>Serial port %1 not open!</source>
        <translation>Serielle Schnitstelle %1  nicht geöffnet!</translation>
    </message>
    <message>
        <source>JSON object for system time is invalid: %1</source>
        <translation>JSON-Objekt für die Systemzeit ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for setting system time is invalid: %1</source>
        <translation>JSON-Objekt zum Setzen der Systemzeit  ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for maximum number of animals is invalid: %1</source>
        <translation>JSON-Objekt für die maximal zulässige Tierzahl ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for premises ID is invalid: %1</source>
        <translation>JSON-Objekt für die Betriebsnummer ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for temperature thresholds is invalid: %1</source>
        <translation>JSON-Objekt für die Schwellenwerte &apos;Temperatur&apos; ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for resetting pending birth announcements is invalid: %1</source>
        <translation>JSON-Objekt zum Zurücksetzen noch ausstehender Geburtsmeldungen ist ungültig: %1</translation>
    </message>
    <message>
        <source>JSON object for resetting pending pending purchase notices is invalid: %1</source>
        <translation>JSON-Objekt zum Zurücksetzen noch ausstehender Zugangsmeldungen ist ungültig: %1</translation>
    </message>
    <message>
        <source>Could not retrieve system time!</source>
        <translation>Systemzeit konnte nicht abgefragt werden!</translation>
    </message>
    <message>
        <source>JSON object does not contain an animal list!</source>
        <translation>JSON-Objekt enthält keine Tierliste!</translation>
    </message>
    <message>
        <source>JSON animal object does not contain animal ID.</source>
        <translation>JSON-Tierobjekt enthält keine Tier-ID.</translation>
    </message>
    <message>
        <source>JSON animal object does not contain animal data.</source>
        <translation>JSON-Tierobjekt enthält keine Tierdaten.</translation>
    </message>
    <message>
        <source>Expected JSON array for calf deregistrations to be a JSON object. It actually isn&apos;t: %1</source>
        <translation>JSON Array für Abmeldungen von Kälbern muss ein JSON-Objekt sein. Es ist aber keines: %1</translation>
    </message>
    <message>
        <source>JSON object for calf deregistrations does not contain any data sets.</source>
        <translation>JSON Array für Abmeldungen von Kälbern enthält keinerlei Datensätze.</translation>
    </message>
    <message>
        <source>Not all bytes could be written to serial port.</source>
        <translation>Nicht alle Bytes konnten an die serielle Schnittstelle übergeben werden.</translation>
    </message>
    <message>
        <source>Animal %1 of the device could not be loaded.</source>
        <translation>Tier %1 des Geräts konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>Calf deregistrations of the device could not be loaded.</source>
        <translation>Die Kälberabmeldungen des Geräts konnten nicht geladen werden.</translation>
    </message>
    <message>
        <source>Animal %1 could not be prepared for the transfer to the device; nothing was sent, the device keeps its herd.</source>
        <translation>Tier %1 konnte nicht für die Übertragung zum Gerät aufbereitet werden; es wurde nichts gesendet, das Gerät behält seine Herde.</translation>
    </message>
    <message>
        <source>Calf deregistrations could not be prepared for the transfer to the device; nothing was sent, the device keeps its herd.</source>
        <translation>Die Kälberabmeldungen konnten nicht für die Übertragung zum Gerät aufbereitet werden; es wurde nichts gesendet, das Gerät behält seine Herde.</translation>
    </message>
    <message>
        <source>The herd of %1 animals does not fit into the device, which holds at most %2 animals; nothing was sent, the device keeps its herd.</source>
        <translation>Die Herde aus %1 Tieren passt nicht auf das Gerät, das höchstens %2 Tiere aufnimmt; es wurde nichts gesendet, das Gerät behält seine Herde.</translation>
    </message>
    <message>
        <source>The herd could not be kept in %1 before the write-back (%2); nothing was sent, the device keeps its herd.</source>
        <translation>Die Herde konnte vor dem Zurückschreiben nicht in %1 aufbewahrt werden (%2); nichts wurde gesendet, das Gerät behält seine Herde.</translation>
    </message>
    <message>
        <source>The write-back broke off; the herd of %1 animals is kept in %2 and will be completed by the next run against this device.</source>
        <translation>Das Zurückschreiben brach ab; die Herde von %1 Tieren wird in %2 aufbewahrt und beim nächsten Lauf mit diesem Gerät vervollständigt.</translation>
    </message>
    <message>
        <source>Animal %1 could not be read back from the kept write-back.</source>
        <translation>Tier %1 konnte aus dem aufbewahrten Zurückschreiben nicht zurückgelesen werden.</translation>
    </message>
</context>
</TS>
