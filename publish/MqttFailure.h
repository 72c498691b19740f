#pragma once

// Why the publisher cannot publish. The text the user reads is made from it (TMqttFailureText).
enum class TMqttFailure {
    None,
    // The settings: the publisher refuses to start and waits for new ones.
    NoHost,
    BadPort,
    BadTopic,
    PasswordFileUnreadable,
    PasswordFileExposed,
    CaFileMissing,
    // The network and the broker: the publisher keeps trying, with its back-off.
    HostNotFound,
    Unreachable,
    BadCredentials,
    NotAuthorized,
    TlsFailed,
    // The broker took the connection and soon closed it again, more than once: it is there but
    // will not keep us (a broker that drops clients it cannot hold, a proxy in between).
    ClosesAtOnce,
    // The broker gave our session to another client with our id: another program publishing
    // the same topic from this machine, which takes it back at its next try.
    SessionTakenOver,
};
