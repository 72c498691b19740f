#pragma once

#include "settings/ConfigController.h"

#include <QString>

// Further keys of "Parameters" and "Launch" over a store it does not own.
class TGlobalConfig {
public:
    explicit TGlobalConfig(TConfigController* _portConfig) : portConfig(_portConfig) {}

    QString ReadI1();
    void WriteI1(const QString& value);
    QString ReadI5();
    void WriteI5(const QString& value);
    QString ReadI0_5();
    void WriteI0_5(const QString& value);
    QString ReadI2_5();
    void WriteI2_5(const QString& value);
    QString ReadU100_3();
    void WriteU100_3(const QString& value);
    QString ReadU100_4();
    void WriteU100_4(const QString& value);
    QString ReadU380_3();
    void WriteU380_3(const QString& value);
    QString ReadU380_4();
    void WriteU380_4(const QString& value);
    QString ReadU400_3();
    void WriteU400_3(const QString& value);
    QString ReadU400_4();
    void WriteU400_4(const QString& value);
    QString ReadError();
    void WriteError(const QString& error);
    QString ReadAruError();
    void WriteAruError(const QString& error);
    bool ReadOptionIb();
    void WriteOptionIb(bool state);

    TConfigController* portConfig;
};
