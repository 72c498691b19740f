#include "settings/GlobalConfig.h"

#include <exception>

namespace {

const QString parametersSection = QStringLiteral("Parameters");
const QString launchSection = QStringLiteral("Launch");

// Every accessor here drops its own failures: a reader then gives the empty string, a writer
// leaves the file as it was.
QString ReadKey(TConfigController* store, const QString& section, const QString& key,
                const QString& defaultValue) {
    try {
        return store->Ini().ReadString(section, key, defaultValue);
    } catch (const std::exception&) {
        return QString();
    }
}

void WriteKey(TConfigController* store, const QString& section, const QString& key,
              const QString& value) {
    try {
        store->Ini().WriteString(section, key, value);
    } catch (const std::exception&) {
    }
}

} // namespace

QString TGlobalConfig::ReadI1() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("I1"), QStringLiteral("1"));
}

void TGlobalConfig::WriteI1(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("I1"), value);
}

QString TGlobalConfig::ReadI5() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("I5"), QStringLiteral("5"));
}

void TGlobalConfig::WriteI5(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("I5"), value);
}

QString TGlobalConfig::ReadI0_5() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("I0,5"), QStringLiteral("0,5"));
}

void TGlobalConfig::WriteI0_5(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("I0,5"), value);
}

QString TGlobalConfig::ReadI2_5() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("I2.5"), QStringLiteral("2,5"));
}

void TGlobalConfig::WriteI2_5(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("I2.5"), value);
}

QString TGlobalConfig::ReadU100_3() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U100_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU100_3(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U100_3"), value);
}

QString TGlobalConfig::ReadU100_4() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U100_4"),
                   QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU100_4(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U100_4"), value);
}

QString TGlobalConfig::ReadU380_3() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U380_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU380_3(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U380_3"), value);
}

QString TGlobalConfig::ReadU380_4() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U380_4"),
                   QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU380_4(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U380_4"), value);
}

QString TGlobalConfig::ReadU400_3() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U400_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU400_3(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U400_3"), value);
}

QString TGlobalConfig::ReadU400_4() {
    return ReadKey(portConfig, parametersSection, QStringLiteral("U400_4"),
                   QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU400_4(const QString& value) {
    WriteKey(portConfig, parametersSection, QStringLiteral("U400_4"), value);
}

QString TGlobalConfig::ReadError() {
    return ReadKey(portConfig, launchSection, QStringLiteral("Error"), QStringLiteral("5"));
}

void TGlobalConfig::WriteError(const QString& error) {
    WriteKey(portConfig, launchSection, QStringLiteral("Error"), error);
}

QString TGlobalConfig::ReadAruError() {
    return ReadKey(portConfig, launchSection, QStringLiteral("AruError"), QStringLiteral("1"));
}

void TGlobalConfig::WriteAruError(const QString& error) {
    WriteKey(portConfig, launchSection, QStringLiteral("AruError"), error);
}

bool TGlobalConfig::ReadOptionIb() {
    const QString text = ReadKey(portConfig, launchSection, QStringLiteral("OptionIb"), QString());
    // Read as an integer whose default is 0; the key is never parsed beyond "is it not zero".
    return TConfigController::ParseInteger(text).value_or(0) != 0;
}

void TGlobalConfig::WriteOptionIb(bool state) {
    WriteKey(portConfig, launchSection, QStringLiteral("OptionIb"),
             state ? QStringLiteral("1") : QStringLiteral("0"));
}
