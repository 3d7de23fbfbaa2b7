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
        <source>Load playlist: digit %1</source>
        <translation>Wiedergabeliste laden: Ziffer %1</translation>
    </message>
    <message>
        <source>Save playlist: digit %1</source>
        <translation>Wiedergabeliste speichern: Ziffer %1</translation>
    </message>
    <message>
        <source>Slot %1_</source>
        <translation>Platz %1_</translation>
    </message>
    <message>
        <source>Save to slot %1_</source>
        <translation>Speichern in Platz %1_</translation>
    </message>
    <message>
        <source>Command %1_</source>
        <translation>Befehl %1_</translation>
    </message>
    <message>
        <source>Slot %1</source>
        <translation>Platz %1</translation>
    </message>
    <message>
        <source>Slot %1 is empty</source>
        <translation>Platz %1 ist leer</translation>
    </message>
    <message>
        <source>Slot %1: looking up station %2</source>
        <translation>Platz %1: Sender %2 wird gesucht</translation>
    </message>
    <message>
        <source>Slot %1 saved to %2 (1 entry)</source>
        <translation>Platz %1 gespeichert in %2 (1 Eintrag)</translation>
    </message>
    <message>
        <source>Slot %1 saved to %2 (%3 entries)</source>
        <translation>Platz %1 gespeichert in %2 (%3 Einträge)</translation>
    </message>
    <message>
        <source>Slot %1 could not be saved to %2</source>
        <translation>Platz %1 konnte nicht in %2 gespeichert werden</translation>
    </message>
    <message>
        <source>Command %1 does not exist</source>
        <translation>Befehl %1 gibt es nicht</translation>
    </message>
    <message>
        <source>Hot keys on</source>
        <translation>Tastenkürzel ein</translation>
    </message>
    <message>
        <source>Hot keys off</source>
        <translation>Tastenkürzel aus</translation>
    </message>
    <message>
        <source>Shuffle on</source>
        <translation>Zufallswiedergabe ein</translation>
    </message>
    <message>
        <source>Shuffle off</source>
        <translation>Zufallswiedergabe aus</translation>
    </message>
    <message>
        <source>File closed</source>
        <translation>Datei geschlossen</translation>
    </message>
    <message>
        <source>Current file shown in the file manager</source>
        <translation>Aktuelle Datei im Dateimanager gezeigt</translation>
    </message>
    <message>
        <source>No file to show</source>
        <translation>Keine Datei zum Zeigen</translation>
    </message>
    <message>
        <source>Playlists folder opened</source>
        <translation>Ordner der Wiedergabelisten geöffnet</translation>
    </message>
</context>
<context>
    <name>Action</name>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Play or stop</source>
        <translation>Wiedergabe oder Stopp</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Pause or play</source>
        <translation>Pause oder Wiedergabe</translation>
    </message>
    <message>
        <source>Next track</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <source>Previous track</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <source>Next folder</source>
        <translation>Nächster Ordner</translation>
    </message>
    <message>
        <source>Previous folder</source>
        <translation>Vorheriger Ordner</translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation>Lauter</translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation>Leiser</translation>
    </message>
    <message>
        <source>System volume up</source>
        <translation>Systemlautstärke erhöhen</translation>
    </message>
    <message>
        <source>System volume down</source>
        <translation>Systemlautstärke verringern</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Stop and quit</source>
        <translation>Stoppen und beenden</translation>
    </message>
    <message>
        <source>Hot keys on</source>
        <translation>Tastenkürzel ein</translation>
    </message>
    <message>
        <source>Hot keys off</source>
        <translation>Tastenkürzel aus</translation>
    </message>
    <message>
        <source>Shuffle on</source>
        <translation>Zufallswiedergabe ein</translation>
    </message>
    <message>
        <source>Shuffle off</source>
        <translation>Zufallswiedergabe aus</translation>
    </message>
    <message>
        <source>Close the file</source>
        <translation>Datei schließen</translation>
    </message>
    <message>
        <source>Show the current file</source>
        <translation>Aktuelle Datei anzeigen</translation>
    </message>
    <message>
        <source>Open the playlists folder</source>
        <translation>Ordner der Wiedergabelisten öffnen</translation>
    </message>
</context>
</TS>
