#include "platform/PortFailure.h"

TException TPortFailure::Error(TReason reason, const QString& port, const QString& systemText) {
    const QString where = ShownName(port);
    switch (reason) {
    case TReason::AccessRefused:
        return TException(
            TFailureKind::AccessRefused, QStringLiteral("Нет доступа к порту"),
            QStringLiteral("Система не дала открыть порт %1: у пользователя нет на него прав. ")
                    .arg(where) +
                AccessAdvice(port));
    case TReason::NoSuchDevice:
        if (port.isEmpty()) {
            return TException(TFailureKind::NoSuchDevice,
                              QStringLiteral("Попытка открыть несуществующий COM-порт"),
                              QStringLiteral("Порт не выбран. Выберите порт в меню «Порт»."));
        }
        return TException(TFailureKind::NoSuchDevice,
                          QStringLiteral("Попытка открыть несуществующий COM-порт"),
                          QStringLiteral("Порта %1 в системе нет. Подключите адаптер или "
                                         "выберите другой порт в меню «Порт».")
                              .arg(where));
    case TReason::InUse:
        return TException(TFailureKind::Busy, QStringLiteral("Порт занят другой программой"),
                          QStringLiteral("Порт %1 занят другой программой%2. Закройте её и "
                                         "подключитесь снова.")
                              .arg(where, InUseClause()));
    case TReason::NotSerial:
        return TException(TFailureKind::NotSerial,
                          QStringLiteral("Устройство не является последовательным портом"),
                          QStringLiteral("%1 не последовательный порт. Выберите другой порт в "
                                         "меню «Порт».")
                              .arg(where));
    case TReason::Other:
        break;
    }
    if (systemText.isEmpty()) {
        return TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"),
                          QStringLiteral("Система не открыла порт %1.").arg(where));
    }
    return TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"),
                      QStringLiteral("Система не открыла порт %1: %2").arg(where, systemText));
}
