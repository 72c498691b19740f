#include "platform/IniFile.h"
#include "platform/NamedFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A settings file as the panel keeps one, some 2 KB.
QByteArray SettingsText() {
    QByteArray text = "[Main]\nPort=/dev/ttyUSB0\nRate=9600\n[Parameters]\nModes=U,I,P,Q,K\n";
    for (int i = 0; text.size() < 2048; ++i) {
        text += "[Section" + QByteArray::number(i) + "]\nKey=Value " + QByteArray::number(i) + "\n";
    }
    return text;
}

// The settings store's read as it was (QFile, readAll) against the read through TNamedFile
// (stat, open without blocking, fstat, the flag cleared, a bounded read), in alternating rounds
// in one run, as the ratio of their times: every settings accessor is one such read.
void SettingsReadThroughNamedFileOverQFile(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Settings.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(SettingsText());
    file.close();
    constexpr int readsPerRound = 200;
    qint64 namedNs = 0;
    qint64 plainNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        for (int i = 0; i < readsPerRound; ++i) {
            QFile plain(path);
            plain.open(QIODevice::ReadOnly);
            QByteArray bytes = plain.readAll();
            benchmark::DoNotOptimize(bytes);
        }
        plainNs += timer.nsecsElapsed();
        timer.start();
        for (int i = 0; i < readsPerRound; ++i) {
            TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::settingsLimit);
            benchmark::DoNotOptimize(content);
        }
        namedNs += timer.nsecsElapsed();
    }
    state.counters["named_over_qfile"] =
        plainNs > 0 ? static_cast<double>(namedNs) / static_cast<double>(plainNs) : 0.0;
    state.counters["named_us_per_read"] = static_cast<double>(namedNs) / 1000.0 /
                                          static_cast<double>(state.iterations() * readsPerRound);
}

} // namespace

BENCHMARK(SettingsReadThroughNamedFileOverQFile);
