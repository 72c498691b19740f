/*
 * Pins down the link's trace: its exact lines and order when it is captured, and complete silence
 * when it is not. Both tests drive the link through the rig, one reading the lines back from a
 * capture object, the other putting its own Qt message handler in place.
 */
#include "tests/link/LinkRig.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

namespace {

// What a bench sends with a fault report: every frame both ways in hex, each resend, the
// give-up and its reason, in the order they happened.
TEST(LinkTraceTest, TellsOnePollOneResendAndAGiveUp) {
    TLinkRig rig;
    TTraceCapture trace;
    int answers = 1;
    // The count is tested before it drops: the first request finds 1 and is answered, the later
    // ones find 0 or less and get an empty answer, which stands for silence.
    rig.Port().SetResponder(
        [&](const QByteArray&) { return answers-- > 0 ? ReadAnswer() : QByteArray(); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(100);
    rig.Send(ReadRequest());
    rig.Advance(2000);

    const QString request = QStringLiteral("write ") + ReadRequest().toHex(' ');
    const QString answer = QStringLiteral("read ") + ReadAnswer().toHex(' ');
    const QStringList expected{request,
                               answer,
                               request,
                               QStringLiteral("no answer"),
                               QStringLiteral("resend 1"),
                               request,
                               QStringLiteral("no answer"),
                               QStringLiteral("resend 2"),
                               request,
                               QStringLiteral("no answer"),
                               QStringLiteral("resend 3"),
                               request,
                               QStringLiteral("no answer"),
                               QStringLiteral("gave up: Нет соединения")};
    EXPECT_EQ(trace.Lines(QStringLiteral("varnel.link")), expected);
}

TEST(LinkTraceTest, SaysNothingUnlessAskedFor) {
    // A Qt message handler is a plain function pointer, so its lambda cannot capture; the list is
    // static for that reason and is cleared for repeated runs.
    static QStringList seen;
    seen.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { seen.append(message); });
    {
        TLinkRig rig;
        rig.Send(ReadRequest());
        rig.Port().RaiseLineError({TComError::ceFrame});
        rig.Advance(3000);
        ASSERT_EQ(rig.errors.size(), 1);
    }
    // The rig is destroyed before this, so messages from its teardown would be caught too.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
}

} // namespace
