#pragma once

#include "platform/MbapCodec.h"
#include "session/InstrumentSession.h"
#include "settings/VarnelConfig.h"
#include "tests/settings/TempHome.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

// The session a served line serves, on the virtual clock and a scripted port answered by an
// instrument model built from the Modbus rules, with registers beyond the poll's.
namespace serve_rig {

using TBytes = TMbapCodec::TBytes;
using TState = TInstrumentSession::TState;

constexpr std::uint8_t unit = 10;

// Registers the poll does not read: from 100 the instrument holds each register's own address,
// from 1000 it refuses with exception 02, from 2000 it stays silent.
inline QByteArray FarRegisters(const QByteArray& request) {
    const int first =
        static_cast<std::uint8_t>(request.at(2)) * 256 + static_cast<std::uint8_t>(request.at(3));
    const int count = static_cast<std::uint8_t>(request.at(5));
    if (first >= 2000) {
        return {};
    }
    if (first >= 1000) {
        return TInstrumentModel::Sealed(QByteArray("\x0A\x83\x02", 3));
    }
    QByteArray body("\x0A\x03", 2);
    body.append(static_cast<char>(2 * count));
    for (int r = first; r < first + count; ++r) {
        body.append(static_cast<char>(r >> 8)).append(static_cast<char>(r & 0xFF));
    }
    return TInstrumentModel::Sealed(body);
}

inline TBytes Read(int first, int count, std::uint8_t function = 3) {
    return {function, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

inline TBytes WriteOne(int reg, int value) {
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The answer an oracle gives from the instrument's registers.
inline TBytes RegistersAnswer(const TInstrumentModel& model, int first, int count) {
    const auto registers =
        TInstrumentModel::Registers(model.values, model.voltIndex, model.ampIndex);
    TBytes pdu{3, static_cast<std::uint8_t>(2 * count)};
    for (int r = first; r < first + count; ++r) {
        pdu.push_back(static_cast<std::uint8_t>(registers.at(static_cast<std::size_t>(r)) >> 8));
        pdu.push_back(static_cast<std::uint8_t>(registers.at(static_cast<std::size_t>(r)) & 0xFF));
    }
    return pdu;
}

inline TBytes Exception(std::uint8_t function, int code) {
    return {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(code)};
}

class TServeRig : public testing::Test {
protected:
    TTempHome home;
    TInstrumentModel instrument;
    TVirtualComponentFactory factory;
    std::unique_ptr<TVarnelConfig> config;
    std::unique_ptr<TInstrumentSession> session;
    // The instrument's answers, 10 ms after each request unless a test slows them.
    TScriptedPort::TResponder responder;
    // When the session last accepted a reading.
    qint64 acceptedAt = -1;

    // A new session on a new port; what served the last must be gone before.
    void MakeSession() {
        session.reset();
        acceptedAt = -1;
        const QString path = home.SettingsPath();
        QDir().mkpath(QFileInfo(path).path());
        TTempHome::WriteFile(path, "[Main]\nPort=COM5\n[Reconnect]\nAuto=1\n");
        config = std::make_unique<TVarnelConfig>(
            QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"), QStringLiteral("/Settings.txt"));
        responder = [this](const QByteArray& request) {
            const bool far = request.size() == 8 && request.at(1) == 3 &&
                             static_cast<std::uint8_t>(request.at(2)) * 256 +
                                     static_cast<std::uint8_t>(request.at(3)) >=
                                 100;
            return far && instrument.answering ? FarRegisters(request) : instrument.Answer(request);
        };
        factory.SetResponder(responder, 10);
        session = std::make_unique<TInstrumentSession>(factory, *config);
        session->OnAccepted = [this](const TParameterArray&, double, int) {
            acceptedAt = Clock().Now();
        };
    }
    // Connected, and the first poll answered: reads are answered from here on.
    void ConnectSession() {
        session->Connect();
        ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }));
        ASSERT_TRUE(AdvanceUntil([this] { return acceptedAt >= 0; }, 1200));
    }
    TVirtualClock& Clock() { return factory.Clock(); }
    // The port of the session made last.
    TScriptedPort& Port() { return factory.Port(factory.PortCount() - 1); }
    bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 10000) {
        for (int i = 0; i < limitMs && !done(); ++i) {
            Clock().Advance(1);
        }
        return done();
    }
    // The line's writes of `request` (an RTU frame, CRC included), with their times.
    std::vector<qint64> WritesOf(const QByteArray& request) {
        std::vector<qint64> times;
        for (const TScriptedWrite& write : Port().Writes()) {
            if (write.bytes == request) {
                times.push_back(write.time);
            }
        }
        return times;
    }
    static QByteArray Rtu(const TBytes& pdu) {
        QByteArray body(1, static_cast<char>(unit));
        body.append(reinterpret_cast<const char*>(pdu.data()), static_cast<qsizetype>(pdu.size()));
        return TInstrumentModel::Sealed(body);
    }
};

} // namespace serve_rig
