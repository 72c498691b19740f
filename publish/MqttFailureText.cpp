#include "publish/MqttFailureText.h"

#include "platform/NamedFile.h"
#include "platform/OutsideText.h"
#include "platform/OwnerOnlyFile.h"

namespace {

// What the file of a refusal is instead, for its message: empty when it reads.
QString FileProblem(const QString& path, qint64 limit) {
    const QString why = TNamedFile::Problem(path, limit);
    return why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why + QChar('.');
}

} // namespace

QString TMqttFailureText::Text(TMqttFailure failure, const TMqttSettings& settings) {
    // Every text here but the port's number is the user's own, and is quoted escaped.
    const auto quoted = [](const QString& text) { return TOutsideText::Escaped(text); };
    switch (failure) {
    case TMqttFailure::None:
        return QString();
    case TMqttFailure::NoHost:
        return QStringLiteral("Не задан адрес брокера MQTT.");
    case TMqttFailure::BadPort:
        return QStringLiteral("Порт брокера MQTT должен быть от 1 до 65535, а задан «%1».")
            .arg(settings.portText.isEmpty() ? QString::number(settings.port)
                                             : quoted(settings.portText));
    case TMqttFailure::BadTopic:
        return QStringLiteral("Тема MQTT «%1» недопустима: она не может быть пустой или длиннее "
                              "65535 байт и не может содержать «+», «#», управляющие символы и "
                              "несимволы Юникода.")
            .arg(quoted(settings.topic));
    case TMqttFailure::PasswordFileUnreadable:
        return QStringLiteral("Не удаётся прочитать файл пароля MQTT %1")
                   .arg(quoted(settings.passwordFile)) +
               FileProblem(settings.passwordFile, TNamedFile::passwordLimit);
    case TMqttFailure::PasswordFileExposed:
        return QStringLiteral("Файл пароля MQTT %1 доступен другим пользователям, пароль не "
                              "используется. Оставьте доступ только владельцу: %2.")
            .arg(quoted(settings.passwordFile),
                 quoted(TOwnerOnlyFile::MendCommand(settings.passwordFile)));
    case TMqttFailure::CaFileMissing:
        return QStringLiteral("Не удаётся прочитать сертификат центра сертификации %1")
                   .arg(quoted(settings.caFile)) +
               FileProblem(settings.caFile, TNamedFile::certificateLimit);
    default:
        return BrokerText(failure, settings);
    }
}

QString TMqttFailureText::BrokerText(TMqttFailure failure, const TMqttSettings& settings) {
    const auto quoted = [](const QString& text) { return TOutsideText::Escaped(text); };
    const QString broker = QStringLiteral("%1:%2").arg(quoted(settings.host)).arg(settings.port);
    switch (failure) {
    case TMqttFailure::HostNotFound:
        return QStringLiteral("Адрес брокера MQTT %1 не найден.").arg(quoted(settings.host));
    case TMqttFailure::Unreachable:
        return QStringLiteral("Брокер MQTT %1 недоступен.").arg(broker);
    case TMqttFailure::BadCredentials:
        return QStringLiteral("Брокер MQTT %1 отверг имя пользователя или пароль.").arg(broker);
    case TMqttFailure::NotAuthorized:
        return QStringLiteral("Брокер MQTT %1 не разрешает подключение.").arg(broker);
    case TMqttFailure::TlsFailed:
        return QStringLiteral("Не удаётся установить защищённое соединение с брокером MQTT %1.")
            .arg(broker);
    case TMqttFailure::ClosesAtOnce:
        // Mosquitto before 2.0.15 (Debian 12's 2.0.11) closes a session it gives to another
        // client without a word, and this is all that can be seen of it.
        return QStringLiteral("Брокер MQTT %1 принимает подключение и вскоре закрывает его; "
                              "так бывает, когда другая программа на этом компьютере публикует "
                              "ту же тему «%2». Подключаюсь снова всё реже.")
            .arg(broker, quoted(settings.topic));
    case TMqttFailure::SessionTakenOver:
        return QStringLiteral("Брокер MQTT %1 отдал сессию другой программе с той же темой "
                              "«%2» на этом компьютере: у каждой записи должна быть своя тема.")
            .arg(broker, quoted(settings.topic));
    default:
        return QString();
    }
}
