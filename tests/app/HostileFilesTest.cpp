#include "app/ChartForm.h"
#include "app/MainWindow.h"
#include "app/RecordChartForm.h"
#include "app/Recording.h"
#include "tests/app/FormTestBase.h"
#include "tests/support/NonRegularFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <string>

namespace {

// The clause each kind is told with in the box.
const char* Said(TNonRegularFile kind) {
    return NonRegularFileClause(kind, "больше 1 МБ");
}

class HostileFilesTest : public FormTestBase,
                         public testing::WithParamInterface<TNonRegularFile> {};

// The panel on a Settings.txt that is a FIFO (the first read waited for ever), a link to
// /dev/zero (read until memory ran out), a folder or a huge file: the window opens with the
// defaults, one error box says what the file is, and closing the window, which keeps its place
// in the settings, writes nothing there.
TEST_P(HostileFilesTest, ASettingsFileThatIsNoFileIsOneBoxAndIsNeverWritten) {
    const QString path = harness.SettingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    if (!MakeNonRegularFile(GetParam(), path)) {
        GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
    }
    const QString before = Fingerprint(path);
    const QString target = Fingerprint(path + QStringLiteral(".target"));
    MakeForm(QString());
    Clock().Advance(1);
    ASSERT_EQ(harness.boxes.size(), 1u);
    const TFormHarness::TBox& box = harness.boxes[0];
    EXPECT_EQ(box.kind, TMessageBox::TKind::Error);
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(path))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromUtf8(Said(GetParam())))) << box.text.toStdString();
    form->show();
    form->move(300, 200);
    form->close();
    form.reset();
    Clock().Advance(1000);
    EXPECT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(Fingerprint(path), before);
    EXPECT_EQ(Fingerprint(path + QStringLiteral(".target")), target);
}

// "Открыть запись…" on anything but a regular file: one box naming it and what it is, no
// record window, and the panel polls on.
TEST_P(HostileFilesTest, ARecordToOpenThatIsNoFileIsOneBoxAndNoWindow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("record.csv"));
    if (!MakeNonRegularFile(GetParam(), path)) {
        GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
    }
    MakeForm();
    Connect();
    bool opened = false;
    form->Recording().OnRecordOpened = [&](TRecordChartForm*) { opened = true; };
    const qsizetype writes = Writes().size();
    form->Recording().OpenRecord(path);
    // The reading runs on a thread of its own, in real time.
    QElapsedTimer waited;
    waited.start();
    while (!opened && waited.elapsed() < 60000) {
        Poll();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(opened);
    ASSERT_EQ(harness.boxes.size(), 1u);
    const QString& text = harness.boxes[0].text;
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
    // A huge file is a regular one: read, and refused at its first line.
    const QString said = GetParam() == TNonRegularFile::Huge ? QStringLiteral("не запись панели")
                                                             : QString::fromUtf8(Said(GetParam()));
    EXPECT_TRUE(text.contains(said)) << text.toStdString();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<TRecordChartForm*>(widget), nullptr);
    }
    EXPECT_TRUE(form->IsConnected());
    Poll();
    EXPECT_GT(Writes().size(), writes);
}

// "Сохранить изображение…" onto a FIFO (the write waited for a reader with the window held), a
// device or a folder: one box naming it and what it is, nothing written, the panel polls on. A
// huge file is a regular one the dialog asked to replace, and is replaced.
TEST_P(HostileFilesTest, AnImageSavedOntoNoFileIsOneBoxAndNothingWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("chart.png"));
    if (!MakeNonRegularFile(GetParam(), path)) {
        GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
    }
    MakeForm();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    Connect();
    Poll();
    const QString before = Fingerprint(path);
    const bool saved = chart->SaveImage(path);
    if (GetParam() == TNonRegularFile::Huge) {
        EXPECT_TRUE(saved);
        EXPECT_TRUE(harness.boxes.empty());
        return;
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(harness.boxes.size(), 1u);
    const QString& text = harness.boxes[0].text;
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(Said(GetParam())))) << text.toStdString();
    EXPECT_EQ(Fingerprint(path), before);
    const qsizetype writes = Writes().size();
    Poll();
    EXPECT_GT(Writes().size(), writes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFilesTest, testing::ValuesIn(allNonRegularFiles),
                         [](const testing::TestParamInfo<TNonRegularFile>& info) {
                             return std::string(NonRegularFileName(info.param));
                         });

} // namespace
