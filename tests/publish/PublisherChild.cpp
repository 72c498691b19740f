// A process that publishes, for the tests of what the broker says when it ends: publishes a
// reading every 100 ms to the broker at 127.0.0.1:<port> under <topic>, writes "reachable" once
// the broker took it, and on the line "stop" stops the publisher and exits when that is done.
//   mqtt_publisher_child <port> <topic>
#include "platform/QtComponentFactory.h"
#include "publish/MqttPublisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mqtt_publisher_child <port> <topic>\n");
        return 2;
    }
    TMqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = QByteArray(argv[1]).toInt();
    settings.topic = QString::fromUtf8(argv[2]);
    settings.discovery = false;
    TQtComponentFactory factory;
    TMqttPublisher publisher(settings, factory);
    bool said = false;
    publisher.OnStatusChanged = [&] {
        if (publisher.IsReachable() && !said) {
            said = true;
            std::printf("reachable\n");
            std::fflush(stdout);
        }
    };
    publisher.OnStopped = [] { QCoreApplication::exit(0); };
    publisher.SetOnline(true);
    publisher.Start();

    int count = 0;
    QTimer readings;
    QObject::connect(&readings, &QTimer::timeout, &app, [&] {
        TSample sample;
        sample.time = QDateTime::currentMSecsSinceEpoch();
        sample.values[0] = static_cast<float>(count++);
        publisher.Publish(sample);
    });
    readings.start(100);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0 || QByteArray(buffer, static_cast<int>(length)).contains("stop")) {
            input.setEnabled(false);
            readings.stop();
            publisher.Stop();
        }
    });
    return QCoreApplication::exec();
}
