#include "settings/Profile.h"

#include "platform/Documents.h"

#include <QVector>

namespace {
constexpr int maxNameLength = 32;
} // namespace

bool TProfile::IsValidName(const QString& name) {
    const QVector<uint> characters = name.toUcs4();
    if (characters.isEmpty() || characters.size() > maxNameLength) {
        return false;
    }
    for (const uint character : characters) {
        const bool allowed = QChar::isLetter(character) ||
                             QChar::category(character) == QChar::Number_DecimalDigit ||
                             character == '-' || character == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

QString TProfile::NameRule() {
    return QStringLiteral("Имя профиля — от 1 до 32 букв, цифр, знаков «-» и «_».");
}

QString TProfile::ProgramName(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("/Varnel");
    }
    return QStringLiteral("/Varnel/Профили/") + name;
}

QString TProfile::Title(const QString& name) {
    return name.isEmpty() ? QStringLiteral("Varnel") : QStringLiteral("Varnel: ") + name;
}

QString TProfile::Folder(const QString& name) {
    const QString documents = TDocuments::Path();
    return documents.isEmpty() ? QString()
                               : documents + QStringLiteral("/Orlamet") + ProgramName(name);
}

QString TProfile::AlreadyOpenText(const QString& name, const QString& holder) {
    const QString text = QStringLiteral("Профиль «%1» уже открыт").arg(name);
    return holder.isEmpty() ? text + QChar('.') : text + QStringLiteral(": ") + holder + QChar('.');
}

QString TProfile::LockFailedText(const QString& name, const QString& why) {
    return QStringLiteral("Профиль «%1» не открыт: %2.").arg(name, why);
}
