// Renders the window offscreen to PNG files for people to look at: no test, no assertion.
#include "app/ChartForm.h"
#include "app/MainWindow.h"
#include "app/PortDialog.h"
#include "app/Recording.h"
#include "platform/AppFonts.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "platform/PortFailure.h"
#include "tests/app/FormHarness.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <cmath>
#include <functional>
#include <memory>

namespace {

const QString allModes =
    QStringLiteral("[Main]\nPort=COM3\nRate=9600\n[Parameters]\n"
                   "Modes=Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности\n");

// One window with its own settings, simulated instrument and virtual clock. Nothing happens
// between calls unless the clock is advanced or events are processed, so a scene decides exactly
// what state is captured. The responder captures this, so a scene has to stay where it was built.
class TScene {
public:
    explicit TScene(const QString& settings) {
        // The window's constructor is given only the factory, so the settings have to be written
        // before it is made.
        harness.WriteSettings(settings);
        TFormatSettings::SetDecimalSeparator(QChar(','));
        // Requests are answered from the instrument member at the moment they arrive, which lets a
        // scene assign new values between polls and see them in the next reading.
        factory.SetResponder(
            [this](const QByteArray& request) { return instrument.Answer(request); });
        form = std::make_unique<TMainWindow>(factory);
        form->show();
    }
    ~TScene() { form.reset(); }

    // Moves the clock one millisecond at a time so that it stops right where the condition turns
    // true; a condition already true moves no time. After 10000 steps, ten virtual seconds, it
    // returns without telling the caller that the condition was not met.
    void AdvanceUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            factory.Clock().Advance(1);
        }
    }
    void Connect() {
        form->connectButton->click();
        AdvanceUntil([this] { return form->IsConnected(); });
    }
    void Poll() { factory.Clock().Advance(1400); }
    // The chart window, over samples whose time starts one morning and runs on the virtual clock.
    TChartForm* OpenChart() {
        const QDateTime start(QDate(2026, 12, 17), QTime(10, 42, 5, 123));
        // The clock is replaced before the chart opens. The lambda outlives this call, so it holds
        // its own copy of start; with the virtual clock at 60000 it gives 10:43:05.123. The chart
        // returned can be null, which callers check before they draw it.
        form->Recording().SetClock([this, start] { return start.addMSecs(factory.Clock().Now()); });
        form->chartAction->trigger();
        return form->Recording().Chart();
    }

    TFormHarness harness;
    TInstrumentModel instrument;
    TVirtualComponentFactory factory;
    std::unique_ptr<TMainWindow> form;
};

bool Save(QWidget& widget, const QString& folder, const QString& name) {
    // Layout and repaint events still queued have to run before the grab, or the picture would
    // show the widget as it was before them.
    QApplication::processEvents();
    const QString path = folder + QChar('/') + name;
    const bool saved = widget.grab().save(path, "PNG");
    QTextStream(stdout) << (saved ? "wrote " : "FAILED ") << path << '\n';
    return saved;
}

// The same with the window's title drawn above it, as a window system would: offscreen there is
// no title bar, and the title is where the panel says that its line is out.
bool SaveWithTitle(QWidget& widget, const QString& folder, const QString& name) {
    QApplication::processEvents();
    const QPixmap body = widget.grab();
    const int barHeight = 26;
    QPixmap whole(body.width(), body.height() + barHeight);
    whole.fill(QColor(0x3c, 0x3f, 0x41));
    {
        // The block ends the painter before the pixmap is saved, so that all drawing is finished
        // by then. The body goes in 26 pixels down, which leaves the strip above it for the title.
        QPainter painter(&whole);
        painter.drawPixmap(0, barHeight, body);
        painter.setPen(Qt::white);
        QFont font = widget.font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, body.width(), barHeight), Qt::AlignCenter,
                         widget.windowTitle());
    }
    const QString path = folder + QChar('/') + name;
    const bool saved = whole.save(path, "PNG");
    QTextStream(stdout) << (saved ? "wrote " : "FAILED ") << path << '\n';
    return saved;
}

// The window disconnected and connected with all five panels; `suffix` tells the font apart.
bool SaveWindow(const QString& folder, const QString& suffix) {
    // The results are gathered with &= and not &&, so one picture that fails to save does not keep
    // the later ones from being drawn.
    bool ok = true;
    {
        TScene scene(QStringLiteral("[Main]\nPort=COM3\n"));
        ok &= Save(*scene.form, folder, QStringLiteral("disconnected%1.png").arg(suffix));
    }
    {
        TScene scene(allModes);
        // Volts, amps, active power, apparent power and power factor, in that order. They agree
        // with each other: 229.87 V times 4.326 A is about 994.6, and that times 0.9837 is about
        // 978.4.
        scene.instrument.values = {229.87f, 4.326f, 978.4f, 994.6f, 0.9837f};
        scene.Connect();
        scene.Poll();
        // The first reading can be shown before the instrument's ranges are known; the second one
        // settles the panels under them.
        scene.Poll();
        ok &= Save(*scene.form, folder, QStringLiteral("connected%1.png").arg(suffix));
    }
    return ok;
}

// Every panel at the top of the widest ranges: 600 V, 10 A, 6000 W, and a power factor of -1.
bool SaveFullScale(const QString& folder, const QString& name) {
    TScene scene(allModes);
    scene.instrument.values = {600.0f, 10.0f, 6000.0f, 6000.0f, -1.0f};
    scene.Connect();
    scene.Poll();
    // The clicks come after a reading and are each followed by a poll, so that the range written
    // has time to reach the instrument and come back before the next step.
    scene.form->voltageRangeButtons[6]->click();
    scene.Poll();
    scene.form->currentRangeButtons[3]->click();
    scene.Poll();
    scene.Poll();
    return Save(*scene.form, folder, name);
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    bool ok = true;
    ok &= SaveWindow(folder, QString());
    {
        // A failed "Подкл." as a user outside the group dialout meets it.
        TScene scene(QStringLiteral("[Main]\nPort=/dev/ttyUSB0\n"));
        const QString reason = TPortFailure::Error(TPortFailure::TReason::AccessRefused,
                                                   QStringLiteral("/dev/ttyUSB0"))
                                   .Detail();
        // The box is built directly, without a connection attempt, and shown with show(), which
        // returns at once; a modal exec() would wait here for somebody to press a button.
        auto box = TMessageBox::CreateBox(TMessageBox::TKind::Error,
                                          TMessageBox::ErrorText(QStringLiteral("Нет соединения")),
                                          scene.form.get(), reason);
        box->show();
        ok &= Save(*box, folder, QStringLiteral("error-box.png"));
    }
    {
        TScene scene(QStringLiteral("[Main]\nPort=COM3\n[Parameters]\nModes=Напряжение,Ток\n"));
        scene.instrument.values = {118.4f, 1.72f, 180.1f, 203.6f, 0.885f};
        scene.Connect();
        scene.Poll();
        scene.form->voltageRangeButtons[3]->click();
        scene.form->currentRangeButtons[2]->click();
        scene.Poll();
        ok &= Save(*scene.form, folder, QStringLiteral("ranges-varnel2.png"));
        scene.form->variant1Action->trigger();
        // Current and both powers drop to a tenth while voltage and power factor stay, so the set
        // remains consistent: 118.4 V times 0.172 A is about 20.36. The poll lets the window see
        // the smaller current before the range is clicked.
        scene.instrument.values = {118.4f, 0.172f, 18.01f, 20.36f, 0.885f};
        scene.Poll();
        scene.form->currentRangeButtons[1]->click();
        scene.Poll();
        ok &= Save(*scene.form, folder, QStringLiteral("ranges-varnel1.png"));
    }
    ok &= SaveFullScale(folder, QStringLiteral("full-scale.png"));
    {
        const QString byId =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        TScene scene(QStringLiteral("[Main]\nPort=") + byId +
                     QStringLiteral("\nRate=9600\n[Reconnect]\nAuto=1\n"));
        const QString ftdi = QStringLiteral("FTDI FT232R USB UART, № A50285BI");
        // The two lists run in parallel, a port name and its description at the same index; the
        // first port has an empty description. They are set before the dialog is opened.
        scene.factory.Port(0).SetPortList(
            {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"), byId},
            {QString(), ftdi, QStringLiteral("→ /dev/ttyUSB0, ") + ftdi});
        scene.form->portAction->trigger();
        // The action hands back no pointer, so the dialog is looked up among the window's
        // children. Finding none marks the run as failed, and the remaining pictures are still
        // made.
        const auto dialogs = scene.form->findChildren<TPortDialog*>();
        if (dialogs.isEmpty()) {
            ok = false;
        } else {
            TPortDialog& dialog = *dialogs.back();
            ok &= Save(dialog, folder, QStringLiteral("port-dialog.png"));
            dialog.portBox->showPopup();
            // The open list is a top-level window of its own and would not appear in a grab of the
            // dialog, so its window is reached through the view.
            ok &= Save(*dialog.portBox->view()->window(), folder, QStringLiteral("port-list.png"));
            dialog.portBox->hidePopup();
        }
    }
    {
        // Twenty minutes of a load that rises, settles and switches off, drawn live.
        TScene scene(allModes);
        TChartForm* chart = scene.OpenChart();
        scene.Connect();
        scene.form->startRecordAction->trigger();
        // Each pass sets the values for one virtual second and then lets it elapse. At second 120,
        // t is 2 and the load 0.5; from minute 4 to 15 it is 1, giving about 226.5 V, 4.2 A and a
        // factor of 0.97; after that 0.05 leaves about 0.21 A.
        for (int second = 0; second < 20 * 60; ++second) {
            const double t = second / 60.0;
            const double load = t < 4 ? t / 4 : (t < 15 ? 1.0 : 0.05);
            const double ripple = 0.03 * std::sin(second / 7.0);
            const float volts =
                static_cast<float>(229.5 - 3 * load + 0.4 * std::sin(second / 23.0));
            const float amps = static_cast<float>(4.2 * load * (1 + ripple));
            const float factor = static_cast<float>(0.82 + 0.15 * load);
            scene.instrument.values = {volts, amps, volts * amps * factor, volts * amps, factor};
            scene.factory.Clock().Advance(1000);
        }
        if (chart == nullptr) {
            ok = false;
        } else {
            ok &= Save(*chart, folder, QStringLiteral("chart-10min.png"));
            // Only the span changes here; the same samples are drawn again.
            chart->SetSpan(60);
            ok &= Save(*chart, folder, QStringLiteral("chart-60min.png"));
        }
        scene.form->stopRecordAction->trigger();
    }

    {
        // A record riding out an unplugged adapter: no box, "Стоп", empty values, since when.
        TScene scene(allModes + QStringLiteral("[Reconnect]\nAuto=1\n"));
        scene.instrument.values = {229.87f, 4.326f, 978.4f, 994.6f, 0.9837f};
        scene.Connect();
        scene.form->startRecordAction->trigger();
        for (int i = 0; i < 5; ++i) {
            scene.Poll();
        }
        scene.factory.Port(0).Vanish();
        scene.AdvanceUntil(
            [&] { return scene.form->windowTitle().contains(QStringLiteral("нет")); });
        scene.factory.Clock().Advance(2500);
        // The writer has to finish first and its report be delivered by processEvents afterwards,
        // or the title could lag behind the record.
        if (TRecorder* recorder = scene.form->Recording().Recorder()) {
            recorder->WaitUntilWritten();
        }
        QApplication::processEvents();
        ok &= SaveWithTitle(*scene.form, folder, QStringLiteral("out-of-line.png"));
        scene.form->stopRecordAction->trigger();
    }
    {
        // Six minutes with the adapter away for the fourth: the chart breaks its lines there.
        TScene scene(allModes + QStringLiteral("[Reconnect]\nAuto=1\n"));
        TChartForm* chart = scene.OpenChart();
        scene.Connect();
        TScriptedPort& port = scene.factory.Port(0);
        // The port is away from second 180 up to 240, a sixth of the run. The loop never clicks
        // connect again: the Auto setting is what brings the line back.
        for (int second = 0; second < 6 * 60; ++second) {
            if (second == 3 * 60) {
                port.Vanish();
            }
            if (second == 4 * 60) {
                port.Reappear();
            }
            const double ripple = 0.05 * std::sin(second / 9.0);
            const float volts = static_cast<float>(229.5 + 0.4 * std::sin(second / 23.0));
            const float amps = static_cast<float>(3.1 * (1 + ripple));
            scene.instrument.values = {volts, amps, volts * amps * 0.93f, volts * amps, 0.93f};
            scene.factory.Clock().Advance(1000);
        }
        if (chart == nullptr) {
            ok = false;
        } else {
            ok &= Save(*chart, folder, QStringLiteral("chart-gap.png"));
        }
    }

    // A machine without fonts-wine: the fallback face keeps every reading whole.
    TAppFonts::SetTahomaHidden(true);
    // The hidden font is a static switch that affects the whole process, so these pictures come
    // last and it is switched back afterwards. The suffix keeps connected.png from being
    // overwritten.
    ok &= SaveWindow(folder, QStringLiteral("-without-tahoma"));
    ok &= SaveFullScale(folder, QStringLiteral("full-scale-without-tahoma.png"));
    TAppFonts::SetTahomaHidden(false);
    return ok ? 0 : 1;
}
