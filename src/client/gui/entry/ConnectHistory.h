// ConnectHistory.h
//
// The connect dialog's history of addresses: a text file, one address per line (each ended by a
// line feed), newest first, at most kHistoryLines lines, no duplicates. The first line is the
// address of the last successful connection. Addresses are stored without query and without
// user information (a password never reaches the file).
//
// The file is "<QStandardPaths::AppDataLocation>/history" unless a test names another path; a
// relative XDG_DATA_HOME is ignored there (the location then lies below ~/.local/share). The
// directory (0700) and the file (0600) are the user's alone: a looser one of the user's own is
// tightened when it is used, and a link, or another user's file or directory, is never followed
// or used (no history then).
// User-interface thread (no lock). Nothing throws; a file that cannot be read counts as empty.

#ifndef CONNECTHISTORY_H
#define CONNECTHISTORY_H

#include <QString>
#include <QStringList>

// The most addresses the file keeps.
constexpr int kHistoryLines = 6;

// "<writable application data location>/history", the directory created when missing (never
// below the current directory: a relative XDG_DATA_HOME counts as unset) and made 0700; empty
// when the directory is a link or another user's (with a warning line); or the path set by
// setHistoryFilePath.
QString historyFilePath();
// Replaces the file path (tests); an empty path restores the default.
void setHistoryFilePath(const QString& path);

// The lines to offer, in file order (none when the file is not the user's own; a looser file is
// made 0600): a line that parses (tolerantly) to a non-empty URL whose
// scheme, or that of "https://" + the line when it has none, is exactly "http" or "https" and
// that is valid, and that is not already listed. Kept lines are returned as they were read.
QStringList readHistory(const QString& path);

// The address as it is stored: parsed tolerantly, without query and user information, with
// "guest-signin.html" in its path replaced by "signin.html".
QString historyEntry(const QString& address);

// Writes historyEntry(address) first, then the file's earlier non-blank lines as they stand,
// without duplicates (the first of each kept), at most kHistoryLines lines, into a file made 0600.
// False when the file cannot be written or is not the user's own (a link is never followed).
bool saveHistory(const QString& path, const QString& address);

#endif  // CONNECTHISTORY_H
