#pragma once

#include <QString>

class TInstrumentSession;
class TPublication;
class TRecording;
class TServing;

// What the main window's title says beside the values, the window's size staying as designed:
// the profile (a demo's marked as such), a connect under way or the line out since when, the
// record's rows, the broker's trouble, and the clients served. Each part is given as it stands,
// or null when it is not made yet.
class TMainWindowTitle {
public:
    static QString Compose(const QString& profile, const TInstrumentSession* session,
                           const TRecording* recording, const TPublication* publication,
                           const TServing* serving);
};
