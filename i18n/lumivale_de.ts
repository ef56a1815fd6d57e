<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>BacklightController</name>
    <message>
        <source>The maximum brightness of the backlight %1 could not be read.</source>
        <translation>Die maximale Helligkeit der Hintergrundbeleuchtung %1 konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The backlight %1 reports a maximum brightness of 0, so it cannot be controlled.</source>
        <translation>Die Hintergrundbeleuchtung %1 meldet eine maximale Helligkeit von 0 und kann daher nicht gesteuert werden.</translation>
    </message>
    <message>
        <source>The brightness of the backlight %1 could not be read.</source>
        <translation>Die Helligkeit der Hintergrundbeleuchtung %1 konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The brightness of the built-in display could not be set: %1</source>
        <translation>Die Helligkeit des eingebauten Displays konnte nicht eingestellt werden: %1</translation>
    </message>
    <message>
        <source>The backlight %1 reports a maximum brightness of %2, more than can be set, so it cannot be controlled.</source>
        <translation>Die Hintergrundbeleuchtung %1 meldet eine höchste Helligkeit von %2, mehr als sich einstellen lässt; sie kann daher nicht gesteuert werden.</translation>
    </message>
</context>
<context>
    <name>BuiltInBrightnessController</name>
    <message>
        <source>The built-in display&apos;s brightness control could not be loaded.</source>
        <translation>Die Helligkeitssteuerung des eingebauten Displays konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>The built-in display&apos;s brightness could not be read.</source>
        <translation>Die Helligkeit des eingebauten Displays konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The built-in display did not accept the brightness.</source>
        <translation>Das eingebaute Display hat die Helligkeit nicht angenommen.</translation>
    </message>
</context>
<context>
    <name>CalibrationCurves</name>
    <message>
        <source>Nits fall between %1 % and %2 %: at the higher setting this display would be dimmer.</source>
        <translation>Die Nits fallen zwischen %1 % und %2 %: Bei der höheren Einstellung wäre dieses Display dunkler.</translation>
    </message>
    <message>
        <source>%1 nits is brighter than most displays can be.</source>
        <translation>%1 Nits sind heller, als die meisten Displays sein können.</translation>
    </message>
</context>
<context>
    <name>CalibrationEditor</name>
    <message>
        <source>Calibration points (estimated nits)</source>
        <translation>Kalibrierungspunkte (geschätzte Nits)</translation>
    </message>
    <message>
        <source>Hardware %</source>
        <translation>Hardware-%</translation>
    </message>
    <message>
        <source>Nits</source>
        <translation>Nits</translation>
    </message>
    <message>
        <source>Point %1, hardware percent</source>
        <translation>Punkt %1, Hardware-Prozent</translation>
    </message>
    <message>
        <source>Point %1, nits</source>
        <translation>Punkt %1, Nits</translation>
    </message>
    <message>
        <source>Remove point %1</source>
        <translation>Punkt %1 entfernen</translation>
    </message>
    <message>
        <source>Add point</source>
        <translation>Punkt hinzufügen</translation>
    </message>
    <message>
        <source>Save calibration</source>
        <translation>Kalibrierung speichern</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
</context>
<context>
    <name>CurveChart</name>
    <message>
        <source>Nits every display reaches</source>
        <translation>Nits, die jedes Display erreicht</translation>
    </message>
    <message>
        <source>nits</source>
        <translation>Nits</translation>
    </message>
    <message>
        <source>%1 (dashed: same curve as %2)</source>
        <translation>%1 (gestrichelt: gleiche Kurve wie %2)</translation>
    </message>
</context>
<context>
    <name>DDCController</name>
    <message>
        <source>m1ddc did not answer within %1 seconds.</source>
        <translation>m1ddc hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
</context>
<context>
    <name>DDCError</name>
    <message>
        <source>This display did not accept DDC/CI brightness commands.</source>
        <translation>Dieses Display hat keine DDC/CI-Helligkeitsbefehle angenommen.</translation>
    </message>
</context>
<context>
    <name>DdcHelperController</name>
    <message>
        <source>No monitor detected on bus %1</source>
        <translation>An Bus %1 wurde kein Monitor erkannt</translation>
    </message>
    <message>
        <source>The monitor on %1 did not answer within 1 second. Check the monitor&apos;s cable and that DDC/CI is turned on in its on-screen menu.</source>
        <translation>Der Monitor an %1 hat nicht innerhalb von 1 Sekunde geantwortet. Prüfen Sie das Kabel des Monitors und ob DDC/CI in seinem Bildschirmmenü eingeschaltet ist.</translation>
    </message>
    <message>
        <source>The monitor on %1 did not answer within %2 seconds. Check the monitor&apos;s cable and that DDC/CI is turned on in its on-screen menu.</source>
        <translation>Der Monitor an %1 hat nicht innerhalb von %2 Sekunden geantwortet. Prüfen Sie das Kabel des Monitors und ob DDC/CI in seinem Bildschirmmenü eingeschaltet ist.</translation>
    </message>
    <message>
        <source>Lumivale quit before the monitor answered.</source>
        <translation>Lumivale wurde beendet, bevor der Monitor geantwortet hat.</translation>
    </message>
    <message>
        <source>Lumivale is quitting.</source>
        <translation>Lumivale wird beendet.</translation>
    </message>
</context>
<context>
    <name>DdcutilOutput</name>
    <message>
        <source>ddcutil could not be started: %1</source>
        <translation>ddcutil konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>ddcutil failed with exit status %1 and printed nothing.</source>
        <translation>ddcutil ist mit dem Exit-Status %1 fehlgeschlagen und hat nichts ausgegeben.</translation>
    </message>
</context>
<context>
    <name>DisplayRow</name>
    <message>
        <source>%1 brightness</source>
        <translation>Helligkeit von %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Estimated – nits</source>
        <translation>Geschätzt – Nits</translation>
    </message>
    <message>
        <source>Estimated %1 nits</source>
        <translation>Geschätzt %1 Nits</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft …</translation>
    </message>
    <message>
        <source>Control unavailable</source>
        <translation>Steuerung nicht verfügbar</translation>
    </message>
    <message>
        <source>Built-in display</source>
        <translation>Eingebautes Display</translation>
    </message>
    <message>
        <source>DDC available</source>
        <translation>DDC verfügbar</translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>Error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
</context>
<context>
    <name>LoginItem</name>
    <message>
        <source>The program&apos;s location “%1” cannot be started at login.</source>
        <translation>Der Speicherort des Programms „%1“ kann nicht bei der Anmeldung gestartet werden.</translation>
    </message>
    <message>
        <source>Could not create the folder “%1”.</source>
        <translation>Der Ordner „%1“ konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Could not write “%1”: %2</source>
        <translation>„%1“ konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not remove “%1”: %2</source>
        <translation>„%1“ konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>The entry starts Lumivale from the build folder “%1”, not an installed Lumivale: at login it runs whatever was built there last, and nothing once the folder is gone.</source>
        <translation>Der Eintrag startet Lumivale aus dem Build-Ordner „%1“, nicht ein installiertes Lumivale: Bei der Anmeldung läuft, was dort zuletzt gebaut wurde, und nichts mehr, sobald der Ordner fehlt.</translation>
    </message>
</context>
<context>
    <name>LumivaleApp</name>
    <message>
        <source>Lumivale could not load its panel: %1</source>
        <translation>Lumivale konnte sein Fenster nicht laden: %1</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Sync Brightness</source>
        <translation>Helligkeit synchronisieren</translation>
    </message>
    <message>
        <source>Lumivale: no displays detected</source>
        <translation>Lumivale: keine Displays gefunden</translation>
    </message>
    <message>
        <source>%1 (checking…)</source>
        <translation>%1 (wird geprüft …)</translation>
    </message>
    <message>
        <source>%1 (control unavailable)</source>
        <translation>%1 (Steuerung nicht verfügbar)</translation>
    </message>
</context>
<context>
    <name>MatchAssistant</name>
    <message>
        <source>No step was matched, so there is nothing to save.</source>
        <translation>Kein Schritt wurde abgeglichen, es gibt also nichts zu speichern.</translation>
    </message>
    <message>
        <source>A curve needs two points: match one more step.</source>
        <translation>Eine Kurve braucht zwei Punkte: Gleichen Sie einen weiteren Schritt ab.</translation>
    </message>
    <message>
        <source>Matching stopped: “%1” is no longer available.</source>
        <translation>Abgleich beendet: „%1“ ist nicht mehr verfügbar.</translation>
    </message>
    <message>
        <source>%1&#xa0;% (%2 nits)</source>
        <translation>%1&#xa0;% (%2 Nits)</translation>
    </message>
    <message>
        <source>Saving makes these points the curve of “%1”; the curve of “%2” stays as it is.</source>
        <translation>Beim Speichern werden diese Punkte die Kurve von „%1“; die Kurve von „%2“ bleibt, wie sie ist.</translation>
    </message>
    <message>
        <source>The default points, %1, go: the matches replace them.</source>
        <translation>Die Standardpunkte, %1, entfallen: Die abgeglichenen Punkte ersetzen sie.</translation>
    </message>
    <message>
        <source>One match alone makes no curve, so the default point %1 stays beside it.</source>
        <translation>Ein Abgleich allein ergibt keine Kurve, daher bleibt der Standardpunkt %1 daneben.</translation>
    </message>
    <message>
        <source>One match alone makes no curve, so the default points %1 stay beside it.</source>
        <translation>Ein Abgleich allein ergibt keine Kurve, daher bleiben die Standardpunkte %1 daneben.</translation>
    </message>
    <message>
        <source>Your own point at %1 stays.</source>
        <translation>Ihr eigener Punkt bei %1 bleibt.</translation>
    </message>
    <message>
        <source>Your own points at %1 stay.</source>
        <translation>Ihre eigenen Punkte bei %1 bleiben.</translation>
    </message>
    <message>
        <source>Saving replaces your own point at %1 with the match close to it.</source>
        <translation>Beim Speichern wird Ihr eigener Punkt bei %1 durch den Abgleich in seiner Nähe ersetzt.</translation>
    </message>
    <message>
        <source>Saving replaces your own points at %1 with the matches close to them.</source>
        <translation>Beim Speichern werden Ihre eigenen Punkte bei %1 durch die Abgleiche in ihrer Nähe ersetzt.</translation>
    </message>
    <message>
        <source>Saving also replaces the edits of these points that you have not saved in the settings.</source>
        <translation>Beim Speichern werden auch Ihre nicht gespeicherten Änderungen dieser Punkte in den Einstellungen ersetzt.</translation>
    </message>
    <message>
        <source>Matching stopped: “%1” is no longer connected.</source>
        <translation>Abgleich beendet: „%1“ ist nicht mehr angeschlossen.</translation>
    </message>
</context>
<context>
    <name>MatchAssistantView</name>
    <message>
        <source>Match “%1” to another display</source>
        <translation>„%1“ an ein anderes Display angleichen</translation>
    </message>
    <message>
        <source>The display you match against keeps its calibration. Lumivale sets it to 25&#xa0;%, 50&#xa0;%, 75&#xa0;% and 100&#xa0;% in turn; each time, move the slider until “%1” looks just as bright. Sync stays as it is, and both displays get their brightness back at the end.</source>
        <translation>Das Display, an das Sie angleichen, behält seine Kalibrierung. Lumivale stellt es nacheinander auf 25&#xa0;%, 50&#xa0;%, 75&#xa0;% und 100&#xa0;%; verschieben Sie jedes Mal den Regler, bis „%1“ genauso hell aussieht. Die Synchronisierung bleibt, wie sie ist, und beide Displays erhalten am Ende ihre Helligkeit zurück.</translation>
    </message>
    <message>
        <source>Match against</source>
        <translation>Angleichen an</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Schritt %1 von %2</translation>
    </message>
    <message>
        <source>“%1” is now at %2&#xa0;%. Move the slider until “%3” looks as bright as “%1”.</source>
        <translation>„%1“ steht jetzt auf %2&#xa0;%. Verschieben Sie den Regler, bis „%3“ so hell aussieht wie „%1“.</translation>
    </message>
    <message>
        <source>%1 brightness</source>
        <translation>Helligkeit von %1</translation>
    </message>
    <message>
        <source>Use this match</source>
        <translation>Diesen Abgleich verwenden</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Matched so far: %1</source>
        <translation>Bisher abgeglichen: %1</translation>
    </message>
    <message>
        <source>%1&#xa0;% at %2 nits</source>
        <translation>%1&#xa0;% bei %2 Nits</translation>
    </message>
    <message>
        <source>Points to save</source>
        <translation>Zu speichernde Punkte</translation>
    </message>
    <message>
        <source>%1&#xa0;% → %2 nits (matched)</source>
        <translation>%1&#xa0;% → %2 Nits (abgeglichen)</translation>
    </message>
    <message>
        <source>%1&#xa0;% → %2 nits</source>
        <translation>%1&#xa0;% → %2 Nits</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Vorher</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Nachher</translation>
    </message>
    <message>
        <source>Save calibration</source>
        <translation>Kalibrierung speichern</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Checking the displays again; matching goes on once both answer.</source>
        <translation>Die Bildschirme werden erneut geprüft; der Abgleich geht weiter, sobald beide antworten.</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>No displays detected.</source>
        <translation>Keine Displays gefunden.</translation>
    </message>
    <message>
        <source>Check that each display is connected and switched on, then press Refresh.</source>
        <translation>Prüfen Sie, ob jedes Display angeschlossen und eingeschaltet ist, und drücken Sie dann „Aktualisieren“.</translation>
    </message>
    <message>
        <source>Sync Brightness</source>
        <translation>Helligkeit synchronisieren</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>ObservedModel</name>
    <message>
        <source>Settings could not be saved: %1. Changes are kept until Lumivale quits.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: %1. Änderungen bleiben erhalten, bis Lumivale beendet wird.</translation>
    </message>
    <message>
        <source>The settings file could not be read, so the default settings are in use. It was kept as “%1”.</source>
        <translation>Die Einstellungsdatei konnte nicht gelesen werden, daher gelten die Standardeinstellungen. Sie wurde als „%1“ aufbewahrt.</translation>
    </message>
</context>
<context>
    <name>QuickViews</name>
    <message>
        <source>Lumivale Settings</source>
        <translation>Lumivale-Einstellungen</translation>
    </message>
</context>
<context>
    <name>ReportedLuminanceOffer</name>
    <message>
        <source>Use the %1 nits this display reports</source>
        <translation>Die %1 Nits verwenden, die dieses Display meldet</translation>
    </message>
    <message>
        <source>Sets 100 % to %1 nits and 0 % to %2 nits, and saves.</source>
        <translation>Setzt 100 % auf %1 Nits und 0 % auf %2 Nits und speichert.</translation>
    </message>
    <message>
        <source>Sets 100 % to %1 nits, and saves.</source>
        <translation>Setzt 100 % auf %1 Nits und speichert.</translation>
    </message>
</context>
<context>
    <name>SMAppServiceLoginItem</name>
    <message>
        <source>Launch at login needs macOS 13 or later.</source>
        <translation>„Bei der Anmeldung starten“ braucht macOS 13 oder neuer.</translation>
    </message>
    <message>
        <source>Launch at login could not be changed.</source>
        <translation>„Bei der Anmeldung starten“ konnte nicht geändert werden.</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>%1 is a link that another user made</source>
        <translation>%1 ist eine Verknüpfung, die ein anderer Benutzer angelegt hat</translation>
    </message>
    <message>
        <source>%1 leads to a file of another user</source>
        <translation>%1 führt zu einer Datei eines anderen Benutzers</translation>
    </message>
    <message>
        <source>every name for it is taken</source>
        <translation>alle Namen dafür sind vergeben</translation>
    </message>
    <message>
        <source>%1 cannot be read, and it could not be kept aside: %2</source>
        <translation>%1 kann nicht gelesen werden und konnte nicht beiseitegelegt werden: %2</translation>
    </message>
    <message>
        <source>%1; nothing was written</source>
        <translation>%1; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>the folder %1 belongs to another user; nothing was written</source>
        <translation>der Ordner %1 gehört einem anderen Benutzer; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>%1 leads into the folder %2 of another user; nothing was written</source>
        <translation>%1 führt in den Ordner %2 eines anderen Benutzers; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>a number in the settings is not finite</source>
        <translation>eine Zahl in den Einstellungen ist nicht endlich</translation>
    </message>
    <message>
        <source>the settings would take %1 bytes, more than the %2 a settings file may hold</source>
        <translation>die Einstellungen bräuchten %1 Bytes, mehr als die %2, die eine Einstellungsdatei fassen darf</translation>
    </message>
    <message>
        <source>no folder for settings is known</source>
        <translation>es ist kein Ordner für Einstellungen bekannt</translation>
    </message>
    <message>
        <source>a display&apos;s name or id is longer than %1 characters</source>
        <translation>der Name oder die Kennung eines Bildschirms ist länger als %1 Zeichen</translation>
    </message>
    <message>
        <source>the calibration of %1 has more than %2 points</source>
        <translation>die Kalibrierung von %1 hat mehr als %2 Punkte</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Allow Lumivale in System Settings → General → Login Items.</source>
        <translation>Erlauben Sie Lumivale unter Systemeinstellungen → Allgemein → Anmeldeobjekte.</translation>
    </message>
    <message>
        <source>Follow changes made outside Lumivale</source>
        <translation>Änderungen außerhalb von Lumivale folgen</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>Displayname</translation>
    </message>
    <message>
        <source>Display name for %1</source>
        <translation>Displayname für %1</translation>
    </message>
    <message>
        <source>Match to another display…</source>
        <translation>An ein anderes Display angleichen …</translation>
    </message>
    <message>
        <source>Default curve: match it to another display to calibrate.</source>
        <translation>Standardkurve: Gleichen Sie sie zum Kalibrieren an ein anderes Display an.</translation>
    </message>
    <message>
        <source>Save the changes to the calibration points of %1? Closing the window without saving loses them.</source>
        <translation>Die Änderungen an den Kalibrierungspunkten von %1 speichern? Wird das Fenster ohne Speichern geschlossen, gehen sie verloren.</translation>
    </message>
</context>
</TS>
