#pragma once
#include <string>
#include <vector>

// xfce4-screensaver's settings dialog (xfce4-screensaver-configure.py) keeps every value a user sets for a
// screensaver in xfconf's channel xfce4-screensaver, under /screensavers/NAME/ by the ids of the screensaver's
// settings description (programs/xscreensaver/quorvain.xml), and writes from them the arguments the daemon appends
// to the desktop entry's command line (/screensavers/NAME/arguments). It writes there only the controls touched
// since the dialog was last opened, nothing for a slider at 0, "--folder None" for an empty chooser, and the
// daemon splits the line at blanks, a folder's too. The record itself is whole. So a run whose command line ends in
// the arguments the dialog wrote was started from them, and takes every setting from the record instead: what the
// dialog shows, whichever sitting set it.

// One control of the settings description, and the switch its value goes with on our command line.
struct XfceDialogControl {
    const char* id;      // the description's id, the record's property name
    const char* option;  // our switch: "--rabbits"
};
// The controls the record is read for: the four sliders, the background drop-down, the picture chooser and the
// frame-rate box.
extern const XfceDialogControl kXfceDialogControls[];
extern const int kXfceDialogControlCount;

// The dialog's arguments for the screensaver `name` in the channel file's text, split at blanks and quotes as the
// daemon splits them (g_shell_parse_argv); false when the record has none, or none but blanks.
bool XfceDialogArguments(const std::string& channelXml, const char* name, std::vector<std::string>* words);

// The record's settings for `name` as a complete command line would give them: --no-stored-settings, then each
// value the record holds that our switches take (a number within its setting's range, rounded; one of the three
// backgrounds; a chooser's path that is not empty or "None"; the box when ticked). A value that is none of these is
// left out, and its setting takes its default.
std::vector<std::string> XfceDialogWords(const std::string& channelXml, const char* name);

// When the last words of `args` (the command line without the program's name) are the dialog's arguments for
// `name`: `args` with those words replaced by the record's, in `taken`, and true. False, `taken` untouched, for
// any other command line.
bool TakeXfceDialogRecord(const std::string& channelXml, const char* name, const std::vector<std::string>& args,
                          std::vector<std::string>* taken);

// The channel file of xfce4-screensaver under $XDG_CONFIG_HOME (when absolute) or ~/.config; false when there is
// none to read.
bool ReadXfceScreensaverChannel(std::string* text);
