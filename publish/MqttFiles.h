#pragma once

#include <QString>

struct ssl_ctx_st;

// The broker's files as the user names them in [MQTT]: the CA file read within its bound and
// never waited on (a FIFO, /dev/zero), its certificates handed to OpenSSL from memory, and what
// a refused file is, for the refusal's message.
class TMqttFiles {
public:
    // Whether the CA file is a regular file within its bound: what the publisher starts on.
    static bool IsCertificateFile(const QString& path);
    // Adds every certificate of the CA file to the context's store; false when it is no regular
    // file, too large, or holds none. OpenSSL's own loading would open any path and read it to
    // its end.
    static bool LoadCertificates(ssl_ctx_st* tls, const QString& path);

    // The end of a refusal's sentence: ": это папка, а не файл." with what the file is, or "."
    // when it reads.
    static QString PasswordFileProblem(const QString& path);
    static QString CertificateFileProblem(const QString& path);
};
