#include "platform/PortIdentity.h"

#include "platform/PortFailure.h"

#include <QFileInfo>

QString TPortIdentity::Key(const QString& port) {
    // A name without a folder is under /dev, as Qt takes it; a device that is not there is its
    // path.
    const QString path = TPortFailure::DevicePath(port);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
