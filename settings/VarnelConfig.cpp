#include "settings/VarnelConfig.h"

QStringList TVarnelConfig::ReadModeList() {
    return ReadArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), 0, QString());
}

void TVarnelConfig::WriteModeList(const QStringList& list) {
    WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), list);
}
