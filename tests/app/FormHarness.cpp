#include "tests/app/FormHarness.h"

#include "platform/AppFonts.h"
#include "platform/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>
#include <stdexcept>

TFormHarness::TFormHarness() {
    if (home.Path().isEmpty()) {
        throw std::runtime_error("no temporary folder");
    }
    TAppFonts::Register();
    TFormatSettings::SetDecimalSeparator(QChar('.'));
    TMessageBox::SetSink(
        [this](TMessageBox::TKind kind, const QString& text, const QString& detail) {
            const TBox box{kind, text, detail};
            if (onBox) {
                onBox(box);
            }
            boxes.push_back(box);
        });
}

TFormHarness::~TFormHarness() {
    TMessageBox::SetSink({});
    TFormatSettings::Reset();
}

QString TFormHarness::SettingsPath() const {
    return home.Path() + QStringLiteral("/Documents/Orlamet/Varnel/Settings.txt");
}

void TFormHarness::WriteSettings(const QString& text) const {
    QDir().mkpath(QFileInfo(SettingsPath()).path());
    QFile file(SettingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write the settings file");
    }
    file.write(text.toUtf8());
}

QString TFormHarness::ReadSettings() const {
    QFile file(SettingsPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString TFormHarness::StoredValue(const QString& key) const {
    const QStringList lines = ReadSettings().split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString& line : lines) {
        if (line.startsWith(key + QChar('='))) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}
