<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>app::DesktopSession</name>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.
</source>
        <translation>»%1 --help« zeigt mehr.
</translation>
    </message>
    <message>
        <source>the Chorusdeck that is running did not answer; this one starts on its own
</source>
        <translation>das laufende Chorusdeck hat nicht geantwortet; dieses startet für sich
</translation>
    </message>
</context>
<context>
    <name>app::DeviceMenu</name>
    <message>
        <source>Output Device</source>
        <translation>Ausgabegerät</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>%1 (not connected)</source>
        <translation>%1 (nicht verbunden)</translation>
    </message>
    <message>
        <source>The sound device &quot;%1&quot; is not connected. The sound plays on the system default until it is back.</source>
        <translation>Das Audiogerät &quot;%1&quot; ist nicht verbunden. Der Ton läuft über den Systemstandard, bis es wieder da ist.</translation>
    </message>
</context>
<context>
    <name>app::ListMenu</name>
    <message>
        <source>Playlist menu</source>
        <translation>Menü der Wiedergabeliste</translation>
    </message>
    <message>
        <source>Play or Stop Selected</source>
        <translation>Auswahl abspielen oder stoppen</translation>
    </message>
    <message>
        <source>Play Selected Alone</source>
        <translation>Auswahl allein abspielen</translation>
    </message>
    <message>
        <source>Stop Selected</source>
        <translation>Auswahl stoppen</translation>
    </message>
    <message>
        <source>Louder by 1 dB</source>
        <translation>1 dB lauter</translation>
    </message>
    <message>
        <source>Softer by 1 dB</source>
        <translation>1 dB leiser</translation>
    </message>
    <message>
        <source>Louder by 6 dB</source>
        <translation>6 dB lauter</translation>
    </message>
    <message>
        <source>Softer by 6 dB</source>
        <translation>6 dB leiser</translation>
    </message>
    <message>
        <source>Set Level...</source>
        <translation>Pegel festlegen...</translation>
    </message>
    <message>
        <source>Default Level</source>
        <translation>Standardpegel</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Solo</source>
        <translation>Solo</translation>
    </message>
    <message>
        <source>Stop and Remove</source>
        <translation>Stoppen und entfernen</translation>
    </message>
    <message>
        <source>Start Playing</source>
        <translation>Wiedergabe starten</translation>
    </message>
    <message>
        <source>Volume Up</source>
        <translation>Lautstärke erhöhen</translation>
    </message>
    <message>
        <source>Volume Down</source>
        <translation>Lautstärke verringern</translation>
    </message>
    <message>
        <source>Fade-In Length...</source>
        <translation>Einblenddauer...</translation>
    </message>
    <message>
        <source>Fade-Out Length...</source>
        <translation>Ausblenddauer...</translation>
    </message>
    <message>
        <source>Level in dB, from %1 to +%2 (0 is the usual level):</source>
        <translation>Pegel in dB, von %1 bis +%2 (0 ist der übliche Pegel):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a level the program can set.</source>
        <translation>„%1“ ist kein Pegel, den das Programm einstellen kann.</translation>
    </message>
    <message>
        <source>Fade-in at each start, in seconds (0 for none):</source>
        <translation>Einblenden bei jedem Start, in Sekunden (0 für keines):</translation>
    </message>
    <message>
        <source>Fade-out at each stop, in seconds (0 for none):</source>
        <translation>Ausblenden bei jedem Stopp, in Sekunden (0 für keines):</translation>
    </message>
    <message>
        <source>Please type a number of seconds from 0 to %1.</source>
        <translation>Bitte geben Sie eine Anzahl Sekunden von 0 bis %1 ein.</translation>
    </message>
</context>
<context>
    <name>app::MainWindow</name>
    <message>
        <source>Drag and drop files here. Double-click item to remove it. Move bar to right and out of window to reveal full names.</source>
        <translation>Dateien hierher ziehen und ablegen. Doppelklick auf einen Eintrag entfernt ihn. Den Balken nach rechts aus dem Fenster ziehen, um die ganzen Namen zu sehen.</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Wiedergabeliste</translation>
    </message>
    <message>
        <source>Add MP3 File(s)</source>
        <translation>MP3-Datei(en) hinzufügen</translation>
    </message>
    <message>
        <source>Add All MP3 Files(s) In Folder</source>
        <translation>Alle MP3-Dateien im Ordner</translation>
    </message>
    <message>
        <source>Start Playing</source>
        <translation>Wiedergabe starten</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Load Sample/Example Files</source>
        <translation>Beispieldateien laden</translation>
    </message>
    <message>
        <source>Add Delay Between Each Play</source>
        <translation>Pause zwischen den Starts</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Loop Option</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Loop (Play files continuously)</source>
        <translation>Endlos (Dateien immer wieder abspielen)</translation>
    </message>
    <message>
        <source>MP3 File(s)</source>
        <translation>MP3-Datei(en)</translation>
    </message>
    <message>
        <source>Questions? Please contact Team Tavenrook at </source>
        <translation>Fragen? Bitte wenden Sie sich an Team Tavenrook unter </translation>
    </message>
</context>
<context>
    <name>app::SetMenu</name>
    <message>
        <source>Open List…</source>
        <translation>Liste öffnen…</translation>
    </message>
    <message>
        <source>Recent Lists</source>
        <translation>Zuletzt verwendete Listen</translation>
    </message>
    <message>
        <source>Save List As…</source>
        <translation>Liste speichern unter…</translation>
    </message>
    <message>
        <source>Render to File…</source>
        <translation>In Datei rendern…</translation>
    </message>
    <message>
        <source>Stop After</source>
        <translation>Stoppen nach</translation>
    </message>
    <message>
        <source>%1 Minutes</source>
        <translation>%1 Minuten</translation>
    </message>
    <message>
        <source>Other Time…</source>
        <translation>Andere Zeit…</translation>
    </message>
    <message>
        <source>Cancel Timer</source>
        <translation>Timer abbrechen</translation>
    </message>
</context>
<context>
    <name>desktop::CommandLine</name>
    <message>
        <source>Usage: %1 [FILE | FOLDER]...
Plays many audio files at once.

The files and folders named are added to the playlist: each file as it
is, each folder with every file in it and in its subfolders. When the
program is running already, they are added to its playlist and its
window comes to the front.

  -h, --help     show this help and exit
  -v, --version  show the version and exit
  --verbose      write what goes wrong out of sight (files refused,
                 a lost sound server) to standard error
  --             take every argument after this as a file or folder
</source>
        <translation>Aufruf: %1 [DATEI | ORDNER]...
Spielt viele Audiodateien zugleich ab.

Die genannten Dateien und Ordner kommen in die Wiedergabeliste: jede Datei,
wie sie ist, jeder Ordner mit allen Dateien darin und in seinen Unterordnern.
Läuft das Programm schon, kommen sie in dessen Liste, und sein Fenster kommt
nach vorn.

  -h, --help     diese Hilfe zeigen und beenden
  -v, --version  die Version zeigen und beenden
  --verbose      was im Verborgenen schiefgeht (abgelehnte Dateien, ein
                 verlorener Soundserver), auf die Standardfehlerausgabe schreiben
  --             jedes weitere Argument als Datei oder Ordner nehmen
</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option »%1«</translation>
    </message>
    <message>
        <source>not a local file: %1</source>
        <translation>keine lokale Datei: %1</translation>
    </message>
    <message>
        <source>no such file or folder: %1</source>
        <translation>Datei oder Ordner nicht gefunden: %1</translation>
    </message>
</context>
<context>
    <name>desktop::MediaPlayerService</name>
    <message>
        <source>Chorusdeck — one file</source>
        <translation>Chorusdeck — eine Datei</translation>
    </message>
    <message numerus="yes">
        <source>Chorusdeck — %n files</source>
        <translation>
            <numerusform>Chorusdeck — %n Datei</numerusform>
            <numerusform>Chorusdeck — %n Dateien</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>desktop::SingleInstance</name>
    <message>
        <source>cannot listen for later launches</source>
        <translation>kann spätere Aufrufe nicht entgegennehmen</translation>
    </message>
    <message>
        <source>not a folder</source>
        <translation>kein Ordner</translation>
    </message>
    <message>
        <source>owned by someone else</source>
        <translation>gehört jemand anderem</translation>
    </message>
    <message>
        <source>open to other users</source>
        <translation>für andere Benutzer offen</translation>
    </message>
    <message>
        <source>no private folder for the socket that later launches use (%1: %2); each launch runs on its own</source>
        <translation>kein privater Ordner für den Socket späterer Aufrufe (%1: %2); jeder Aufruf läuft für sich</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>out of memory: the program ends.</source>
        <translation>kein Speicher mehr frei: das Programm wird beendet.</translation>
    </message>
    <message>
        <source>Chorusdeck needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.
</source>
        <translation>Chorusdeck braucht eine grafische Sitzung: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.
</translation>
    </message>
    <message>
        <source>Run-time error:
</source>
        <translation>Laufzeitfehler:
</translation>
    </message>
</context>
<context>
    <name>platform::DataFile</name>
    <message>
        <source>%1 is larger than %2 MB, too large for a list.</source>
        <translation>%1 ist größer als %2 MB, zu groß für eine Liste.</translation>
    </message>
    <message>
        <source>%1 is not a file (a folder, device or pipe).</source>
        <translation>%1 ist keine Datei (ein Ordner, ein Gerät oder eine Pipe).</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 could not be saved: %2. The file there before is unchanged.</source>
        <translation>%1 konnte nicht gespeichert werden: %2. Die vorherige Datei ist unverändert.</translation>
    </message>
</context>
<context>
    <name>platform::Failure</name>
    <message>
        <source>Invalid property value</source>
        <translation>Ungültiger Eigenschaftswert</translation>
    </message>
    <message>
        <source>Path/File access error: </source>
        <translation>Fehler beim Zugriff auf Pfad/Datei: </translation>
    </message>
    <message>
        <source>Overflow</source>
        <translation>Überlauf</translation>
    </message>
    <message>
        <source>Control array element &apos;%1&apos; doesn&apos;t exist</source>
        <translation>Steuerelementfeld-Element »%1« existiert nicht</translation>
    </message>
    <message>
        <source>Object already loaded</source>
        <translation>Objekt bereits geladen</translation>
    </message>
    <message>
        <source>Can&apos;t unload control array element &apos;0&apos;: it is part of the window&apos;s design</source>
        <translation>Steuerelementfeld-Element »0« kann nicht entladen werden: es gehört zum Entwurf des Fensters</translation>
    </message>
    <message>
        <source>Index out of bounds</source>
        <translation>Index außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>Type mismatch</source>
        <translation>Typen unverträglich</translation>
    </message>
    <message>
        <source>Path/File access error: the setting &quot;%1&quot; could not be saved in %2</source>
        <translation>Fehler beim Zugriff auf Pfad/Datei: die Einstellung »%1« konnte nicht in %2 gespeichert werden</translation>
    </message>
    <message>
        <source>Skin file could not be read: </source>
        <translation>Skin-Datei nicht lesbar: </translation>
    </message>
</context>
<context>
    <name>platform::QtDialogs</name>
    <message>
        <source>Audio files</source>
        <translation>Audiodateien</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
</context>
<context>
    <name>playback::DelayDialog</name>
    <message>
        <source>Add Delay Between Each Play</source>
        <translation>Pause zwischen den Starts</translation>
    </message>
    <message>
        <source>Delay In Seconds</source>
        <translation>Pause in Sekunden</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Must be a number.</source>
        <translation>Muss eine Zahl sein.</translation>
    </message>
</context>
<context>
    <name>playback::RenderCommand</name>
    <message>
        <source>The list is empty: there is nothing to render.</source>
        <translation>Die Liste ist leer: Es gibt nichts zu rendern.</translation>
    </message>
    <message>
        <source>Length of the mix (minutes:seconds):</source>
        <translation>Länge des Mixes (Minuten:Sekunden):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a length. Type minutes and seconds, such as 10:00.</source>
        <translation>„%1“ ist keine Länge. Geben Sie Minuten und Sekunden ein, etwa 10:00.</translation>
    </message>
    <message>
        <source>Render to File</source>
        <translation>In Datei rendern</translation>
    </message>
    <message>
        <source>WAV Files</source>
        <translation>WAV-Dateien</translation>
    </message>
    <message>
        <source>FLAC Files</source>
        <translation>FLAC-Dateien</translation>
    </message>
    <message>
        <source>Mix</source>
        <translation>Mix</translation>
    </message>
    <message>
        <source>A file of this kind holds at most %1 of sound.</source>
        <translation>Eine Datei dieser Art fasst höchstens %1 Klang.</translation>
    </message>
    <message>
        <source>Rendering the mix</source>
        <translation>Der Mix wird gerendert</translation>
    </message>
    <message>
        <source>Writing %1 of sound to %2: %3 %</source>
        <translation>%1 Klang wird nach %2 geschrieben: %3 %</translation>
    </message>
    <message>
        <source>About %1 left</source>
        <translation>Noch etwa %1</translation>
    </message>
</context>
<context>
    <name>playback::SleepTimer</name>
    <message>
        <source>Stop after (minutes, or hours:minutes:seconds):</source>
        <translation>Stoppen nach (Minuten oder Stunden:Minuten:Sekunden):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a time. Type minutes, such as 45, or up to 24:00:00.</source>
        <translation>„%1“ ist keine Zeit. Geben Sie Minuten ein, etwa 45, oder bis zu 24:00:00.</translation>
    </message>
    <message>
        <source>Stops in %1</source>
        <translation>Stoppt in %1</translation>
    </message>
</context>
<context>
    <name>playback::StartStop</name>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>Keine Dateien hinzugefügt.</translation>
    </message>
</context>
<context>
    <name>players::EntryLevel</name>
    <message>
        <source>%1%2 dB</source>
        <translation>%1%2 dB</translation>
    </message>
    <message>
        <source>muted</source>
        <translation>stumm</translation>
    </message>
</context>
<context>
    <name>players::MixRender</name>
    <message>
        <source>The mix is too long for a file of this kind.</source>
        <translation>Der Mix ist zu lang für eine Datei dieser Art.</translation>
    </message>
    <message>
        <source>the file could not be written</source>
        <translation>die Datei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>The mix could not be written to %1: %2. Any file there before is unchanged.</source>
        <translation>Der Mix konnte nicht nach %1 geschrieben werden: %2. Eine dort vorhandene Datei ist unverändert.</translation>
    </message>
</context>
<context>
    <name>players::PlayerStatus</name>
    <message>
        <source>Silent: file not found</source>
        <translation>Stumm: Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Silent: not an audio file</source>
        <translation>Stumm: keine Audiodatei</translation>
    </message>
    <message>
        <source>Silent: cannot be read</source>
        <translation>Stumm: nicht lesbar</translation>
    </message>
    <message>
        <source>Silent: too many open files</source>
        <translation>Stumm: zu viele offene Dateien</translation>
    </message>
    <message>
        <source>Silent: opening took too long</source>
        <translation>Stumm: Öffnen dauerte zu lange</translation>
    </message>
    <message>
        <source>Silent: no sound output device</source>
        <translation>Stumm: kein Ausgabegerät für Ton</translation>
    </message>
    <message>
        <source>Waiting to start</source>
        <translation>Wartet auf den Start</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Spielt</translation>
    </message>
    <message>
        <source>Playing, loops</source>
        <translation>Spielt, wiederholt</translation>
    </message>
    <message>
        <source>Playing, reading too slowly</source>
        <translation>Spielt, Datei wird zu langsam gelesen</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Zu Ende</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Silent: cannot be decoded</source>
        <translation>Stumm: nicht decodierbar</translation>
    </message>
    <message>
        <source>Playing, %1</source>
        <translation>Spielt, %1</translation>
    </message>
    <message>
        <source>Playing, %1, loops</source>
        <translation>Spielt, %1, wiederholt</translation>
    </message>
    <message>
        <source>Playing, %1, loops, pass %2</source>
        <translation>Spielt, %1, wiederholt, Durchgang %2</translation>
    </message>
    <message>
        <source>Playing, %1 of %2</source>
        <translation>Spielt, %1 von %2</translation>
    </message>
    <message>
        <source>Playing, %1 of %2, loops</source>
        <translation>Spielt, %1 von %2, wiederholt</translation>
    </message>
    <message>
        <source>Playing, %1 of %2, loops, pass %3</source>
        <translation>Spielt, %1 von %2, wiederholt, Durchgang %3</translation>
    </message>
</context>
<context>
    <name>playlist::FolderScan</name>
    <message numerus="yes">
        <source>... and %n more folders</source>
        <translation>
            <numerusform>... und %n weiterer Ordner</numerusform>
            <numerusform>... und %n weitere Ordner</numerusform>
        </translation>
    </message>
    <message>
        <source> (the folder has vanished)</source>
        <translation> (der Ordner ist verschwunden)</translation>
    </message>
</context>
<context>
    <name>playlist::Playlist</name>
    <message>
        <source>solo</source>
        <translation>solo</translation>
    </message>
</context>
<context>
    <name>playlist::PlaylistCommands</name>
    <message>
        <source>Add File(s) - Hold Ctrl to select multiple files</source>
        <translation>Datei(en) hinzufügen – Strg halten, um mehrere Dateien zu wählen</translation>
    </message>
    <message>
        <source>MP3 Files (*.mp3)</source>
        <translation>MP3-Dateien (*.mp3)</translation>
    </message>
    <message>
        <source>Enter file extension to load:</source>
        <translation>Dateiendung der zu ladenden Dateien:</translation>
    </message>
    <message>
        <source>(* for all files, txt for all txt files, doc for all doc files, etc.)</source>
        <translation>(* für alle Dateien, txt für alle txt-Dateien, doc für alle doc-Dateien usw.)</translation>
    </message>
    <message>
        <source>Please select folder:</source>
        <translation>Bitte einen Ordner wählen:</translation>
    </message>
    <message>
        <source>Would you like this software to open the folder where these sample files are stored (so that you can view them before working with them)?</source>
        <translation>Soll das Programm den Ordner öffnen, in dem diese Beispieldateien liegen (damit Sie sie ansehen können, bevor Sie mit ihnen arbeiten)?</translation>
    </message>
</context>
<context>
    <name>playlist::SetCommands</name>
    <message>
        <source>Lists</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Save List As</source>
        <translation>Liste speichern unter</translation>
    </message>
    <message>
        <source>Open List</source>
        <translation>Liste öffnen</translation>
    </message>
    <message>
        <source>Replace the list with %1?</source>
        <translation>Die Liste durch %1 ersetzen?</translation>
    </message>
    <message>
        <source>Entries in the list now: %1</source>
        <translation>Einträge jetzt in der Liste: %1</translation>
    </message>
    <message>
        <source>In the file: %1</source>
        <translation>In der Datei: %1</translation>
    </message>
</context>
<context>
    <name>playlist::SetFile</name>
    <message>
        <source>Line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
    <message>
        <source>%1 cannot be opened as a list; nothing was changed.</source>
        <translation>%1 kann nicht als Liste geöffnet werden; nichts wurde geändert.</translation>
    </message>
    <message>
        <source>(and %1 more lines like these)</source>
        <translation>(und %1 weitere solche Zeilen)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a setting this program can use.</source>
        <translation>„%1“ ist keine Einstellung, die dieses Programm verwenden kann.</translation>
    </message>
    <message>
        <source>%1 is an Internet address; a list names files on this computer only.</source>
        <translation>%1 ist eine Internetadresse; eine Liste nennt nur Dateien auf diesem Computer.</translation>
    </message>
    <message>
        <source>%1 leads out of the list&apos;s folder through &quot;..&quot;.</source>
        <translation>%1 führt über „..“ aus dem Ordner der Liste hinaus.</translation>
    </message>
    <message>
        <source>%1 is a system file, not a sound file.</source>
        <translation>%1 ist eine Systemdatei, keine Klangdatei.</translation>
    </message>
    <message>
        <source>%1 is a folder, device or pipe, not a sound file.</source>
        <translation>%1 ist ein Ordner, ein Gerät oder eine Pipe, keine Klangdatei.</translation>
    </message>
    <message>
        <source>Entry %1 has a line break in its name, which a list file cannot hold; nothing was saved.</source>
        <translation>Eintrag %1 hat einen Zeilenumbruch im Namen, den eine Listendatei nicht aufnehmen kann; nichts wurde gespeichert.</translation>
    </message>
    <message>
        <source>%1 is not a list of files: it holds binary data. Nothing was changed.</source>
        <translation>%1 ist keine Liste von Dateien: Sie enthält Binärdaten. Nichts wurde geändert.</translation>
    </message>
    <message>
        <source>the line is too long to name a file.</source>
        <translation>die Zeile ist zu lang für einen Dateinamen.</translation>
    </message>
</context>
<context>
    <name>settings::SettingsStore</name>
    <message>
        <source>it is a folder</source>
        <translation>dort ist ein Ordner</translation>
    </message>
    <message>
        <source>it is not an ordinary file</source>
        <translation>dort ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is larger than 1 MB</source>
        <translation>die Datei ist größer als 1 MB</translation>
    </message>
    <message>
        <source>the settings in %1 cannot be used (%2); the defaults apply.</source>
        <translation>die Einstellungen in %1 sind nicht verwendbar (%2); es gelten die Voreinstellungen.</translation>
    </message>
</context>
<context>
    <name>startscreen::Splash</name>
    <message>
        <source>Chorusdeck start screen</source>
        <translation>Chorusdeck-Startbild</translation>
    </message>
    <message>
        <source>Hide this at next startup</source>
        <translation>Beim nächsten Start nicht zeigen</translation>
    </message>
</context>
<context>
    <name>ui::ErrorReport</name>
    <message>
        <source>Application Error</source>
        <translation>Anwendungsfehler</translation>
    </message>
    <message>
        <source>at line </source>
        <translation>in Zeile </translation>
    </message>
    <message>
        <source>Please email screenshot of this message to </source>
        <translation>Bitte senden Sie ein Bildschirmfoto dieser Meldung an </translation>
    </message>
</context>
</TS>
