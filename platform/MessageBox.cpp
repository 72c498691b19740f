#include "platform/MessageBox.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace {
TMessageBox::TSink& Sink() {
    static TMessageBox::TSink sink;
    return sink;
}

bool& SinkAnswer() {
    static bool yes = false;
    return yes;
}

void Present(TMessageBox::TKind kind, const QString& text, const QString& detail) {
    if (Sink()) {
        Sink()(kind, text, detail);
        return;
    }
    // exec() runs a nested event loop, so timers and port events keep flowing while it is open.
    TMessageBox::CreateBox(kind, text, QApplication::activeWindow(), detail)->exec();
}
} // namespace

void TMessageBox::Show(const QString& text) {
    Present(TKind::Message, text, QString());
}

void TMessageBox::ShowError(const QString& message, const QString& detail) {
    Present(TKind::Error, ErrorText(message), detail);
}

bool TMessageBox::Ask(const QString& text) {
    if (Sink()) {
        Sink()(TKind::Question, text, QString());
        return SinkAnswer();
    }
    return CreateBox(TKind::Question, text, QApplication::activeWindow())->exec() ==
           QMessageBox::Yes;
}

void TMessageBox::SetSinkAnswer(bool yes) {
    SinkAnswer() = yes;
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
            ShowError(TException::MessageOf(error), TException::DetailOf(error));
        } catch (...) {
            // Dropped on purpose: a box that cannot be shown must not take the program down
            // with it.
        }
    } catch (...) {
        try {
            ShowError(QStringLiteral("Неизвестная ошибка"));
        } catch (...) {
            // Dropped on purpose, as above.
        }
    }
}

std::unique_ptr<QMessageBox> TMessageBox::CreateBox(TKind kind, const QString& text,
                                                    QWidget* parent, const QString& detail) {
    if (kind == TKind::Question) {
        auto box = std::make_unique<QMessageBox>(QMessageBox::Question, Title(), text,
                                                 QMessageBox::Yes | QMessageBox::No, parent);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        box->setDefaultButton(QMessageBox::Yes);
        return box;
    }
    auto box = std::make_unique<QMessageBox>(kind == TKind::Error ? QMessageBox::Critical
                                                                  : QMessageBox::NoIcon,
                                             Title(), text, QMessageBox::Ok, parent);
    // The informative text, not the detailed text behind a button: the reason is read at once.
    if (!detail.isEmpty()) {
        box->setInformativeText(detail);
    }
    return box;
}

const QString& TMessageBox::Title() {
    static const QString title = QStringLiteral("Varnel");
    return title;
}
