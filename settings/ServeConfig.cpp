/*
 * Reads both texts trimmed from the store on each call; an empty Writes becomes "local", while an
 * empty Listen is passed on empty.
 */
#include "settings/ServeConfig.h"

namespace {
const QString serveSection = QStringLiteral("Serve");
} // namespace

QString TServeConfig::ReadListen() {
    return store.ReadKey(serveSection, QStringLiteral("Listen"), QString()).trimmed();
}

QString TServeConfig::ReadWrites() {
    const QString writes =
        store.ReadKey(serveSection, QStringLiteral("Writes"), QString()).trimmed();
    return writes.isEmpty() ? QStringLiteral("local") : writes;
}
