// The "SMS" panel: the business's SMS account as the cloud SMS service reports it (balance,
// switch, sender id). It stores nothing locally; its own button saves the switch and the
// sender id on the server, the page's "Save Settings" leaves them alone.

#include "pages/settings/settingswidget.h"
#include "ui/languagemanager.h"

#include "pages/settings/settingslayoutkit.h"
#include "auth/smshelper.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

const QString kSmsBoxTitle = QStringLiteral("SMS");
const QString kSmsUnknownBalance = QStringLiteral("—");

} // namespace

QWidget* SettingsWidget::buildSmsPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);
    QVBoxLayout* content = nullptr;
    QFrame* card = SettingsKit::makeSection(&content, QStringLiteral("📱"), QStringLiteral("SMS Settings"),
                               QStringLiteral("BulkSMSBD credit — the balance the admin allotted. While SMS is on, "
                                              "sale, installment and due messages are sent."),
                               QStringLiteral("#0891b2"));

    auto* balanceCaption = new QLabel(QStringLiteral("SMS Balance (credit)"));
    balanceCaption->setStyleSheet(QStringLiteral("font-size:12px; font-weight:600; color:#64748b;"));
    content->addWidget(balanceCaption);
    lblSmsBalance = new QLabel(kSmsUnknownBalance);
    lblSmsBalance->setTextFormat(Qt::PlainText);
    lblSmsBalance->setStyleSheet(QStringLiteral("font-size:28px; font-weight:800; color:#0f766e;"));
    content->addWidget(lblSmsBalance);
    // Carries the server's own messages: shown as text, never as markup.
    lblSmsStatus = new QLabel;
    lblSmsStatus->setTextFormat(Qt::PlainText);
    lblSmsStatus->setWordWrap(true);
    lblSmsStatus->setStyleSheet(QStringLiteral("font-size:12.5px; color:#64748b;"));
    content->addWidget(lblSmsStatus);

    chkSmsEnabled = new QCheckBox(QStringLiteral("Enable SMS (automatic messages are sent while on)"));
    chkSmsEnabled->setStyleSheet(QStringLiteral("QCheckBox { font-size:13.5px; font-weight:600; spacing:8px; }"));
    content->addWidget(chkSmsEnabled);

    auto* senderRow = new QHBoxLayout;
    senderRow->addWidget(new QLabel(QStringLiteral("Sender ID:")));
    editSmsSender = new QLineEdit;
    editSmsSender->setPlaceholderText(QStringLiteral("Optional sender ID override"));
    editSmsSender->setMaximumWidth(280);
    senderRow->addWidget(editSmsSender);
    senderRow->addStretch();
    content->addLayout(senderRow);

    auto* buttons = new QHBoxLayout;
    btnSmsRefresh = makeBtn(QStringLiteral("↻ Refresh"), QStringLiteral("#0891b2"), false, 140, 14);
    btnSmsSave = makeBtn(QStringLiteral("Save SMS Settings"), QStringLiteral("#0f766e"), true, 180, 14);
    buttons->addWidget(btnSmsRefresh);
    buttons->addWidget(btnSmsSave);
    buttons->addStretch();
    content->addLayout(buttons);

    auto* hint = new QLabel(QStringLiteral(
        "When the credit runs out, get new credit from the SMS Credits part of the admin panel.\n"
        "While SMS is off no message is sent anywhere: not for sales, installments or customers."));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("font-size:12px; color:#94a3b8; margin-top:8px;"));
    content->addWidget(hint);

    root->addWidget(card);
    root->addStretch();

    connect(btnSmsRefresh, &QPushButton::clicked, this, &SettingsWidget::onRefreshSms);
    connect(btnSmsSave, &QPushButton::clicked, this, &SettingsWidget::onSaveSms);
    // Only the user's own click counts: the switch a refresh fills in is already the server's.
    connect(chkSmsEnabled, &QCheckBox::clicked, this, [this] { m_smsSwitchKnown = true; });
    return page;
}

void SettingsWidget::onRefreshSms()
{
    if (!lblSmsBalance)
        return;
    lblSmsBalance->setText(QStringLiteral("…"));
    lblSmsStatus->setText(LanguageManager::currentText(QStringLiteral("Loading…")));
    // The request below blocks: the texts above are painted first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const SmsHelper::Status status = SmsHelper::fetchStatus();
    if (!status.ok) {
        lblSmsBalance->setText(kSmsUnknownBalance);
        lblSmsStatus->setText(status.error.isEmpty()
                                  ? LanguageManager::currentText(QStringLiteral(
                                        "The SMS status could not be loaded. Check that you are signed in to the cloud."))
                                  : status.error);
        return;
    }
    lblSmsBalance->setText(QString::number(status.balance));
    chkSmsEnabled->setChecked(status.enabled);
    editSmsSender->setText(status.senderId);
    m_smsSwitchKnown = true;
    lblSmsStatus->setText(LanguageManager::currentText(
        status.enabled ? QStringLiteral("SMS is on. When the balance runs out, get new credit.")
                       : QStringLiteral("SMS is off: tick Enable SMS and save.")));
}

// The switch is sent only once it shows the server's state (a refresh loaded it) or the
// user set it: an unloaded page shows it off, and sending that would stop every automatic
// message of the business without anyone asking for it.
void SettingsWidget::onSaveSms()
{
    if (!chkSmsEnabled)
        return;
    if (!requireModuleAction(this, QStringLiteral("settings"), QStringLiteral("edit")))
        return;
    const QString sender = editSmsSender ? editSmsSender->text().trimmed() : QString();
    if (!m_smsSwitchKnown && sender.isEmpty()) {
        Dialogs::warning(this, kSmsBoxTitle,
                         LanguageManager::currentText(QStringLiteral(
                             "Nothing to save yet: press ↻ Refresh to load the SMS settings, then change them and save.")));
        return;
    }
    QString error;
    if (m_smsSwitchKnown && !SmsHelper::setEnabled(chkSmsEnabled->isChecked(), &error)) {
        Dialogs::warning(this, kSmsBoxTitle, error.isEmpty() ? LanguageManager::currentText(QStringLiteral("Could not be saved.")) : error);
        return;
    }
    if (!sender.isEmpty() && !SmsHelper::setSenderId(sender, &error)) {
        Dialogs::warning(this, kSmsBoxTitle, error.isEmpty() ? LanguageManager::currentText(QStringLiteral("The sender ID could not be saved.")) : error);
        return;
    }
    Dialogs::information(this, kSmsBoxTitle, LanguageManager::currentText(QStringLiteral("SMS settings saved.")));
    onRefreshSms();
}
