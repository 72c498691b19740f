#include "recorder/CommandLineText.h"

#include "platform/OutsideText.h"

#include <algorithm>

namespace {

// A description starts this far in at most: a longer option and value go on a line of their own.
constexpr qsizetype widestOptionColumn = 24;

QString OptionNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names()) {
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) {
        text += QChar(' ') + option.valueName();
    }
    return text;
}

// `text` in lines of at most `width` characters, broken between words; a word longer than a
// line stands alone.
QStringList Wrapped(const QString& text, qsizetype width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QChar(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

const QCommandLineOption* Find(const QList<QCommandLineOption>& options, const QString& name) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&name](const QCommandLineOption& option) {
            return option.names().contains(name);
        });
    return found == options.end() ? nullptr : &*found;
}

QString Unknown(const QString& typed) {
    return QStringLiteral("неизвестный параметр: %1").arg(TOutsideText::Escaped(typed));
}

QString MissingValue(const QString& typed, const QCommandLineOption& option) {
    return QStringLiteral("после %1 нужно значение (%2)")
        .arg(TOutsideText::Escaped(typed), option.valueName());
}

// Why a long option ("--name", "--name=value") is refused, or nothing; a value that is the next
// argument is stepped over.
QString LongOptionFailure(const QStringList& arguments, qsizetype& i,
                          const QList<QCommandLineOption>& options) {
    const QString& argument = arguments[i];
    const qsizetype equals = argument.indexOf(QChar('='));
    const QString typed = equals < 0 ? argument : argument.left(equals);
    const QCommandLineOption* option = Find(options, typed.mid(2));
    if (option == nullptr) {
        return Unknown(typed);
    }
    if (option->valueName().isEmpty()) {
        return equals < 0 ? QString()
                          : QStringLiteral("параметр %1 не принимает значения: %2")
                                .arg(TOutsideText::Escaped(typed), TOutsideText::Escaped(argument));
    }
    if (equals < 0) {
        if (i + 1 >= arguments.size()) {
            return MissingValue(typed, *option);
        }
        ++i;
    }
    return QString();
}

// The same for short ones: "-hv" is two options, and one that takes a value takes the rest of
// its argument or the next one.
QString ShortOptionsFailure(const QStringList& arguments, qsizetype& i,
                            const QList<QCommandLineOption>& options) {
    const QString& argument = arguments[i];
    for (qsizetype j = 1; j < argument.size(); ++j) {
        const QString typed = QStringLiteral("-") + argument[j];
        const QCommandLineOption* option = Find(options, argument.mid(j, 1));
        if (option == nullptr) {
            return Unknown(typed);
        }
        if (option->valueName().isEmpty()) {
            continue;
        }
        if (j + 1 == argument.size()) {
            if (i + 1 >= arguments.size()) {
                return MissingValue(typed, *option);
            }
            ++i;
        }
        break;
    }
    return QString();
}

} // namespace

QString TCommandLineText::Help(const QString& usage, const QString& description,
                               const QList<QCommandLineOption>& options, int width) {
    // One character short of the width: a console that is exactly as wide wraps a full line
    // and shows an empty one after it.
    const qsizetype room = width - 1;
    QString text = QStringLiteral("Использование: ") + usage + QStringLiteral("\n\n");
    for (const QString& paragraph : description.split(QChar('\n'))) {
        text += Wrapped(paragraph, room).join(QChar('\n')) + QChar('\n');
    }
    text += QStringLiteral("\nПараметры:\n");
    qsizetype column = 0;
    for (const QCommandLineOption& option : options) {
        column = std::max(column, OptionNames(option).size() + 4);
    }
    column = std::min(column, widestOptionColumn);
    const QString indent(column, QChar(' '));
    for (const QCommandLineOption& option : options) {
        QString line = QStringLiteral("  ") + OptionNames(option);
        if (line.size() + 2 > column) {
            text += line + QChar('\n');
            line.clear();
        }
        for (const QString& piece : Wrapped(option.description(), room - column)) {
            text += (line.isEmpty() ? indent : line.leftJustified(column)) + piece + QChar('\n');
            line.clear();
        }
    }
    return text;
}

QString TCommandLineText::ParseFailure(const QStringList& arguments,
                                       const QList<QCommandLineOption>& options) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {
            break;
        }
        QString failure;
        if (argument.startsWith(QLatin1String("--"))) {
            failure = LongOptionFailure(arguments, i, options);
        } else if (argument.startsWith(QChar('-')) && argument.size() > 1) {
            failure = ShortOptionsFailure(arguments, i, options);
        }
        if (!failure.isEmpty()) {
            return failure;
        }
    }
    // Qt found a fault where this walk finds none: the arguments as a whole.
    return QStringLiteral("параметры не поняты: %1")
        .arg(TOutsideText::Escaped(arguments.mid(1).join(QChar(' '))));
}
