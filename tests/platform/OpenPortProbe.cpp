// Opens one port as whoever runs it and prints what the user would read: "opened", or the
// message and its reason on two lines. The port tests run it as a user the port refuses.
#include "platform/ComPort.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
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
    return 0;
}
