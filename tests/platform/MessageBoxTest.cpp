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
        TMessageBox::SetSink([this](TMessageBox::TKind kind, const QString& text) {
            shown.emplace_back(kind, text);
        });
    }
    void TearDown() override { TMessageBox::SetSink({}); }

    TShown shown;
};

struct TStopCase {
    QString message;
    QString shown;
};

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
    const std::vector<TGuardCase> cases{
        {[] {}, {}},
        {[] { throw TException(QStringLiteral("Нет соединения")); },
         {{TMessageBox::TKind::Error, QStringLiteral("Нет соединения.")}}},
        {[] { throw std::runtime_error("disk full"); },
         {{TMessageBox::TKind::Error, QStringLiteral("disk full.")}}},
        {[] { throw 42; }, {{TMessageBox::TKind::Error, QStringLiteral("Неизвестная ошибка.")}}},
    };
    for (const auto& c : cases) {
        shown.clear();
        TMessageBox::Guard(c.handler);
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(MessageBoxTest, AFailingSinkDoesNotEscapeTheGuard) {
    TMessageBox::SetSink([](TMessageBox::TKind, const QString&) { throw 1; });
    EXPECT_NO_THROW(TMessageBox::Guard([] { throw TException(QStringLiteral("x")); }));
}

TEST_F(MessageBoxTest, TheRealBoxesCarryTheTitleOneOkButtonAndTheirIcon) {
    struct TBoxCase {
        TMessageBox::TKind kind;
        QMessageBox::Icon icon;
    };
    for (const TBoxCase& c : {TBoxCase{TMessageBox::TKind::Message, QMessageBox::NoIcon},
                              TBoxCase{TMessageBox::TKind::Error, QMessageBox::Critical}}) {
        const auto box = TMessageBox::CreateBox(c.kind, QStringLiteral("Нет соединения"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Varnel"));
        EXPECT_EQ(box->text(), QStringLiteral("Нет соединения"));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    }
}

} // namespace
