#pragma once

#include "link/ComInterface.h"

#include <QString>

// Reopens the link's port with a given name and rate.
class TPortInitializer {
public:
    explicit TPortInitializer(TComInterface& _modbus) : modbus(_modbus) {}

    // Close, set port, set rate, open. Any failure raises "Нет соединения" to the caller.
    void InitPort(const QString& port, const QString& rate);

private:
    TComInterface& modbus;
};
