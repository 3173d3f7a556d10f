<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Synchronizer</name>
    <message>
        <source>Exiting program, return code: %1.</source>
        <translation>Programm wurde mit Rückgabewert %1 beendet.</translation>
    </message>
    <message>
        <source>Sync animal data between Quorvel and other targets.

Further help can be displayed executing qvSynchronizer &lt;action&gt; --help.</source>
        <translation>Synchronisiert Tierdaten zwischen Quorvel und anderen Zielen.

Weitere Hilfe wird mit qvSynchronizer &lt;Aktion&gt; --help angezeigt.</translation>
    </message>
    <message>
        <source>The action to perform:
csv             Export animal data in csv format
csv-geburt      Export birth notifications in HI-Tier csv format
csv-zugang      Export purchased animals notifications in combined HI-Tier and DSP HERDEplus csv format
hi-tier-import  Import animal data from HI-Tier
json            Export animal data to animals.json
json-export     Export animal data according to qv_exp.json
json-import     Delete animal data and import file qv_imp.json
json-sync       Synchronize animal data with file qv_imp.json
mock            Generate an animal data file in json format</source>
        <translation>Die auszuführende Aktion:
csv             Tierdaten im CSV-Format exportieren
csv-geburt      Geburtsmeldungen im HI-Tier-CSV-Format exportieren
csv-zugang      Zugangsmeldungen im kombinierten HI-Tier- und DSP-HERDEplus-CSV-Format exportieren
hi-tier-import  Tierdaten aus HI-Tier importieren
json            Tierdaten nach animals.json exportieren
json-export     Tierdaten gemäß qv_exp.json exportieren
json-import     Tierdaten löschen und Datei qv_imp.json importieren
json-sync       Tierdaten mit der Datei qv_imp.json synchronisieren
mock            Eine Tierdatendatei im JSON-Format erzeugen</translation>
    </message>
    <message>
        <source>Sync animal data between Quorvel and TEVIK feeder</source>
        <translation>Tierdaten zwischen Quorvel und TEVIK-Tränkeautomat synchronisieren</translation>
    </message>
    <message>
        <source>Save animal data of Quorvel to CSV file</source>
        <translation>Tierdaten des Quorvel in CSV-Datei speichern</translation>
    </message>
    <message>
        <source>Save birth data of Quorvel to CSV file using HIT format</source>
        <translation>Geburtsdaten des Quorvel im HIT-Format in CSV-Datei speichern</translation>
    </message>
    <message>
        <source>Save purchased animals data of Quorvel to CSV file using combined HI-Tier and DSP HERDEplus format</source>
        <translation>Daten zugekaufter Tiere des Quorvel im kombinierten HI-Tier- und DSP-HERDEplus-Format in CSV-Datei speichern</translation>
    </message>
    <message>
        <source>Save animal data of Quorvel to a single json file</source>
        <translation>Tierdaten des Quorvel in einer einzelnen JSON-Datei speichern</translation>
    </message>
    <message>
        <source>Import data using tevik json specification. Existing data on Quorvel will be discarded.</source>
        <translation>Daten nach der Tevik-JSON-Spezifikation importieren. Vorhandene Daten auf dem Quorvel werden verworfen.</translation>
    </message>
    <message>
        <source>Synchronize data using tevik json specification</source>
        <translation>Daten nach der Tevik-JSON-Spezifikation synchronisieren</translation>
    </message>
    <message>
        <source>Export data using tevik json specification</source>
        <translation>Daten nach der Tevik-JSON-Spezifikation exportieren</translation>
    </message>
    <message>
        <source>Generate mock data</source>
        <translation>Testdaten erzeugen</translation>
    </message>
    <message>
        <source>Import animal data from HI-Tier</source>
        <translation>Tierdaten aus HI-Tier importieren</translation>
    </message>
    <message>
        <source>Sync system time of Quorvel</source>
        <translation>Systemzeit des Quorvel synchronisieren</translation>
    </message>
    <message>
        <source>IP address of TEVIK feeder's database server</source>
        <translation>IP-Adresse des Datenbankservers des TEVIK-Tränkeautomaten</translation>
    </message>
    <message>
        <source>Port number of TEVIK feeder's database server</source>
        <translation>Portnummer des Datenbankservers des TEVIK-Tränkeautomaten</translation>
    </message>
    <message>
        <source>Name of TEVIK feeder's database</source>
        <translation>Name der Datenbank des TEVIK-Tränkeautomaten</translation>
    </message>
    <message>
        <source>Activate syncing of animal data from Quorvel to Tumo Pro</source>
        <translation>Synchronisation der Tierdaten vom Quorvel zu Tumo Pro aktivieren</translation>
    </message>
    <message>
        <source>The directory to save the CSV files in</source>
        <translation>Das Verzeichnis, in dem die CSV-Dateien gespeichert werden</translation>
    </message>
    <message>
        <source>The directory to save the json file in</source>
        <translation>Das Verzeichnis, in dem die JSON-Datei gespeichert wird</translation>
    </message>
    <message>
        <source>The directory where the import file is searched</source>
        <translation>Das Verzeichnis, in dem die Importdatei gesucht wird</translation>
    </message>
    <message>
        <source>The directory where the  export file is placed</source>
        <translation>Das Verzeichnis, in dem die Exportdatei abgelegt wird</translation>
    </message>
    <message>
        <source>Ignore request parameter file 'qv_req.json', perform request with default parameters.</source>
        <translation>Anfrageparameterdatei 'qv_req.json' ignorieren, Anfrage mit Standardparametern ausführen.</translation>
    </message>
    <message>
        <source>Directory where the export file is placed written to</source>
        <translation>Verzeichnis, in das die Exportdatei geschrieben wird</translation>
    </message>
    <message>
        <source>Number of animals to be generated</source>
        <translation>Anzahl der zu erzeugenden Tiere</translation>
    </message>
    <message>
        <source>Number of ratings per animal to be generated</source>
        <translation>Anzahl der zu erzeugenden Bewertungen je Tier</translation>
    </message>
    <message>
        <source>Offset to be added to 276000300000001</source>
        <translation>Versatz, der zu 276000300000001 addiert wird</translation>
    </message>
    <message>
        <source>offset</source>
        <translation>Versatz</translation>
    </message>
    <message>
        <source>Date of entrance of animals to be imported</source>
        <translation>Zugangsdatum der zu importierenden Tiere</translation>
    </message>
    <message>
        <source>Delete animals from Quorvel when not registered in HI-Tier</source>
        <translation>Tiere vom Quorvel löschen, die nicht in HI-Tier gemeldet sind</translation>
    </message>
    <message>
        <source>Import female animals only</source>
        <translation>Nur weibliche Tiere importieren</translation>
    </message>
    <message>
        <source>Import male animals only</source>
        <translation>Nur männliche Tiere importieren</translation>
    </message>
    <message>
        <source>Minimum age of animals to be imported</source>
        <translation>Mindestalter der zu importierenden Tiere</translation>
    </message>
    <message>
        <source>Maximum age of animals to be imported</source>
        <translation>Höchstalter der zu importierenden Tiere</translation>
    </message>
    <message>
        <source>days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>Connect to test instance of HI Tier and use default test user</source>
        <translation>Mit der Testinstanz von HI-Tier verbinden und den Standard-Testbenutzer verwenden</translation>
    </message>
    <message>
        <source>Serial port associated with Quorvel</source>
        <translation>Serielle Schnittstelle des Quorvel</translation>
    </message>
    <message>
        <source>Temporary directory '%1' could not be accessed.</source>
        <translation>Auf das temporäre Verzeichnis '%1' konnte nicht zugegriffen werden.</translation>
    </message>
    <message>
        <source>Failure when writing mock data files.</source>
        <translation>Fehler beim Schreiben von Mock-Datendateien.</translation>
    </message>
    <message>
        <source>No serial port associated to Quorvel device detected.</source>
        <translation>Keine serielle Schnittstelle mit einem Quorvel-Gerät gefunden.</translation>
    </message>
    <message>
        <source>Please check your cable connection and make sure that the Quorvel device is powered on!</source>
        <translation>Bitte prüfen Sie die Kabelverbindung und stellen Sie sicher, dass das Quorvel-Gerät eingeschaltet ist!</translation>
    </message>
    <message>
        <source>Setting system time was not successful.</source>
        <translation>Das Setzen der Systemzeit war nicht erfolgreich.</translation>
    </message>
    <message>
        <source>Failure when reading files from Quorvel. Error code: %1</source>
        <translation>Fehler beim Lesen von Dateien vom Quorvel. Fehlercode: %1</translation>
    </message>
    <message>
        <source>Failure when reading data from Tevik database.</source>
        <translation>Fehler beim Lesen von Daten aus der Tevik-Datenbank.</translation>
    </message>
    <message>
        <source>Failure when reading data file 'qv_imp.json', provided by HerdePlus.</source>
        <translation>Fehler beim Lesen der Datei 'qv_imp.json', bereitgestellt von HerdePlus.</translation>
    </message>
    <message>
        <source>Please note that data import works for German farms only!</source>
        <translation>Bitte beachten Sie, dass der Datenimport nur für deutsche Betriebe funktioniert!</translation>
    </message>
    <message>
        <source>Failure while retrieving Premises ID from Quorvel.</source>
        <translation>Fehler beim Abruf der Betriebsnummer vom Quorvel-Gerät.</translation>
    </message>
    <message>
        <source>Premises ID is missing!
Please enter ID at Quorvel! (Settings - Premise)</source>
        <translation>Betriebsnummer fehlt!
Bitte am Quorvel eingeben! (Einstellungen - Betrieb)</translation>
    </message>
    <message>
        <source>Premises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm.</source>
        <translation>Die vom Quorvel ausgelesene Betriebsnummer (Einstellungen - Betrieb) gehört nicht zu einem deutschen Betrieb.</translation>
    </message>
    <message>
        <source>Connecting to HI-Tier database ...</source>
        <translation>Verbindung zur HI-Tier-Datenbank wird hergestellt ...</translation>
    </message>
    <message>
        <source>Premises ID: %1</source>
        <translation>Betriebsnummer: %1</translation>
    </message>
    <message>
        <source>Failure when writing .csv files.</source>
        <translation>Fehler beim Schreiben von .csv-Dateien.</translation>
    </message>
    <message>
        <source>Failure when writing file %1.</source>
        <translation>Fehler beim Schreiben der Datei %1.</translation>
    </message>
    <message>
        <source>Please note that export of birth notifications works for German farms only!</source>
        <translation>Geburtsmeldungen für HI-Tier können nur für deutsche Betriebe (Betriebsnummer: DE xxx) exportiert werden!</translation>
    </message>
    <message>
        <source>Failure when parsing data retrieved from HI Tier database.</source>
        <translation>Fehler beim Parsen von Daten bezogen von der HI Tier-Datenbank.</translation>
    </message>
    <message>
        <source>Failure when merging data.</source>
        <translation>Fehler beim Zusammenführen von Dateien.</translation>
    </message>
    <message>
        <source>Failure when saving ratings in Tevik database.</source>
        <translation>Fehler beim Speichern von Bewertungen in der Tevik-Datenbank.</translation>
    </message>
    <message>
        <source>Failure when saving files on Quorvel. Error code: %1</source>
        <translation>Fehler beim Speichern von Dateien auf dem Quorvel: Fehlercode: %1</translation>
    </message>
    <message>
        <source>The Quorvel device at %1 is in use by another run of qvSynchronizer (process %2). Nothing was sent to it; try again when that run has ended.</source>
        <translation>Das Quorvel-Gerät an %1 wird von einem anderen Lauf von qvSynchronizer verwendet (Prozess %2). Es wurde nichts an das Gerät gesendet; versuchen Sie es erneut, wenn dieser Lauf beendet ist.</translation>
    </message>
    <message>
        <source>The Quorvel device at %1 is in use by another run of qvSynchronizer. Nothing was sent to it; try again when that run has ended.</source>
        <translation>Das Quorvel-Gerät an %1 wird von einem anderen Lauf von qvSynchronizer verwendet. Es wurde nichts an das Gerät gesendet; versuchen Sie es erneut, wenn dieser Lauf beendet ist.</translation>
    </message>
    <message>
        <source>The lock file %1 of the Quorvel device at %2 could not be taken: %3</source>
        <translation>Die Sperrdatei %1 des Quorvel-Geräts an %2 konnte nicht belegt werden: %3</translation>
    </message>
</context>
</TS>
