<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>HitEndpoints</name>
    <message>
        <source>The HI-Tier service address (QV_HIT_SERVICE_URL) is not usable: it must be scheme, host and optional port, such as https://www3.hi-tier.de.</source>
        <translation>Die Adresse des HI-Tier-Dienstes (QV_HIT_SERVICE_URL) ist nicht verwendbar: Sie muss aus Schema, Rechnername und optional Port bestehen, etwa https://www3.hi-tier.de.</translation>
    </message>
    <message>
        <source>The HI-Tier service address (QV_HIT_SERVICE_URL) must use https: plain http is accepted for a loopback address only.</source>
        <translation>Die Adresse des HI-Tier-Dienstes (QV_HIT_SERVICE_URL) muss https verwenden: einfaches http ist nur für eine Loopback-Adresse zulässig.</translation>
    </message>
    <message>
        <source>The HI-Tier time-out (QV_HIT_TIMEOUT) must be a whole number of seconds above 0.</source>
        <translation>Die HI-Tier-Zeitgrenze (QV_HIT_TIMEOUT) muss eine ganze Zahl von Sekunden über 0 sein.</translation>
    </message>
    <message>
        <source>No CA certificate could be read from the file named by QV_HIT_CA_FILE.</source>
        <translation>Aus der in QV_HIT_CA_FILE genannten Datei konnte kein CA-Zertifikat gelesen werden.</translation>
    </message>
</context>
</TS>
