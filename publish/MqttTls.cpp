#include "publish/MqttTls.h"

#include "platform/NamedFile.h"

#include <QHostAddress>
#include <mosquitto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// The CA file read through TNamedFile, at most its bound and never waiting on a FIFO, and its
// certificates handed to the context from memory: OpenSSL's own loading would open any path and
// read it to its end.
bool LoadCertificates(SSL_CTX* tls, const QString& path) {
    TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::certificateLimit);
    if (content.kind != TNamedFile::TKind::Regular) {
        return false;
    }
    BIO* memory =
        BIO_new_mem_buf(content.bytes.constData(), static_cast<int>(content.bytes.size()));
    if (memory == nullptr) {
        return false;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(memory, nullptr, nullptr, nullptr);
    BIO_free(memory);
    if (infos == nullptr) {
        return false;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(tls);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) {
            ++added;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added > 0;
}

// libmosquitto names the address it was given in the handshake's server name (SNI), which a
// broker behind a name-routing proxy would not know, and which no server may be sent: the
// host name of the settings goes in its place, just before the handshake begins.
void SendServerName(const SSL* tls, int where, int /*value*/) {
    if ((where & SSL_CB_HANDSHAKE_START) != 0) {
        auto* name = static_cast<const char*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(tls)));
        SSL_set_tlsext_host_name(const_cast<SSL*>(tls), name);
    }
}

// Where the context keeps the publisher's note that OpenSSL refused the broker's certificate.
int RefusalIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// libmosquitto reports a handshake that OpenSSL broke off as a TLS error or, depending on which
// of its calls met it and on its version, as a lost connection (Debian 13's, now and then): the
// refusal is noted where it happens, so that the user reads that the broker's certificate was
// refused, not that the broker is away.
int NoteRefusal(int verified, X509_STORE_CTX* store) {
    if (verified == 0) {
        const auto* tls = static_cast<const SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (tls != nullptr) {
            if (auto* refused =
                    static_cast<bool*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), RefusalIndex()))) {
                *refused = true;
            }
        }
    }
    return verified;
}

} // namespace

bool TMqttTls::SetUp(mosquitto* client, const QString& hostText, const QString& caFile,
                     QByteArray& serverName, bool* refused) {
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    if (tls == nullptr) {
        return false;
    }
    const QByteArray host = hostText.trimmed().toUtf8();
    X509_VERIFY_PARAM* verify = SSL_CTX_get0_param(tls);
    const bool named = QHostAddress(QString::fromUtf8(host)).isNull()
                           ? X509_VERIFY_PARAM_set1_host(verify, host.constData(), 0) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(verify, host.constData()) == 1;
    if (QHostAddress(QString::fromUtf8(host)).isNull()) {
        serverName = host;
        SSL_CTX_set_app_data(tls, serverName.data());
        SSL_CTX_set_info_callback(tls, &SendServerName);
    }
    SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(tls, RefusalIndex(), refused);
    SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, &NoteRefusal);
    const bool done =
        named && LoadCertificates(tls, caFile) &&
        mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, tls) == MOSQ_ERR_SUCCESS &&
        // Debian's libmosquitto would otherwise lay its own settings over the context.
        mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0) == MOSQ_ERR_SUCCESS;
    SSL_CTX_free(tls); // libmosquitto holds its own reference
    return done;
}
