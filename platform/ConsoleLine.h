#pragma once

#include <QString>

// What a program writes for a person to read at a console. On Linux it goes in the locale's
// encoding. On Windows a console gets it as text (WriteConsoleW, so Cyrillic reads right whatever
// the console's code page), and a pipe or a file gets UTF-8.

// One line on standard error, flushed at once: journald keeps each as it comes.
void WriteErrorLine(const QString& line);

// `text` (its own line breaks in it) on standard output, flushed: --help, --version.
void WriteOutput(const QString& text);

// What a GUI program answers to its command line: a refusal on standard error, the help or the
// version on standard output. On Windows a GUI program started from a console has neither unless
// they were redirected, and what would go nowhere is shown in a message box under `title`.
void SayCommandLineRefusal(const QString& title, const QString& text);
void SayCommandLineAnswer(const QString& title, const QString& text);
