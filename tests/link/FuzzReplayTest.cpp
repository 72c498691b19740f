#include "tests/link/FuzzLink.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Every kept input of the fuzzer, replayed in the ordinary builds.
TEST(LinkFuzzReplay, KeptInputs) {
    const QDir corpus(QStringLiteral(VARNEL_LINK_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        FuzzLink(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()));
    }
}

// A fixed spread of random scripts, so a build without libFuzzer still walks the paths.
TEST(LinkFuzzReplay, SeededRandomScripts) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 1000; ++round) {
        std::vector<std::uint8_t> bytes(random() % 400);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        FuzzLink(bytes.data(), bytes.size());
    }
}

} // namespace
