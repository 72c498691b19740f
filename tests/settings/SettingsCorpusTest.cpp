#include "tests/settings/SettingsFuzz.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void ThrowFailure(const char* property) {
    throw std::runtime_error(property);
}

// Every kept fuzz input goes through the fuzzer's own entry point.
TEST(SettingsCorpusTest, KeptInputsKeepEveryProperty) {
    settingsFuzzFailure = ThrowFailure;
    const QFileInfoList files =
        QDir(QStringLiteral(VARNEL_SETTINGS_CORPUS)).entryInfoList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no corpus at " << VARNEL_SETTINGS_CORPUS;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   static_cast<size_t>(bytes.size()));
        } catch (const std::runtime_error& failure) {
            ADD_FAILURE() << info.fileName().toStdString() << ": " << failure.what();
        }
    }
}

} // namespace
