#include "tools/varnel-sim/LineServer.h"
#include "tools/varnel-sim/SimOptions.h"
#include "tools/varnel-sim/SimSystem.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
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

    if (!NSimSystem::servesSerialLines && options.network == TSimOptions::TNetwork::None) {
        QTextStream(stderr) << "varnel-sim: no serial line on Windows (--link, --device): serve "
                               "TCP with --tcp HOST:PORT or --rtu-over-tcp HOST:PORT"
                            << Qt::endl;
        return 2;
    }

    NSimSystem::Start();
    TLineServer server(options);
    return server.Run();
}
