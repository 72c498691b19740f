// Opens one port as whoever runs it and prints what the user would read: "opened", or the
// message and its reason on two lines. The port tests run it as a user the port refuses; with
// "--hold" it keeps the port open until its standard input ends, as another program would.
#include "platform/ComPort.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool hold = argc == 3 && QByteArray(argv[2]) == "--hold";
    if (argc != 2 && !hold) {
        return 2;
    }
    QTextStream out(stdout);
    TComPort port;
    port.SetPort(QString::fromLocal8Bit(argv[1]));
    try {
        port.Open();
    } catch (const TException& error) {
        out << error.Message() << '\n' << error.Detail() << '\n';
        return 1;
    }
    out << "opened\n";
    out.flush();
    if (hold) {
        QTextStream in(stdin);
        while (!in.atEnd()) {
            in.readLine();
        }
    }
    return 0;
}
