#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// The two boxes the user reads failures in, behind one seam: the program shows real modal boxes,
// tests put a sink in their place and see each box's text without blocking.
class TMessageBox {
public:
    enum class TKind {
        // Plain box: the text, one OK button, the application's title, no icon.
        Message,
        // The box for an error that escaped an event handler: stop icon, full stop appended.
        Error,
        // A question: the text, "Да" and "Нет".
        Question,
    };
    // `detail` is the second text of the box, shown under the first without a click; empty
    // when the box has only one.
    using TSink = std::function<void(TKind kind, const QString& text, const QString& detail)>;

    static void Show(const QString& text);
    // Shows ErrorText(message), and under it `detail` when there is one.
    static void ShowError(const QString& message, const QString& detail = QString());
    // Asks `text`; true for "Да". With a sink set, the sink sees it and SetSinkAnswer answers.
    static bool Ask(const QString& text);
    static void SetSinkAnswer(bool yes);
    // `message` with a full stop appended when its last character's code is above that of '.'.
    static QString ErrorText(const QString& message);

    // An empty sink brings the real boxes back.
    static void SetSink(TSink sink);

    // Runs `handler` so that no exception crosses the event loop: whatever escapes it is shown
    // in the error box, with the reason it carries.
    static void Guard(const std::function<void()>& handler) noexcept;

    // The box the user sees for `text` (for the error kind, already with its full stop), not yet
    // shown; the screenshots render it.
    static std::unique_ptr<QMessageBox> CreateBox(TKind kind, const QString& text,
                                                  QWidget* parent = nullptr,
                                                  const QString& detail = QString());

    // The caption of every box.
    static const QString& Title();
};
