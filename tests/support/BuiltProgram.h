#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts a program of this build from a test. A cross build's tests run under an emulator (qemu
// for arm64), and the programs they start cannot run on the host by themselves either: CTest
// names the emulator's command in VARNEL_EMULATOR, words parted by spaces, and it goes in front.
// A native build leaves it empty.
inline void StartBuilt(QProcess& process, const QString& program, const QStringList& arguments) {
    QStringList command = qEnvironmentVariable("VARNEL_EMULATOR").split(u' ', Qt::SkipEmptyParts);
    command << program << arguments;
    process.start(command.first(), command.mid(1));
}
