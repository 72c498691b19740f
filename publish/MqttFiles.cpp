#include "publish/MqttFiles.h"

#include "platform/NamedFile.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

QString SentenceEnd(const QString& path, qint64 limit) {
    const QString why = TNamedFile::Problem(path, limit);
    return why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why + QChar('.');
}

} // namespace

bool TMqttFiles::IsCertificateFile(const QString& path) {
    return TNamedFile::Kind(path, TNamedFile::certificateLimit) == TNamedFile::TKind::Regular;
}

bool TMqttFiles::LoadCertificates(ssl_ctx_st* tls, const QString& path) {
    const TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::certificateLimit);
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
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) {
            ++added;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added > 0;
}

QString TMqttFiles::PasswordFileProblem(const QString& path) {
    return SentenceEnd(path, TNamedFile::passwordLimit);
}

QString TMqttFiles::CertificateFileProblem(const QString& path) {
    return SentenceEnd(path, TNamedFile::certificateLimit);
}
