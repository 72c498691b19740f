#pragma once

#include "settings/ConfigController.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// "Публикация MQTT…": the [MQTT] keys of the profile and the broker's password. "OK" writes the
// keys, and the password, when one is typed, to a file of its own that only the user may read;
// the password is never shown again, never a key, never in a message.
class TMqttDialog : public QDialog {
    Q_OBJECT

public:
    // `store` and `profile` as the publication has them; `applied` runs after "OK" has written.
    TMqttDialog(TConfigController& store, const QString& profile, std::function<void()> applied,
                QWidget* parent = nullptr);

    // The file "OK" writes a typed password to, in the profile's folder.
    static QString PasswordPath(const TConfigController& store);

    // "OK": the keys and the password written, then `applied`. Fails with the reason when the
    // password file cannot be written; the keys are then left as they were.
    void Apply();

    QCheckBox* enabledBox = nullptr;
    QLineEdit* hostEdit = nullptr;
    QSpinBox* portBox = nullptr;
    QLineEdit* topicEdit = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* caFileEdit = nullptr;
    QCheckBox* discoveryBox = nullptr;

private:
    void CreateFields();
    void Fill();

    TConfigController& store;
    QString profile;
    std::function<void()> applied;
    // The password file named in the settings when the dialog opened; kept unless a password is
    // typed.
    QString passwordFile;
};
