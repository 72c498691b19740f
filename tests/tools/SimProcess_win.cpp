#include "tests/tools/SimProcess.h"

// One console program cannot interrupt another that Qt started without a console of its own, so
// the simulator is ended as the demo's launcher ends it. Its orderly stop on Ctrl+C is proven
// from the host, where wine hands SIGINT to its console handler (tests/tools/sim_tcp_test.py).
int TSimProcess::Stop() {
    process.kill();
    return process.waitForFinished(30000) ? 0 : -1;
}
