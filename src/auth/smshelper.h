#pragma once

#include <QList>
#include <QString>

// Text messages to customers through the business API's SMS service (a prepaid balance, an
// on/off switch and a sender id per business, kept on the server). Automatic notices are
// best effort: they never show anything and never stop the document behind them; only the
// manual send (SmsPrompt, in the pages) reports its outcome. No widgets here: the
// companion facade sends its notices through the same routines.
class SmsHelper
{
public:
    struct Status
    {
        int balance = 0;
        bool enabled = false;
        QString senderId;
        bool ok = false;
        QString error;
    };

    struct DueInfo
    {
        bool ok = false;
        QString scheduleId;
        QString contractId;
        QString contractNo;
        QString customerName;
        QString phone;
        QString dueDate;
        int sequenceNo = 0;
        double amountDue = 0.0;
    };

    // The signed-in business's numeric id; 0 when there is none.
    static qint64 currentBusinessId();
    static Status fetchStatus();
    static bool setEnabled(bool enabled, QString* error = nullptr);
    static bool setSenderId(const QString& senderId, QString* error = nullptr);
    // One message after the gates (phone, text, business, connection, switch, balance), in
    // that order; a skipped message sets *wasSkipped and says why in *errorOrSkip.
    static bool trySend(const QString& phone, const QString& message, const QString& refType, const QString& refId,
                        QString* errorOrSkip = nullptr, bool* wasSkipped = nullptr);

    static QString shopName();
    static QString templateSale(const QString& shop, const QString& customerName, const QString& invoiceId,
                                double total, double paid, double due);
    static QString templateInstallment(const QString& shop, const QString& customerName, const QString& contractId,
                                       double totalObligation, double emiAmount, int months);
    static QString templateDueReminder(const QString& shop, const QString& customerName, const QString& contractId,
                                       double amountDue, const QString& dueDate);
    static QString templateManualDue(const QString& shop, const QString& customerName, double dueAmount);

    static void notifySaleSaved(const QString& phone, const QString& customerName, const QString& saleId,
                                double total, double paid);
    static void notifyInstallmentCreated(const QString& phone, const QString& customerName, const QString& contractId,
                                         double totalObligation, double emiAmount, int months);
    static void notifyDueReminder(const QString& phone, const QString& customerName, const QString& contractId,
                                  double amountDue, const QString& dueDate);

    // Reminders of unpaid instalments that fell due, at most maxSend (0 to 50) of them and
    // once a day on this device; only the device chosen as the shop's reminder sender sends,
    // so the customers of a shop with several devices get one reminder, not one per device.
    // Instalments already reminded today are not counted, and a due without a phone number
    // is passed over. The number of messages sent. The run's writes never wait for the
    // file's write lock: when another connection holds it, the run stops where it is and
    // sets *deferred, and a run made later the same day carries on.
    static int sendPendingDueReminders(int maxSend, bool* deferred = nullptr);
    // The instalments such a run would remind, oldest due first, at most `limit`: unpaid,
    // due today or earlier, of a running contract ("Active", or "Overdue" once a reversal
    // reopened it) with a phone number, not reminded today. Reads only.
    static QList<DueInfo> remindersDue(int limit);
    // The contract's oldest unpaid instalment (or the one named), for a reminder sent by
    // hand; not ok outside the user's branch view (another branch, or All Branches for
    // anybody but an owner or administrator).
    static DueInfo findDue(const QString& contractId, const QString& scheduleId);
    static QString manualDueText(const DueInfo& due);
    // Marks the instalment reminded today; false when the mark could not be stored (the
    // reminder is then not to be sent: the automatic run would send it again). The day it
    // replaces, empty when none, in *previousMark, for unmarkDue when the message did not
    // go out after all.
    static bool markDueSent(const QString& scheduleId, QString* previousMark = nullptr);
    static void unmarkDue(const QString& scheduleId, const QString& previousMark);
};
