#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <modbus/modbus.h>

class TPtyPair;

// How the slave answers a request.
enum class TSlaveMode {
    Normal,     // libmodbus's own reply
    DamagedCrc, // that reply with its last CRC byte inverted
    Exception,  // an exception response with ExceptionCode()
    Silent,     // no reply at all
};

// An independent Modbus RTU slave (libmodbus) on the far end of a pseudo-terminal pair, in its
// own thread: slave 10, holding registers 0 to 63. It records the exact bytes of every request
// it received and of every reply it sent. Every accessor is safe from the test's thread.
class TModbusSlave {
public:
    static constexpr int SlaveId = 10;
    static constexpr int RegisterCount = 64;

    // Starts answering on `pty`'s far end at once; `pty` must outlive the slave.
    explicit TModbusSlave(TPtyPair& pty);
    TModbusSlave(const TModbusSlave&) = delete;
    TModbusSlave& operator=(const TModbusSlave&) = delete;
    ~TModbusSlave();

    void SetMode(TSlaveMode mode) { this->mode = mode; }
    // The code of exception responses, 2 (illegal data address) unless set.
    void SetExceptionCode(int code) { exceptionCode = code; }
    // Answers `answered` more requests as the mode says, then closes the far end as the next
    // one arrives, leaving it unanswered; negative: never.
    void CloseAfter(int answered) { closeAfter = answered; }

    void SetRegister(int address, std::uint16_t value);
    std::uint16_t Register(int address) const;

    QList<QByteArray> Requests() const;
    QList<QByteArray> Replies() const;
    int RequestCount() const;
    // True once the slave has closed the far end.
    bool Closed() const { return closed; }

private:
    void Run();
    void Answer(const std::uint8_t* request, int length);

    TPtyPair& pty;
    modbus_t* listener = nullptr;
    // Builds replies into a pipe, so the bytes can be altered before they go out.
    modbus_t* builder = nullptr;
    int pipeRead = -1;
    int pipeWrite = -1;
    modbus_mapping_t* mapping = nullptr;
    mutable std::mutex lock;
    QList<QByteArray> requests;
    QList<QByteArray> replies;
    std::atomic<TSlaveMode> mode{TSlaveMode::Normal};
    std::atomic<int> exceptionCode{2};
    std::atomic<int> closeAfter{-1};
    std::atomic<bool> closed{false};
    std::atomic<bool> stopping{false};
    std::thread worker;
};
