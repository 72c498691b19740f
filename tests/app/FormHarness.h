#pragma once

#include "tests/settings/TempHome.h"

#include "platform/MessageBox.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <vector>

#include "tests/support/QtPrinters.h"

// What every window test needs around it: a temporary home folder in place of the user's (the
// settings file lives under its Documents), the Tahoma registration of the program, a full stop
// as decimal separator, and the message boxes caught instead of shown.
class TFormHarness {
public:
    struct TBox {
        TMessageBox::TKind kind;
        QString text;
        // The second text of the box, under the first; empty when there is none.
        QString detail;
        bool operator==(const TBox&) const = default;
    };

    TFormHarness();
    TFormHarness(const TFormHarness&) = delete;
    TFormHarness& operator=(const TFormHarness&) = delete;
    ~TFormHarness();

    QString HomePath() const { return home.Path(); }
    QString SettingsPath() const;
    // Writes the whole settings file, creating its folders.
    void WriteSettings(const QString& text) const;
    QString ReadSettings() const;
    // The value of the first line "key=value" in the file; a null string when there is none.
    QString StoredValue(const QString& key) const;

    std::vector<TBox> boxes;
    // Runs as each box opens, before it is recorded: the test sees the state the user sees.
    std::function<void(const TBox&)> onBox;

    friend void PrintTo(const TBox& box, std::ostream* os) {
        *os << (box.kind == TMessageBox::TKind::Error ? "error box " : "message box ");
        PrintTo(box.text, os);
        if (!box.detail.isEmpty()) {
            *os << " with ";
            PrintTo(box.detail, os);
        }
    }

    static TBox Message(const QString& text) { return {TMessageBox::TKind::Message, text, {}}; }
    static TBox Error(const QString& text, const QString& detail = QString()) {
        return {TMessageBox::TKind::Error, text, detail};
    }

private:
    // Where the Documents folder is, on either system.
    TTempHome home;
};
