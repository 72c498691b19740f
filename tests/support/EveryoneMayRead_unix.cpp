/*
 * Widens a file's mode by read bits for group and others, so 0600 becomes 0644; a failed stat or
 * chmod gives false.
 */
#include "tests/support/EveryoneMayRead.h"

#include <QFile>
#include <sys/stat.h>

const char* const mendCommand = "chmod 600";

bool GrantEveryoneRead(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    return ::stat(name.constData(), &status) == 0 &&
           ::chmod(name.constData(), (status.st_mode & 07777) | S_IRGRP | S_IROTH) == 0;
}
