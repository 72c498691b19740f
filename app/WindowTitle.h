#pragma once

#include <QString>

// A window's title as the user reads it. The demo (varnel-demo.exe on Windows, tools/run.sh on
// Linux, which set VARNEL_DEMO=1) runs the same panel on a simulated instrument: each of its own
// windows says «демо» in its title, so that it is never taken for the panel at a real bench.
// Only the title: the accessible names stay what they are.
class TWindowTitle {
public:
    static QString Of(const QString& title);
    static void SetDemo(bool demo);
};
