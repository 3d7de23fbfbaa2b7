<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TrayPresenter</name>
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
</context>
<context>
    <name>App</name>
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
        <source>Could not show the file: %1</source>
        <translation>Die Datei konnte nicht gezeigt werden: %1</translation>
    </message>
    <message>
        <source>Could not open the playlists folder: %1</source>
        <translation>Der Ordner der Wiedergabelisten konnte nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>No file to show</source>
        <translation>Keine Datei zum Zeigen</translation>
    </message>
    <message>
        <source>Playlists folder opened</source>
        <translation>Ordner der Wiedergabelisten geöffnet</translation>
    </message>
    <message>
        <source>not sent: 1 listen</source>
        <translation>nicht gesendet: 1 gehörter Titel</translation>
    </message>
    <message>
        <source>not sent: %1 listens</source>
        <translation>nicht gesendet: %1 gehörte Titel</translation>
    </message>
    <message>
        <source>No listening service is set up</source>
        <translation>Kein Hördienst eingerichtet</translation>
    </message>
    <message>
        <source>Listens are sent</source>
        <translation>Gehörtes wird gesendet</translation>
    </message>
    <message>
        <source>Listens are held back</source>
        <translation>Gehörtes wird zurückgehalten</translation>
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
    <message>
        <source>Send listens</source>
        <translation>Gehörtes senden</translation>
    </message>
    <message>
        <source>Hold listens back</source>
        <translation>Gehörtes zurückhalten</translation>
    </message>
    <message>
        <source>Find in the playlist</source>
        <translation>In der Wiedergabeliste suchen</translation>
    </message>
    <message>
        <source>Set the volume</source>
        <translation>Lautstärke einstellen</translation>
    </message>
    <message>
        <source>Go to a place in the track</source>
        <translation>Zu einer Stelle im Titel springen</translation>
    </message>
    <message>
        <source>Play an entry of the playlist</source>
        <translation>Einen Eintrag der Wiedergabeliste abspielen</translation>
    </message>
    <message>
        <source>Play an entry of the playlist next</source>
        <translation>Einen Eintrag der Wiedergabeliste als nächsten abspielen</translation>
    </message>
    <message>
        <source>Play an address</source>
        <translation>Eine Adresse abspielen</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: %1 [OPTION | ENTRY]...
       %1 --cmd-WORD
</source>
        <translation>Aufruf: %1 [OPTION | EINTRAG]...
       %1 --cmd-WORT
</translation>
    </message>
    <message>
        <source>A music player in the system tray. An ENTRY is a file, a folder, a playlist, an internet
address or a CUE track (sheet.cue:N). The first start plays its entries, or without any
resumes the saved playlist; a later start hands its command line to the running player,
whose playlist the entries replace.
</source>
        <translation>Ein Musikspieler im Infobereich. Ein EINTRAG ist eine Datei, ein Ordner, eine Wiedergabeliste,
eine Internetadresse oder ein CUE-Titel (blatt.cue:N). Der erste Start spielt seine Einträge oder
setzt ohne sie die gespeicherte Wiedergabeliste fort; ein späterer Start übergibt seine
Befehlszeile dem laufenden Player, dessen Wiedergabeliste die Einträge ersetzen.
</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>append the entries to the playlist instead of replacing it; what plays goes
on, and playback starts only when nothing plays</source>
        <translation>die Einträge an die Wiedergabeliste anhängen, statt sie zu ersetzen; was spielt,
spielt weiter, und die Wiedergabe beginnt nur, wenn nichts spielt</translation>
    </message>
    <message>
        <source>show this page and end</source>
        <translation>diese Seite zeigen und enden</translation>
    </message>
    <message>
        <source>show the version and end</source>
        <translation>die Version zeigen und enden</translation>
    </message>
    <message>
        <source>play the first playlist entry whose title, artist, album or file name holds
every word (case and accents aside); the other arguments are the words</source>
        <translation>den ersten Eintrag abspielen, dessen Titel, Interpret, Album oder Dateiname
jedes Wort enthält (Groß- und Kleinschreibung und Akzente zählen nicht);
die übrigen Argumente sind die Wörter</translation>
    </message>
    <message>
        <source>with --find: print the matches instead of playing one, a line each:
index (from 0), caption and address, separated by tabs</source>
        <translation>mit --find: die Treffer ausgeben, statt einen abzuspielen, je eine Zeile:
Index (ab 0), Titelzeile und Adresse, durch Tabulatoren getrennt</translation>
    </message>
    <message>
        <source>a setting for this run (below); a running player takes only these:
%1</source>
        <translation>eine Einstellung für diesen Lauf (unten); ein laufender Player nimmt nur diese:
%1</translation>
    </message>
    <message>
        <source>the arguments after it are entries, even those beginning with &quot;-&quot;</source>
        <translation>die Argumente danach sind Einträge, auch die mit &quot;-&quot; beginnenden</translation>
    </message>
    <message>
        <source>Settings and their defaults (also the keys of settings.ini, group [config]):</source>
        <translation>Einstellungen und ihre Vorgaben (auch die Schlüssel der settings.ini, Gruppe [config]):</translation>
    </message>
    <message>
        <source>Commands for the running player, each alone on the command line:</source>
        <translation>Befehle für den laufenden Player, jeder allein auf der Befehlszeile:</translation>
    </message>
    <message>
        <source>Files:</source>
        <translation>Dateien:</translation>
    </message>
    <message>
        <source>settings of every user</source>
        <translation>Einstellungen aller Benutzer</translation>
    </message>
    <message>
        <source>your settings, read after those</source>
        <translation>Ihre Einstellungen, nach jenen gelesen</translation>
    </message>
    <message>
        <source>the saved state: volume, shuffle, the last entry</source>
        <translation>der gespeicherte Zustand: Lautstärke, Zufallswiedergabe, der letzte Eintrag</translation>
    </message>
    <message>
        <source>the saved playlist</source>
        <translation>die gespeicherte Wiedergabeliste</translation>
    </message>
    <message>
        <source>the numbered playlist slots</source>
        <translation>die nummerierten Wiedergabelisten-Plätze</translation>
    </message>
    <message>
        <source>the tags read for finding entries</source>
        <translation>die für die Suche gelesenen Tags</translation>
    </message>
    <message>
        <source>the debug logs of log=1</source>
        <translation>die Debug-Protokolle von log=1</translation>
    </message>
    <message>
        <source>Exit status: 0 done, 1 this page could not be written, 2 a command line that is not
understood, 255 the player could not start.
</source>
        <translation>Rückgabewert: 0 erledigt, 1 diese Seite konnte nicht geschrieben werden, 2 eine nicht
verstandene Befehlszeile, 255 der Player konnte nicht starten.
</translation>
    </message>
    <message>
        <source>A second start with --find ends with 1 when nothing matches.
</source>
        <translation>Ein zweiter Start mit --find endet mit 1, wenn nichts passt.
</translation>
    </message>
    <message>
        <source>unknown command %1; the commands are %2</source>
        <translation>unbekannter Befehl %1; die Befehle sind %2</translation>
    </message>
    <message>
        <source>%1 must be the only argument</source>
        <translation>%1 muss das einzige Argument sein</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>%1 is no value of %2</source>
        <translation>%1 ist kein Wert von %2</translation>
    </message>
    <message>
        <source>%1 is read at start-up only; the running player passes it over</source>
        <translation>%1 wird nur beim Start gelesen; der laufende Player übergeht es</translation>
    </message>
    <message>
        <source>--find needs the words to look for</source>
        <translation>--find braucht die Wörter, nach denen gesucht wird</translation>
    </message>
    <message>
        <source>nothing in the playlist matches %1</source>
        <translation>nichts in der Wiedergabeliste passt zu %1</translation>
    </message>
    <message>
        <source>nothing in the playlist matches %1 yet; its tags are still being read</source>
        <translation>noch passt nichts in der Wiedergabeliste zu %1; ihre Tags werden noch gelesen</translation>
    </message>
    <message>
        <source>%1 more matches are not listed</source>
        <translation>%1 weitere Treffer sind nicht aufgeführt</translation>
    </message>
    <message>
        <source>Try &quot;%1 --help&quot; for the usage.</source>
        <translation>&quot;%1 --help&quot; zeigt die Verwendung.</translation>
    </message>
</context>
<context>
    <name>FindPopup</name>
    <message>
        <source>Find in the playlist</source>
        <translation>In der Wiedergabeliste suchen</translation>
    </message>
    <message>
        <source>Words of a title, artist, album or file name</source>
        <translation>Wörter aus Titel, Interpret, Album oder Dateiname</translation>
    </message>
    <message>
        <source>Enter plays, Shift+Enter plays next, Esc closes</source>
        <translation>Eingabe spielt ab, Umschalt+Eingabe spielt als Nächstes, Esc schließt</translation>
    </message>
    <message>
        <source>No match yet: tags are still being read</source>
        <translation>Noch kein Treffer: Die Tags werden noch gelesen</translation>
    </message>
    <message>
        <source>No match</source>
        <translation>Kein Treffer</translation>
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
