/*
 * Puts a system error code into the user's words: FaultOf, which has its own table of codes for
 * each system, sorts it, and Reason words the result.
 */
#include "platform/RecordFile.h"

QString TRecordFile::Reason(int error) {
    switch (FaultOf(error)) {
    case TFault::NoSpace:
        return QStringLiteral("на диске нет места");
    case TFault::Quota:
        return QStringLiteral("превышена дисковая квота");
    case TFault::NoAccess:
        return QStringLiteral("нет прав на запись");
    case TFault::NoFolder:
        return QStringLiteral("папка не найдена");
    case TFault::ReadOnly:
        return QStringLiteral("диск доступен только для чтения");
    case TFault::TooLarge:
        return QStringLiteral("файл слишком велик");
    case TFault::DeviceError:
        return QStringLiteral("ошибка ввода-вывода");
    case TFault::Other:
        break;
    }
    // An unsorted code keeps its number and the system's own text.
    return QStringLiteral("ошибка %1 (%2)").arg(error).arg(qt_error_string(error));
}
