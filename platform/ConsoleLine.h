#pragma once

#include <QString>

// One line on standard error, flushed at once: journald keeps each as it comes on Linux, where
// it goes in the locale's encoding; on Windows a console gets it as text (WriteConsoleW, so
// Cyrillic reads whatever the console's code page) and a pipe or a file as UTF-8.
void WriteErrorLine(const QString& line);
