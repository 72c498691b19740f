#include "app/MqttDialog.h"

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "publish/MqttFailureText.h"
#include "publish/MqttPasswordFile.h"
#include "publish/MqttPublisher.h"
#include "settings/MqttConfig.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <utility>

TMqttDialog::TMqttDialog(TConfigController& store, const QString& profile,
                         std::function<void()> applied, QWidget* parent)
    : QDialog(parent), store(store), profile(profile), applied(std::move(applied)) {
    setObjectName(QStringLiteral("mqttDialog"));
    setWindowTitle(QStringLiteral("Публикация MQTT"));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    CreateFields();
    Fill();
}

QString TMqttDialog::PasswordPath(const TConfigController& store) {
    return store.PathInFolder(QStringLiteral("/mqtt-password"));
}

void TMqttDialog::CreateFields() {
    enabledBox = new QCheckBox(QStringLiteral("Публиковать показания"), this);
    hostEdit = new QLineEdit(this);
    portBox = new QSpinBox(this);
    portBox->setRange(1, 65535);
    topicEdit = new QLineEdit(this);
    userEdit = new QLineEdit(this);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    caFileEdit = new QLineEdit(this);
    caFileEdit->setPlaceholderText(QStringLiteral("без TLS"));
    discoveryBox = new QCheckBox(QStringLiteral("Обнаружение Home Assistant"), this);
    auto* form = new QFormLayout;
    form->addRow(enabledBox);
    form->addRow(QStringLiteral("Брокер:"), hostEdit);
    form->addRow(QStringLiteral("Порт:"), portBox);
    form->addRow(QStringLiteral("Тема:"), topicEdit);
    form->addRow(QStringLiteral("Пользователь:"), userEdit);
    form->addRow(QStringLiteral("Пароль:"), passwordEdit);
    form->addRow(QStringLiteral("Сертификат CA:"), caFileEdit);
    form->addRow(discoveryBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { TMessageBox::Guard([this] { Apply(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    const QList<std::pair<QWidget*, QString>> names{
        {hostEdit, QStringLiteral("Брокер")},     {portBox, QStringLiteral("Порт")},
        {topicEdit, QStringLiteral("Тема")},      {userEdit, QStringLiteral("Пользователь")},
        {passwordEdit, QStringLiteral("Пароль")}, {caFileEdit, QStringLiteral("Сертификат CA")}};
    for (const auto& [widget, name] : names) {
        widget->setAccessibleName(name);
    }
}

void TMqttDialog::Fill() {
    const TMqttSettings settings = TMqttConfig(store, profile).Read();
    enabledBox->setChecked(settings.enabled);
    hostEdit->setText(settings.host);
    portBox->setValue(settings.port >= 1 && settings.port <= 65535 ? settings.port
                                                                   : TMqttSettings::defaultPort);
    topicEdit->setText(settings.topic);
    userEdit->setText(settings.user);
    passwordFile = settings.passwordFile;
    // The password stays in its file: the field only says whether there is one.
    passwordEdit->setPlaceholderText(passwordFile.isEmpty() ? QStringLiteral("нет")
                                                            : QStringLiteral("не изменён"));
    caFileEdit->setText(settings.caFile);
    discoveryBox->setChecked(settings.discovery);
}

void TMqttDialog::Apply() {
    TMqttSettings settings;
    settings.enabled = enabledBox->isChecked();
    settings.host = hostEdit->text().trimmed();
    settings.port = portBox->value();
    settings.topic = topicEdit->text().trimmed();
    settings.user = userEdit->text().trimmed();
    settings.passwordFile = passwordFile;
    settings.caFile = caFileEdit->text().trimmed();
    settings.discovery = discoveryBox->isChecked();
    // An empty topic reads back as the profile's own; any other the broker would refuse is
    // told now, with the dialog still open, not later as a broker away in the title.
    if (!settings.topic.isEmpty() &&
        !TMqttPublisher::IsPublishableTopic(settings.topic, settings.discovery)) {
        throw TException(QStringLiteral("Настройки MQTT не сохранены"),
                         TMqttFailureText::Text(TMqttFailure::BadTopic, settings));
    }
    if (!passwordEdit->text().isEmpty()) {
        const QString path = PasswordPath(store);
        if (path.isEmpty()) {
            throw TException(QStringLiteral("Пароль не сохранён"), store.ProblemText());
        }
        if (!TMqttPasswordFile::Write(path, passwordEdit->text().toUtf8())) {
            throw TException(
                QStringLiteral("Пароль не сохранён"),
                QStringLiteral("Не удалось записать файл %1.").arg(QDir::toNativeSeparators(path)));
        }
        settings.passwordFile = path;
    }
    TMqttConfig(store, profile).Write(settings);
    accept();
    if (applied) {
        applied();
    }
}
