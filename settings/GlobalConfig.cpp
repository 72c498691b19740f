#include "settings/GlobalConfig.h"
#include "settings/ValueSyntax.h"

namespace {

const QString parametersSection = QStringLiteral("Parameters");
const QString launchSection = QStringLiteral("Launch");

} // namespace

QString TGlobalConfig::ReadI1() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("I1"), QStringLiteral("1"));
}

void TGlobalConfig::WriteI1(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("I1"), value);
}

QString TGlobalConfig::ReadI5() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("I5"), QStringLiteral("5"));
}

void TGlobalConfig::WriteI5(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("I5"), value);
}

QString TGlobalConfig::ReadI0_5() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("I0,5"), QStringLiteral("0,5"));
}

void TGlobalConfig::WriteI0_5(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("I0,5"), value);
}

QString TGlobalConfig::ReadI2_5() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("I2.5"), QStringLiteral("2,5"));
}

void TGlobalConfig::WriteI2_5(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("I2.5"), value);
}

QString TGlobalConfig::ReadU100_3() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U100_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU100_3(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U100_3"), value);
}

QString TGlobalConfig::ReadU100_4() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U100_4"),
                               QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU100_4(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U100_4"), value);
}

QString TGlobalConfig::ReadU380_3() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U380_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU380_3(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U380_3"), value);
}

QString TGlobalConfig::ReadU380_4() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U380_4"),
                               QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU380_4(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U380_4"), value);
}

QString TGlobalConfig::ReadU400_3() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U400_3"), QStringLiteral("100"));
}

void TGlobalConfig::WriteU400_3(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U400_3"), value);
}

QString TGlobalConfig::ReadU400_4() {
    return portConfig->ReadKey(parametersSection, QStringLiteral("U400_4"),
                               QStringLiteral("57,74"));
}

void TGlobalConfig::WriteU400_4(const QString& value) {
    portConfig->WriteKey(parametersSection, QStringLiteral("U400_4"), value);
}

QString TGlobalConfig::ReadError() {
    return portConfig->ReadKey(launchSection, QStringLiteral("Error"), QStringLiteral("5"));
}

void TGlobalConfig::WriteError(const QString& error) {
    portConfig->WriteKey(launchSection, QStringLiteral("Error"), error);
}

QString TGlobalConfig::ReadAruError() {
    return portConfig->ReadKey(launchSection, QStringLiteral("AruError"), QStringLiteral("1"));
}

void TGlobalConfig::WriteAruError(const QString& error) {
    portConfig->WriteKey(launchSection, QStringLiteral("AruError"), error);
}

bool TGlobalConfig::ReadOptionIb() {
    const QString text = portConfig->ReadKey(launchSection, QStringLiteral("OptionIb"), QString());
    // Read as an integer whose default is 0; the key is never parsed beyond "is it not zero".
    return TValueSyntax::ParseInteger(text).value_or(0) != 0;
}

void TGlobalConfig::WriteOptionIb(bool state) {
    portConfig->WriteKey(launchSection, QStringLiteral("OptionIb"),
                         state ? QStringLiteral("1") : QStringLiteral("0"));
}
