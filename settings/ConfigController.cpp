#include "settings/ConfigController.h"

#include "platform/Documents.h"
#include "platform/NamedFile.h"
#include "platform/PortAddress.h"
#include "settings/ValueSyntax.h"

#include <QDir>
#include <exception>
#include <optional>

namespace {

const QString launchSection = QStringLiteral("Launch");

} // namespace

TConfigController::TConfigController(const QString& companyFolder, const QString& programName,
                                     const QString& settingsFile) {
    const TDocuments::TFolder documents = TDocuments::Find();
    documentsWhy = documents.why;
    // Without the Documents folder the store has no folder and no file: it reads the defaults and
    // writes nothing, anywhere.
    if (!documents.path.isEmpty()) {
        programFolder = documents.path + companyFolder + programName;
        // The whole chain: on a fresh Linux account even the Documents folder may be missing.
        // A refused creation shows later as a refused write.
        QDir().mkpath(programFolder);
        settingsPath = programFolder + settingsFile;
    }
    ini = std::make_unique<TIniFile>(settingsPath);
}

TConfigController::~TConfigController() = default;

QString TConfigController::ProblemText() const {
    if (!documentsWhy.isEmpty()) {
        return QStringLiteral("Папка «Документы» не найдена: %1. Действуют настройки по умолчанию, "
                              "изменения не сохраняются, записи не ведутся.")
            .arg(documentsWhy);
    }
    const QString folder = TNamedFile::WhyNotFolder(TNamedFile::FolderKind(programFolder));
    if (!folder.isEmpty()) {
        return QStringLiteral("Папка настроек %1 недоступна: %2. Действуют настройки по "
                              "умолчанию, изменения не сохраняются.")
            .arg(QDir::toNativeSeparators(programFolder), folder);
    }
    const QString file = ini->Problem();
    if (!file.isEmpty()) {
        return QStringLiteral("Файл настроек %1 не прочитан: %2. Действуют настройки по "
                              "умолчанию, изменения не сохраняются.")
            .arg(QDir::toNativeSeparators(settingsPath), file);
    }
    return QString();
}

QString TConfigController::PathInFolder(const QString& name) const {
    return programFolder.isEmpty() ? QString() : programFolder + name;
}

QString TConfigController::ReadKey(const QString& section, const QString& key,
                                   const QString& defaultValue) {
    try {
        return ini->ReadString(section, key, defaultValue);
    } catch (const std::exception&) {
        return QString();
    }
}

void TConfigController::WriteKey(const QString& section, const QString& key, const QString& value) {
    try {
        ini->WriteString(section, key, value);
    } catch (const std::exception&) {
        // Dropped on purpose: a choice that cannot be kept (a read-only home) must not stop
        // the panel; the file keeps what it had.
    }
}

QString TConfigController::ReadPort(const QString& portDedication) {
    // Whole: a name cut at the line's limit would be another port, or an address without its
    // port number; whole, it is refused as too long.
    try {
        return TPortAddress::AsTyped(
            ini->ReadWholeString(portDedication, QStringLiteral("Port"), QString()));
    } catch (const std::exception&) {
        return QString();
    }
}

QString TConfigController::ReadRate(const QString& portDedication) {
    return ReadKey(portDedication, QStringLiteral("Rate"), QStringLiteral("9600"));
}

void TConfigController::WritePort(const QString& portDedication, const QString& port) {
    WriteKey(portDedication, QStringLiteral("Port"), port);
}

void TConfigController::WriteRate(const QString& portDedication, const QString& rate) {
    WriteKey(portDedication, QStringLiteral("Rate"), rate);
}

QStringList TConfigController::ReadArray(const QString& sectionTag, const QString& paramTag,
                                         int length, const QString& defaultValue) {
    QStringList result =
        TValueSyntax::ListItems(ini->ReadString(sectionTag, paramTag, defaultValue));
    while (length > 0 && result.size() < length) {
        result.append(defaultValue);
    }
    return result;
}

void TConfigController::WriteArray(const QString& sectionTag, const QString& paramTag,
                                   const QStringList& value) {
    ini->WriteString(sectionTag, paramTag, TValueSyntax::ListValue(value));
}

// A failed read gives the empty string, which parses as nothing and so yields the default too.
int TConfigController::ReadMainWindowCoordX() {
    return TValueSyntax::ParseInteger(
               ReadKey(launchSection, QStringLiteral("MainWindowCoordX"), QString()))
        .value_or(100);
}

void TConfigController::WriteMainWindowCoordX(int value) {
    WriteKey(launchSection, QStringLiteral("MainWindowCoordX"), QString::number(value));
}

int TConfigController::ReadMainWindowCoordY() {
    return TValueSyntax::ParseInteger(
               ReadKey(launchSection, QStringLiteral("MainWindowCoordY"), QString()))
        .value_or(100);
}

void TConfigController::WriteMainWindowCoordY(int value) {
    WriteKey(launchSection, QStringLiteral("MainWindowCoordY"), QString::number(value));
}

bool TConfigController::ReadUpdateFlag() {
    return TValueSyntax::ParseInteger(
               ReadKey(launchSection, QStringLiteral("UpdateTag"), QString()))
               .value_or(1) != 0;
}

void TConfigController::WriteUpdateFlag(bool value) {
    WriteKey(launchSection, QStringLiteral("UpdateTag"),
             value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TConfigController::ReadTag(const QString& group, const QString& tag) {
    return TValueSyntax::ParseFloat(ReadKey(group, tag, QString())).value_or(1.0);
}

void TConfigController::WriteTag(const QString& group, const QString& tag, double value) {
    WriteKey(group, tag, TValueSyntax::FloatToText(value));
}
