/*
 * Checks how message boxes word their text and how exceptions that leave a handler become error
 * boxes. The fixture swaps the real box for a sink that records kind, text and detail, so the
 * tests of Show and Guard compare recorded calls. ErrorText and CreateBox are called directly, the
 * latter to inspect a real QMessageBox without running it. The sink is set through TMessageBox
 * itself and not through a test object, so it outlasts a test unless it is cleared.
 */
#include "platform/MessageBox.h"
#include "platform/Exception.h"

#include <QMessageBox>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using TShown = std::vector<std::pair<TMessageBox::TKind, QString>>;

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        TMessageBox::SetSink(
            [this](TMessageBox::TKind kind, const QString& text, const QString& detail) {
                shown.emplace_back(kind, text);
                details.push_back(detail);
            });
    }
    // The sink holds a pointer to this fixture, which is destroyed after its test; left installed,
    // a later box would write into a dead object. This also drops a sink that the test put in
    // place itself.
    void TearDown() override { TMessageBox::SetSink({}); }

    // One call of the sink appends to both vectors, so equal indexes describe the same box until a
    // test clears one of them.
    TShown shown;
    std::vector<QString> details;
};

struct TStopCase {
    QString message;
    QString shown;
};

// Only the code of the last character counts, not its meaning: '?' is 63 and '/' is 47, both above
// 46, so "Why?" becomes "Why?." while "Stop!", ending in code 33, stays as it is. An empty message
// stays empty.
TEST_F(MessageBoxTest, ErrorTextAddsAFullStopAfterCharactersAboveIt) {
    const std::vector<TStopCase> cases{
        {QStringLiteral("Нет соединения"), QStringLiteral("Нет соединения.")},
        {QStringLiteral("Unable to write to /x/Settings.txt"),
         QStringLiteral("Unable to write to /x/Settings.txt.")},
        {QStringLiteral("Done."), QStringLiteral("Done.")},
        {QStringLiteral("Why?"), QStringLiteral("Why?.")},
        {QStringLiteral("Value 7"), QStringLiteral("Value 7.")},
        // Characters at or below '.' (code 46) take no full stop.
        {QStringLiteral("Stop!"), QStringLiteral("Stop!")},
        {QStringLiteral("a-"), QStringLiteral("a-")},
        {QStringLiteral("a,"), QStringLiteral("a,")},
        {QStringLiteral("a "), QStringLiteral("a ")},
        {QStringLiteral("/"), QStringLiteral("/.")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TMessageBox::ErrorText(c.message), c.shown) << c.message.toStdString();
    }
}

TEST_F(MessageBoxTest, PlainBoxShowsTheTextUnchanged) {
    TMessageBox::Show(QStringLiteral("Нет соединения"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, TMessageBox::TKind::Message);
    EXPECT_EQ(shown[0].second, QStringLiteral("Нет соединения"));
    EXPECT_EQ(TMessageBox::Title(), QStringLiteral("Varnel"));
}

TEST_F(MessageBoxTest, GuardShowsWhatEscapesAHandlerInTheErrorBox) {
    struct TGuardCase {
        std::function<void()> handler;
        TShown expected;
    };
    // An empty list means no box: a handler that returns normally stays silent. TException and
    // std::runtime_error give their own text plus the full stop, while the int 42 carries no text
    // and gets a general message.
    const std::vector<TGuardCase> cases{
        {[] {}, {}},
        {[] { throw TException(QStringLiteral("Нет соединения")); },
         {{TMessageBox::TKind::Error, QStringLiteral("Нет соединения.")}}},
        {[] { throw std::runtime_error("disk full"); },
         {{TMessageBox::TKind::Error, QStringLiteral("disk full.")}}},
        {[] { throw 42; }, {{TMessageBox::TKind::Error, QStringLiteral("Неизвестная ошибка.")}}},
    };
    for (const auto& c : cases) {
        // The cases share one fixture; without this the runtime_error case would still hold the
        // box of the TException case.
        shown.clear();
        TMessageBox::Guard(c.handler);
        EXPECT_EQ(shown, c.expected);
    }
}

// A failure that knows why keeps its message and puts the reason in the same box, under it.
TEST_F(MessageBoxTest, TheReasonAnErrorCarriesGoesUnderItsMessage) {
    const QString reason = QStringLiteral("Порт /dev/ttyUSB0 занят другой программой.");
    TMessageBox::Guard([&] { throw TException(QStringLiteral("Нет соединения"), reason); });
    TMessageBox::Guard([] { throw std::runtime_error("disk full"); });
    TMessageBox::Show(QStringLiteral("Нет соединения"));
    EXPECT_EQ(shown, (TShown{{TMessageBox::TKind::Error, QStringLiteral("Нет соединения.")},
                             {TMessageBox::TKind::Error, QStringLiteral("disk full.")},
                             {TMessageBox::TKind::Message, QStringLiteral("Нет соединения")}}));
    // Same order as the boxes above: only the TException brought a reason, the other two reach the
    // sink with an empty detail.
    EXPECT_EQ(details, (std::vector<QString>{reason, QString(), QString()}));

    const auto box = TMessageBox::CreateBox(TMessageBox::TKind::Error,
                                            QStringLiteral("Нет соединения."), nullptr, reason);
    EXPECT_EQ(box->text(), QStringLiteral("Нет соединения."));
    // Informative, not detailed: the detailed text would hide behind a button.
    EXPECT_EQ(box->informativeText(), reason);
    EXPECT_TRUE(box->detailedText().isEmpty());
    EXPECT_TRUE(TMessageBox::CreateBox(TMessageBox::TKind::Error, QStringLiteral("x"))
                    ->informativeText()
                    .isEmpty());
}

TEST_F(MessageBoxTest, AFailingSinkDoesNotEscapeTheGuard) {
    // Throwing an int makes the report itself fail, while Guard is already dealing with the
    // TException, and with a type that a handler for std::exception would not catch.
    TMessageBox::SetSink([](TMessageBox::TKind, const QString&, const QString&) { throw 1; });
    EXPECT_NO_THROW(TMessageBox::Guard([] { throw TException(QStringLiteral("x")); }));
}

TEST_F(MessageBoxTest, TheRealBoxesCarryTheTitleOneOkButtonAndTheirIcon) {
    struct TBoxCase {
        TMessageBox::TKind kind;
        QMessageBox::Icon icon;
    };
    for (const TBoxCase& c : {TBoxCase{TMessageBox::TKind::Message, QMessageBox::NoIcon},
                              TBoxCase{TMessageBox::TKind::Error, QMessageBox::Critical}}) {
        // CreateBox takes the text as given: even the Error kind gets no full stop here.
        const auto box = TMessageBox::CreateBox(c.kind, QStringLiteral("Нет соединения"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Varnel"));
        EXPECT_EQ(box->text(), QStringLiteral("Нет соединения"));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    }
}

} // namespace
