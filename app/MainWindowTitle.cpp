/*
 * Builds the window title as one string: the profile's title first, then a suffix for each
 * condition that holds at the moment of the call. The conditions are tested independently, so
 * several suffixes can stand together, in a fixed order. Nothing is kept between calls: a changed
 * state or count shows only once the caller composes again.
 */
#include "app/MainWindowTitle.h"

#include "app/Recording.h"
#include "app/WindowTitle.h"
#include "publish/Publication.h"
#include "serve/Serving.h"
#include "session/InstrumentSession.h"
#include "settings/Profile.h"

QString TMainWindowTitle::Compose(const QString& profile, const TInstrumentSession* session,
                                  const TRecording* recording, const TPublication* publication,
                                  const TServing* serving) {
    QString title = TWindowTitle::Of(TProfile::Title(profile));
    if (session && session->IsConnectingToAddress()) {
        title += QStringLiteral(" — подключение к ") + session->PortName();
    }
    if (session && session->State() == TInstrumentSession::TState::OutOfLine) {
        title += QStringLiteral(" — нет связи с ") +
                 session->OutSince().toString(QStringLiteral("HH:mm:ss"));
    }
    // A running record with no rows yet still shows, as "запись (0)".
    if (recording && recording->IsRecording()) {
        title += QStringLiteral(" — запись (%1)").arg(recording->Rows());
    }
    if (publication && publication->IsBrokerUnavailable()) {
        title += QStringLiteral(" — брокер недоступен");
    }
    // Tested apart from the broker's state, so the count shows even while the broker is available.
    if (publication && publication->DroppedCount() > 0) {
        title += QStringLiteral(" — не отправлено показаний: %1").arg(publication->DroppedCount());
    }
    if (serving && serving->IsServing()) {
        title += QStringLiteral(" — доступ %1, клиентов: %2")
                     .arg(serving->Url())
                     .arg(serving->ClientCount());
    }
    return title;
}
