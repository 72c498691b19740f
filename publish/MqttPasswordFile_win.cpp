#include "publish/MqttPasswordFile.h"

// Windows has no mode 600: its form is a file whose access list lets only its owner (and the
// system and the administrators) read it. Until that list is read here, no file can be shown to
// be the owner's alone, and every one is refused as open to others: a password is never taken
// from a file that may already have given it away.
TMqttPasswordFile::TResult TMqttPasswordFile::Read(const QString& /*path*/) {
    return {TProblem::Exposed, {}};
}

bool TMqttPasswordFile::Write(const QString& /*path*/, const QByteArray& /*password*/) {
    return false;
}
