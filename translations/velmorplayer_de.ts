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
</context>
</TS>
