/*
 * Turns the command line into options, routes signals into static members of TLineServer, then
 * lets its Run decide the exit status.
 */
#include "tools/varnel-sim/LineServer.h"
#include "tools/varnel-sim/SimOptions.h"

#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

namespace {

void RequestStop(int) {
    TLineServer::stopRequested = 1;
}
void SwitchFaults(int) {
    // Signals of one kind do not queue, so SIGUSR1 sent twice in quick succession may count once.
    TLineServer::faultSwitches = TLineServer::faultSwitches + 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TSimOptions options;
    QString message;
    bool helpShown = false;
    // `message` holds the error text on failure, or the help text when `helpShown` is set.
    if (!options.Parse(QCoreApplication::arguments(), message, helpShown)) {
        QTextStream(stderr) << "varnel-sim: " << message << Qt::endl;
        return 2;
    }
    if (helpShown) {
        QTextStream(stdout) << message;
        return 0;
    }

    // Zeroed flags leave out SA_RESTART, so a blocking wait ends with EINTR when a signal arrives.
    struct sigaction stop = {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // A closed terminal: the link must not outlive the simulator there either.
    sigaction(SIGHUP, &stop, nullptr);
    struct sigaction faults = {};
    faults.sa_handler = SwitchFaults;
    sigemptyset(&faults.sa_mask);
    sigaction(SIGUSR1, &faults, nullptr);
    // A panel that goes away mid-answer must not end the simulator.
    signal(SIGPIPE, SIG_IGN);

    // Built after the handlers are installed, so an early SIGTERM sets the flag instead of killing
    // the process.
    TLineServer server(options);
    return server.Run();
}
