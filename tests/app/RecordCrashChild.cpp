// Not a test by itself: RecordTest starts it, and it dies by SIGKILL in the middle of a record,
// with rows still on their way to the disk. It prints the record's path and how many rows the
// writer had reported by then.
#include "app/MainWindow.h"
#include "app/Recording.h"
#include "tests/app/FormHarness.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QApplication>
#include <QPushButton>
#include <QTextStream>
#include <csignal>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    auto* harness = new TFormHarness(); // never released: the crash leaves its home behind
    harness->WriteSettings(QStringLiteral("[Main]\nPort=COM5\n"));
    TInstrumentModel instrument;
    TVirtualComponentFactory factory;
    factory.SetResponder([&](const QByteArray& request) { return instrument.Answer(request); });
    TMainWindow form(factory);
    const QDateTime start(QDate(2026, 12, 17), QTime(10, 42, 5, 123));
    form.Recording().SetClock([&] { return start.addMSecs(factory.Clock().Now()); });
    form.connectButton->click();
    for (int i = 0; i < 1000 && !form.IsConnected(); ++i) {
        factory.Clock().Advance(1);
    }
    form.startRecordAction->trigger();
    TRecorder* recorder = form.Recording().Recorder();
    if (!form.IsConnected() || recorder == nullptr) {
        return 1;
    }
    for (int i = 0; i < 60; ++i) {
        instrument.values[0] = 200.0f + static_cast<float>(i);
        factory.Clock().Advance(1000);
        if (i == 29) {
            recorder->WaitUntilWritten();
            QCoreApplication::processEvents();
            QTextStream(stdout) << "record " << recorder->Path() << " rows "
                                << recorder->RowsWritten() << Qt::endl;
        }
    }
    // Rows are still being handed to the writer: no chance to finish anything.
    ::kill(::getpid(), SIGKILL);
    return 0;
}
