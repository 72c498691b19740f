/*
 * Collects log messages through a process-wide Qt message handler and hands them back whole or by
 * category. The handler is a plain function with no object of its own, so it finds the live
 * capture through one static pointer, which the constructor sets before installing it and the
 * destructor clears after restoring the previous one.
 */
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Turns the bench trace (the "varnel.*" logging categories) on while it lives and keeps every
// line it writes, as "category: message", instead of printing them.
class TTraceCapture {
public:
    TTraceCapture() {
        Current() = this;
        previous = qInstallMessageHandler(&Keep);
        QLoggingCategory::setFilterRules(QStringLiteral("varnel.*.debug=true"));
    }
    TTraceCapture(const TTraceCapture&) = delete;
    TTraceCapture& operator=(const TTraceCapture&) = delete;
    ~TTraceCapture() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        Current() = nullptr;
    }

    const QStringList& Lines() const { return lines; }
    // The lines of one category, without its name.
    QStringList Lines(const QString& category) const {
        QStringList found;
        // The colon and space are part of the match, so asking for "varnel.a" skips lines of
        // "varnel.ab", while "varnel.a: x" gives "x".
        const QString prefix = category + QStringLiteral(": ");
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) {
                found.append(line.mid(prefix.size()));
            }
        }
        return found;
    }

private:
    static TTraceCapture*& Current() {
        static TTraceCapture* current = nullptr;
        return current;
    }
    static void Keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        TTraceCapture* capture = Current();
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        // The message type is not looked at, so warnings of these categories are kept as well as
        // debug lines.
        if (capture != nullptr && category.startsWith(QStringLiteral("varnel."))) {
            capture->lines.append(category + QStringLiteral(": ") + message);
        } else if (capture != nullptr && capture->previous != nullptr) {
            capture->previous(type, context, message);
        }
    }

    QtMessageHandler previous = nullptr;
    QStringList lines;
};
