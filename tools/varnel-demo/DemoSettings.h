#pragma once

#include <QString>

// The demo's Settings.txt, made from the one it had before (empty on a first run): [Main] names
// the simulator's address at 9600 baud; every other section stays as the demo left it (the
// quantities shown, the chart's span); a first run shows all five quantities. What tools/run.sh
// writes on Linux, in Windows' line ends.
QString DemoSettings(const QString& before, const QString& port);

// The address on the simulator's "Port=" line in what it printed so far; empty until it is there.
QString SimulatorPort(const QString& printed);

// The demo's Settings.txt at `path` made anew from the one there (if any), whole or not at all:
// false when it could not be written. The old file is closed before the new one is renamed over
// it, as Windows refuses to replace a file that is open.
bool WriteDemoSettings(const QString& path, const QString& port);
