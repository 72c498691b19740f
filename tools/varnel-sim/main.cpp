#include "platform/RunningProgram.h"
#include "platform/SlaveLine.h"
#include "platform/StopRequest.h"
#include "tools/varnel-sim/LineServer.h"
#include "tools/varnel-sim/SimOptions.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    // Seen by the setup program, which replaces no file of a running program.
    const TRunningProgram running("varnel-sim");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TSimOptions options;
    QString message;
    bool helpShown = false;
    if (!options.Parse(QCoreApplication::arguments(), message, helpShown)) {
        QTextStream(stderr) << "varnel-sim: " << message << Qt::endl;
        return 2;
    }
    if (helpShown) {
        QTextStream(stdout) << message;
        return 0;
    }

    if (!TSlaveLine::supported && options.network == TSimOptions::TNetwork::None) {
        QTextStream(stderr) << "varnel-sim: no serial line on Windows (--link, --device): serve "
                               "TCP with --tcp HOST:PORT or --rtu-over-tcp HOST:PORT"
                            << Qt::endl;
        return 2;
    }

    // SIGINT, SIGTERM and SIGHUP stop it, SIGUSR1 switches the faults; on Windows Ctrl+C and the
    // console closed stop it, Ctrl+Break switches. Made before the server, so that it is gone
    // after it: a closing console waits for that.
    const TStopRequest stop({.hangUpStops = true, .countsSwitches = true});
    if (!stop.Installed()) {
        QTextStream(stderr) << "varnel-sim: cannot take the stop signals" << Qt::endl;
        return 1;
    }
    TLineServer server(options, stop);
    return server.Run();
}
