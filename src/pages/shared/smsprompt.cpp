/*
 * Lets the user edit and send one text message, and returns true only when trySend reports
 * success.
 */
#include "pages/shared/smsprompt.h"

#include "auth/smshelper.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QLineEdit>

bool SmsPrompt::sendManual(QWidget* parent, const QString& phone, const QString& defaultMessage,
                           const QString& refType, const QString& refId)
{
    const QString title = QStringLiteral("SMS");
    if (phone.trimmed().isEmpty()) {
        Dialogs::warning(parent, title, LanguageManager::currentText(QStringLiteral("The customer has no phone number.")));
        return false;
    }
    // `ok` tells a cancelled prompt from an emptied one; both end quietly with false, as does a
    // message of spaces only, because the text is trimmed first.
    bool ok = false;
    const QString text = Dialogs::getText(parent, LanguageManager::currentText(QStringLiteral("Send SMS")),
                                          LanguageManager::currentText(QStringLiteral("Type the message (%1):")).arg(phone),
                                          QLineEdit::Normal,
                                          defaultMessage, &ok)
                             .trimmed();
    if (!ok || text.isEmpty())
        return false;
    QString reason;
    // A refusal shows the helper's own reason, or a general sentence when it gave none. refType
    // and refId are handed on to the helper unchanged.
    if (!SmsHelper::trySend(phone, text, refType, refId, &reason)) {
        Dialogs::warning(parent, title, reason.isEmpty() ? LanguageManager::currentText(QStringLiteral("Could not be sent.")) : reason);
        return false;
    }
    Dialogs::information(parent, title, LanguageManager::currentText(QStringLiteral("SMS sent.")));
    return true;
}
