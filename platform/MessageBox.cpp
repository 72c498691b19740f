#include "platform/MessageBox.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace {
TMessageBox::TSink& Sink() {
    static TMessageBox::TSink sink;
    return sink;
}

void Present(TMessageBox::TKind kind, const QString& text) {
    if (Sink()) {
        Sink()(kind, text);
        return;
    }
    // exec() runs a nested event loop, so timers and port events keep flowing while it is open.
    TMessageBox::CreateBox(kind, text, QApplication::activeWindow())->exec();
}
} // namespace

void TMessageBox::Show(const QString& text) {
    Present(TKind::Message, text);
}

void TMessageBox::ShowError(const QString& message) {
    Present(TKind::Error, ErrorText(message));
}

QString TMessageBox::ErrorText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > QChar('.').unicode()) {
        return message + QChar('.');
    }
    return message;
}

void TMessageBox::SetSink(TSink sink) {
    Sink() = std::move(sink);
}

void TMessageBox::Guard(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        try {
            ShowError(TException::MessageOf(error));
        } catch (...) {
            // A box that cannot be shown must not take the program down with it.
        }
    } catch (...) {
        try {
            ShowError(QStringLiteral("Неизвестная ошибка"));
        } catch (...) {
        }
    }
}

std::unique_ptr<QMessageBox> TMessageBox::CreateBox(TKind kind, const QString& text,
                                                    QWidget* parent) {
    return std::make_unique<QMessageBox>(kind == TKind::Error ? QMessageBox::Critical
                                                              : QMessageBox::NoIcon,
                                         Title(), text, QMessageBox::Ok, parent);
}

const QString& TMessageBox::Title() {
    static const QString title = QStringLiteral("Varnel");
    return title;
}
