#include "auth/smshelper.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"

#include <QDate>
#include <QHash>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const char kReminderSenderKey[] = "sms_reminder_sender";
constexpr int kMostRemindersPerRun = 50;
constexpr double kSmsMoneyTolerance = 0.009;

QString smsTaka(double amount)
{
    return QString::number(amount, 'f', 0);
}

QString nameOrCustomer(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("গ্রাহক") : name;
}

QString todayText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// One row per instalment reminded, with the day it last was: kept apart from the shop's
// settings, which every settings save reads whole and sends to the other devices.
bool ensureReminderTable(const QSqlDatabase& db, bool* busy = nullptr)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sms_reminders_sent (schedule_id TEXT PRIMARY KEY, "
                              "sent_on TEXT NOT NULL)")))
        return true;
    if (busy)
        *busy = MainWriterWait::isBusy(q.lastError());
    return false;
}

// Today's mark of the instalment, with the day it replaces (empty when none) in
// *previous; false when it could not be stored, with *busy set when that was because
// another connection held the write lock.
bool storeReminderSent(const QString& scheduleId, QString* previous, bool* busy = nullptr)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!ensureReminderTable(db, busy))
        return false;
    QSqlQuery q(db);
    const auto failed = [&] {
        if (busy)
            *busy = MainWriterWait::isBusy(q.lastError());
        return false;
    };
    if (previous) {
        q.prepare(QStringLiteral("SELECT sent_on FROM sms_reminders_sent WHERE schedule_id=?"));
        q.addBindValue(scheduleId);
        if (!q.exec())
            return failed();
        *previous = q.next() ? q.value(0).toString() : QString();
        q.finish();
    }
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sms_reminders_sent (schedule_id, sent_on) VALUES (?,?)"));
    q.addBindValue(scheduleId);
    q.addBindValue(todayText());
    return q.exec() || failed();
}

// Puts back the mark a reminder that did not go out replaced; false when it could not be.
bool restoreReminderMark(const QString& scheduleId, const QString& previous)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (previous.isEmpty()) {
        q.prepare(QStringLiteral("DELETE FROM sms_reminders_sent WHERE schedule_id=?"));
        q.addBindValue(scheduleId);
    } else {
        q.prepare(QStringLiteral("UPDATE sms_reminders_sent SET sent_on=? WHERE schedule_id=?"));
        q.addBindValue(previous);
        q.addBindValue(scheduleId);
    }
    return q.exec();
}

// The marks of the automatic run's reminders that did not go out and could not be put back
// at once (another connection held the write lock): put back at the start of the next run,
// so the reminder goes out with it.
QHash<QString, QString>& marksToPutBack()
{
    static QHash<QString, QString> marks;
    return marks;
}

// The one device of the shop that sends the automatic reminders: the first to run them
// claims the shop setting, which travels to the other devices with the shop's settings.
// *busy is set when the claim could not be written because another connection held the
// write lock.
bool isReminderSender(bool* busy)
{
    const QString self = ApiClient::instance().deviceUuid().trimmed();
    if (self.isEmpty())
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(kReminderSenderKey));
    if (!q.exec())
        return false;
    const QString sender = q.next() ? q.value(0).toString().trimmed() : QString();
    if (!sender.isEmpty())
        return sender == self;
    q.finish();
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?,?)"));
    q.addBindValue(QLatin1String(kReminderSenderKey));
    q.addBindValue(self);
    if (q.exec())
        return true;
    *busy = MainWriterWait::isBusy(q.lastError());
    return false;
}

QString lastRunKey(qint64 businessId)
{
    return QStringLiteral("Sms/LastReminderRun/%1").arg(businessId);
}

} // namespace

qint64 SmsHelper::currentBusinessId()
{
    bool ok = false;
    const qint64 id = AuthManager::instance().businessId().trimmed().toLongLong(&ok, 10);
    return ok && id > 0 ? id : 0;
}

SmsHelper::Status SmsHelper::fetchStatus()
{
    Status status;
    const qint64 businessId = currentBusinessId();
    ApiClient& api = ApiClient::instance();
    if (businessId <= 0) {
        status.error = QStringLiteral("No business selected / offline");
        return status;
    }
    if (!api.isConfigured() || !api.isLoggedIn()) {
        status.error = QStringLiteral("Cloud API not configured or not logged in");
        return status;
    }
    QVariantMap sms;
    if (!api.getSmsStatus(businessId, &sms)) {
        status.error = api.lastError();
        return status;
    }
    status.ok = true;
    status.balance = sms.value(QStringLiteral("balance")).toInt();
    status.enabled = sms.value(QStringLiteral("enabled")).toBool();
    status.senderId = sms.value(QStringLiteral("sender_id")).toString();
    return status;
}

bool SmsHelper::setEnabled(bool enabled, QString* error)
{
    const qint64 businessId = currentBusinessId();
    if (businessId <= 0) {
        if (error)
            *error = QStringLiteral("No business selected");
        return false;
    }
    ApiClient& api = ApiClient::instance();
    if (api.setSmsSettings(businessId, enabled, QString()))
        return true;
    if (error)
        *error = api.lastError();
    return false;
}

bool SmsHelper::setSenderId(const QString& senderId, QString* error)
{
    const Status status = fetchStatus();
    if (!status.ok) {
        if (error)
            *error = status.error;
        return false;
    }
    ApiClient& api = ApiClient::instance();
    // A null id would leave the server's sender id as it is.
    if (api.setSmsSettings(currentBusinessId(), status.enabled, senderId.isNull() ? QStringLiteral("") : senderId))
        return true;
    if (error)
        *error = api.lastError();
    return false;
}

bool SmsHelper::trySend(const QString& phone, const QString& message, const QString& refType, const QString& refId,
                        QString* errorOrSkip, bool* wasSkipped)
{
    if (wasSkipped)
        *wasSkipped = false;
    const auto skip = [&](const QString& reason) {
        if (errorOrSkip)
            *errorOrSkip = reason;
        if (wasSkipped)
            *wasSkipped = true;
        return false;
    };
    const QString number = phone.trimmed();
    if (number.isEmpty())
        return skip(QStringLiteral("No phone number"));
    if (message.trimmed().isEmpty())
        return skip(QStringLiteral("Empty message"));
    const qint64 businessId = currentBusinessId();
    if (businessId <= 0)
        return skip(QStringLiteral("Offline / no business"));
    ApiClient& api = ApiClient::instance();
    if (!api.isConfigured() || !api.isLoggedIn())
        return skip(QStringLiteral("Not connected to cloud"));
    QVariantMap sms;
    // A status that cannot be read does not stop the send: the server decides then.
    if (api.getSmsStatus(businessId, &sms)) {
        if (!sms.value(QStringLiteral("enabled")).toBool())
            return skip(QStringLiteral("SMS disabled in Settings"));
        if (sms.value(QStringLiteral("balance")).toInt() <= 0)
            return skip(QStringLiteral("SMS balance is 0"));
    }
    if (api.sendSms(businessId, number, message, refType, refId, nullptr))
        return true;
    if (errorOrSkip)
        *errorOrSkip = api.lastError();
    return false;
}

QString SmsHelper::shopName()
{
    const QString branchName =
        DatabaseManager::instance().branchSetting(QStringLiteral("shop_name"), QString(), 0).trimmed();
    if (!branchName.isEmpty())
        return branchName;
    const QString business =
        AuthManager::instance().currentBusiness().value(QStringLiteral("name")).toString().trimmed();
    return business.isEmpty() ? QStringLiteral("Shop") : business;
}

// Each text is filled in one pass, so a "%2" inside a name stays as typed.
QString SmsHelper::templateSale(const QString& shop, const QString& customerName, const QString& invoiceId,
                                double total, double paid, double due)
{
    QString text = QStringLiteral("প্রিয় %1, আপনার ক্রয় সম্পন্ন হয়েছে। ইনভয়েস: %2, মোট: %3 টাকা")
                       .arg(nameOrCustomer(customerName), invoiceId, smsTaka(total));
    if (paid > kSmsMoneyTolerance)
        text += QStringLiteral(", পরিশোধ: ") + smsTaka(paid);
    if (due > kSmsMoneyTolerance)
        text += QStringLiteral(", বাকি: ") + smsTaka(due);
    return text + QStringLiteral("। - ") + shop;
}

QString SmsHelper::templateInstallment(const QString& shop, const QString& customerName, const QString& contractId,
                                       double totalObligation, double emiAmount, int months)
{
    return QStringLiteral("প্রিয় %1, কিস্তি চুক্তি %2 তৈরি হয়েছে। মোট দায়: %3 টাকা, মাসিক কিস্তি: %4 টাকা (%5 কিস্তি)। - %6")
        .arg(nameOrCustomer(customerName), contractId, smsTaka(totalObligation), smsTaka(emiAmount), QString::number(months),
             shop);
}

QString SmsHelper::templateDueReminder(const QString& shop, const QString& customerName, const QString& contractId,
                                       double amountDue, const QString& dueDate)
{
    return QStringLiteral("প্রিয় %1, আপনার কিস্তি (%2) %3 টাকা %4 তারিখে বাকি আছে। অনুগ্রহ করে পরিশোধ করুন। - %5")
        .arg(nameOrCustomer(customerName), contractId, smsTaka(amountDue), dueDate, shop);
}

QString SmsHelper::templateManualDue(const QString& shop, const QString& customerName, double dueAmount)
{
    return QStringLiteral("প্রিয় %1, আপনার বকেয়া %2 টাকা পরিশোধের অনুরোধ করা হচ্ছে। - %3")
        .arg(nameOrCustomer(customerName), smsTaka(dueAmount), shop);
}

void SmsHelper::notifySaleSaved(const QString& phone, const QString& customerName, const QString& saleId, double total,
                                double paid)
{
    trySend(phone, templateSale(shopName(), customerName, saleId, total, paid, qMax(0.0, total - paid)),
            QStringLiteral("sale"), saleId);
}

void SmsHelper::notifyInstallmentCreated(const QString& phone, const QString& customerName, const QString& contractId,
                                         double totalObligation, double emiAmount, int months)
{
    trySend(phone, templateInstallment(shopName(), customerName, contractId, totalObligation, emiAmount, months),
            QStringLiteral("installment"), contractId);
}

void SmsHelper::notifyDueReminder(const QString& phone, const QString& customerName, const QString& contractId,
                                  double amountDue, const QString& dueDate)
{
    trySend(phone, templateDueReminder(shopName(), customerName, contractId, amountDue, dueDate),
            QStringLiteral("due_reminder"), contractId + QLatin1Char('_') + dueDate);
}

int SmsHelper::sendPendingDueReminders(int maxSend, bool* deferred)
{
    if (deferred)
        *deferred = false;
    // Each reminder is a paid message: the run has a firm bound whatever it is given.
    const int limit = qBound(0, maxSend, kMostRemindersPerRun);
    DatabaseManager& dm = DatabaseManager::instance();
    const qint64 businessId = currentBusinessId();
    if (limit == 0 || !dm.isOpen() || businessId <= 0)
        return 0;
    const QString today = todayText();
    // The run comes from a timer of the interface thread. Its writes (the claim, the marks)
    // never wait for another connection's write lock (a fill of kept sums, a rebuild, a
    // pull), which would hold the window for seconds on a large file: a write refused so
    // ends the run, which is then made again later the same day from where it stopped
    // (the reminders already marked today are not read again).
    bool busy = false;
    const auto stopForNow = [&] {
        if (deferred)
            *deferred = true;
        return 0;
    };
    QHash<QString, QString>& putBack = marksToPutBack();
    if (!putBack.isEmpty()) {
        const MainWriterWait::NoWaitScope noWait(dm.database());
        for (auto it = putBack.begin(); it != putBack.end();)
            it = restoreReminderMark(it.key(), it.value()) ? putBack.erase(it) : std::next(it);
        if (!putBack.isEmpty())
            return stopForNow();
    }
    QSettings machine;
    const QString lastRun = machine.value(lastRunKey(businessId)).toString();
    if (lastRun == today)
        return 0;
    {
        const MainWriterWait::NoWaitScope noWait(dm.database());
        const bool sender = isReminderSender(&busy) && ensureReminderTable(dm.database(), &busy);
        if (busy)
            return stopForNow();
        if (!sender)
            return 0;
    }
    const Status status = fetchStatus();
    if (!status.ok || !status.enabled || status.balance <= 0)
        return 0;
    machine.setValue(lastRunKey(businessId), today);

    const QList<DueInfo> reminders = remindersDue(limit);

    // The status was read once for the run; each reminder is one request.
    ApiClient& api = ApiClient::instance();
    const QString shop = shopName();
    int sent = 0;
    for (const DueInfo& r : reminders) {
        // Marked before it goes out: a reminder whose mark cannot be kept is not sent, so
        // no later run of the day sends it again; one that fails is unmarked.
        QString previous;
        bool marked = false;
        {
            const MainWriterWait::NoWaitScope noWait(dm.database());
            marked = storeReminderSent(r.scheduleId, &previous, &busy);
        }
        if (busy) {
            // Not a run of the day yet: the next one takes it up.
            if (lastRun.isEmpty())
                machine.remove(lastRunKey(businessId));
            else
                machine.setValue(lastRunKey(businessId), lastRun);
            stopForNow();
            break;
        }
        if (!marked)
            continue;
        const QString text = templateDueReminder(shop, r.customerName, r.contractId, r.amountDue, r.dueDate);
        // The request waits in an event loop: no write of this run is refused meanwhile.
        if (!api.sendSms(businessId, r.phone, text, QStringLiteral("due_reminder"), r.scheduleId, nullptr)) {
            const MainWriterWait::NoWaitScope noWait(dm.database());
            if (!restoreReminderMark(r.scheduleId, previous))
                marksToPutBack().insert(r.scheduleId, previous);
            continue;
        }
        ++sent;
    }
    return sent;
}

QList<SmsHelper::DueInfo> SmsHelper::remindersDue(int limit)
{
    QList<DueInfo> reminders;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (limit <= 0 || !ensureReminderTable(db))
        return reminders;
    const QString today = todayText();
    // The open instalments of one branch come off their index in due order, so a branch's
    // read stops at its first `limit` reminders instead of sorting every open instalment
    // (or walking the paid history by due date). The one reminder device serves every
    // branch, so each is read and the oldest dues of all of them are kept.
    QList<int> branches;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id FROM branches ORDER BY id")))
        return reminders;
    while (q.next())
        branches.append(q.value(0).toInt());
    // Instalments reminded today and dues without a phone number are left out here, so they
    // neither take a place in the run nor stop it. A running contract is stored "Active", or
    // "Overdue" once a reversal reopened it.
    q.prepare(QStringLiteral(
        "SELECT s.schedule_id, s.contract_id, s.due_date, s.amount_due, s.amount_paid, c.customer_name, "
        "TRIM(c.customer_phone), s.sequence_no, c.contract_no FROM installment_schedule s "
        "JOIN installment_contracts c ON c.contract_id=s.contract_id "
        "LEFT JOIN sms_reminders_sent r ON r.schedule_id=s.schedule_id "
        "WHERE s.branch_id=? AND s.status IN ('Pending','Partial','Overdue') AND s.amount_due > s.amount_paid + 0.009 "
        "AND s.due_date <= ? AND c.status IN ('Active','Overdue') "
        "AND TRIM(COALESCE(c.customer_phone,''))<>'' AND (r.sent_on IS NULL OR r.sent_on<>?) "
        "ORDER BY s.due_date, s.sequence_no LIMIT ?"));
    for (int branch : std::as_const(branches)) {
        q.addBindValue(branch);
        q.addBindValue(today);
        q.addBindValue(today);
        q.addBindValue(limit);
        if (!q.exec())
            return {};
        while (q.next()) {
            DueInfo due;
            due.ok = true;
            due.scheduleId = q.value(0).toString();
            due.contractId = q.value(1).toString();
            due.dueDate = q.value(2).toString().left(10);
            due.amountDue = q.value(3).toDouble() - q.value(4).toDouble();
            due.customerName = q.value(5).toString();
            due.phone = q.value(6).toString();
            due.sequenceNo = q.value(7).toInt();
            due.contractNo = q.value(8).toString();
            reminders.append(due);
        }
    }
    std::stable_sort(reminders.begin(), reminders.end(), [](const DueInfo& a, const DueInfo& b) {
        return a.dueDate != b.dueDate ? a.dueDate < b.dueDate : a.sequenceNo < b.sequenceNo;
    });
    if (reminders.size() > limit)
        reminders.resize(limit);
    return reminders;
}

SmsHelper::DueInfo SmsHelper::findDue(const QString& contractId, const QString& scheduleId)
{
    DueInfo due;
    if (contractId.trimmed().isEmpty())
        return due;
    DatabaseManager& dm = DatabaseManager::instance();
    // Only a due of the branch view is found, under the rules the contract reads keep: a
    // reminder names a customer and an amount, never another branch's.
    QString sql = QStringLiteral(
        "SELECT s.schedule_id, s.contract_id, s.due_date, s.sequence_no, s.amount_due, s.amount_paid, c.contract_no, "
        "c.customer_name, c.customer_phone FROM installment_schedule s "
        "JOIN installment_contracts c ON c.contract_id=s.contract_id WHERE s.contract_id=? "
        "AND s.status IN ('Pending','Partial','Overdue') AND s.amount_due > s.amount_paid + 0.009")
        + dm.branchReadClause(QStringLiteral("s")) + dm.branchReadClause(QStringLiteral("c"));
    if (!scheduleId.trimmed().isEmpty())
        sql += QStringLiteral(" AND s.schedule_id=?");
    sql += QStringLiteral(" ORDER BY s.due_date, s.sequence_no LIMIT 1");
    QSqlQuery q(dm.database());
    q.prepare(sql);
    q.addBindValue(contractId);
    if (!scheduleId.trimmed().isEmpty())
        q.addBindValue(scheduleId);
    if (!q.exec() || !q.next())
        return due;
    due.ok = true;
    due.scheduleId = q.value(0).toString();
    due.contractId = q.value(1).toString();
    due.dueDate = q.value(2).toString().left(10);
    due.sequenceNo = q.value(3).toInt();
    due.amountDue = q.value(4).toDouble() - q.value(5).toDouble();
    due.contractNo = q.value(6).toString();
    if (due.contractNo.isEmpty())
        due.contractNo = due.contractId;
    due.customerName = q.value(7).toString();
    due.phone = q.value(8).toString().trimmed();
    return due;
}

QString SmsHelper::manualDueText(const DueInfo& due)
{
    return templateDueReminder(shopName(), due.customerName, due.contractNo, due.amountDue, due.dueDate);
}

bool SmsHelper::markDueSent(const QString& scheduleId, QString* previousMark)
{
    if (scheduleId.trimmed().isEmpty())
        return false;
    // A mark set by hand stands, whatever the automatic run meant to put back.
    marksToPutBack().remove(scheduleId);
    return storeReminderSent(scheduleId, previousMark);
}

void SmsHelper::unmarkDue(const QString& scheduleId, const QString& previousMark)
{
    if (!scheduleId.trimmed().isEmpty())
        restoreReminderMark(scheduleId, previousMark);
}
