#pragma once

#include <QByteArray>
#include <QString>

struct mosquitto;

// The publisher's own OpenSSL context for libmosquitto. The publisher connects to the address it
// resolved itself, so that libmosquitto never asks the resolver and waits; OpenSSL therefore
// checks the broker's certificate against the CA file and against the host name of the
// settings, not against that address (libmosquitto would check the address), and the handshake
// names that host (SNI) in place of the address.
class TMqttTls {
public:
    // Gives `client` that context for `host` (a name, or an address checked as one) and the
    // certificates of `caFile`; `serverName` keeps the name the handshake sends while the client
    // lives, and `*refused` is set whenever OpenSSL refuses the broker's certificate. False when
    // the CA file holds no certificate or OpenSSL or libmosquitto refuses a step.
    static bool SetUp(mosquitto* client, const QString& host, const QString& caFile,
                      QByteArray& serverName, bool* refused);
};
