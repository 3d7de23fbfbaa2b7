<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>App</name>
    <message>
        <source>Shuffle</source>
        <translation>Zufallswiedergabe</translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation>Wiedergabelisten</translation>
    </message>
    <message>
        <source>Hot Keys</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Current File</source>
        <translation>Aktuelle Datei</translation>
    </message>
    <message>
        <source>Close the File</source>
        <translation>Datei schließen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>file not loaded</source>
        <translation>keine Datei geladen</translation>
    </message>
    <message>
        <source>System Audio Volume</source>
        <translation>Systemlautstärke</translation>
    </message>
    <message>
        <source>Nothing to play in %1; the playlist is kept</source>
        <translation>Nichts abzuspielen in %1; die Wiedergabeliste bleibt</translation>
    </message>
    <message>
        <source>Station %1 could not be looked up; the playlist is kept</source>
        <translation>Sender %1 wurde nicht gefunden; die Wiedergabeliste bleibt</translation>
    </message>
    <message>
        <source>reconnecting</source>
        <translation>Verbindung wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Velmor Player cannot start: %1</source>
        <translation>Velmor Player kann nicht starten: %1</translation>
    </message>
</context>
<context>
    <name>VSE_ErrorFormatter</name>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>Not a supported audio format</source>
        <translation>Kein unterstütztes Audioformat</translation>
    </message>
    <message>
        <source>Damaged file</source>
        <translation>Beschädigte Datei</translation>
    </message>
    <message>
        <source>Station not reachable (time-out)</source>
        <translation>Sender nicht erreichbar (Zeitüberschreitung)</translation>
    </message>
    <message>
        <source>Station not reachable (connection refused)</source>
        <translation>Sender nicht erreichbar (Verbindung abgelehnt)</translation>
    </message>
    <message>
        <source>Station not reachable (%1)</source>
        <translation>Sender nicht erreichbar (%1)</translation>
    </message>
    <message>
        <source>No sound device: %1</source>
        <translation>Kein Audiogerät: %1</translation>
    </message>
    <message>
        <source>Cannot read the file (%1)</source>
        <translation>Datei nicht lesbar (%1)</translation>
    </message>
</context>
</TS>
