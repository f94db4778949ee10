#pragma once

#include <QString>

class QWidget;

// The manual text message of the customer pages: the user types (or edits) the message,
// it goes out through SmsHelper::trySend, and the outcome is shown.
namespace SmsPrompt {

// Asks for the text (prefilled), sends it and says how it went; true when it was sent.
bool sendManual(QWidget* parent, const QString& phone, const QString& defaultMessage, const QString& refType,
                const QString& refId);

} // namespace SmsPrompt
