#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "auth/smshelper.h"
#include "query/mobilequery.h"
#include "core/money.h"
#include "data/databasemanager.h"
#include "installment/emicalculator.h"

#include <QDate>

// Installment contracts as the companion screens reach them: the schedule preview, the
// reads, and the contract's life from Draft to collection. Contracts, schedules, postings,
// numbering and branch checks are the data layer's; the facade adds the rights, the check
// that a schedule sent back is the one its terms give, and the SMS after confirmation.

namespace {

bool mayDoInstallments(const QString& right)
{
    return RoleManager::instance().hasPermission(right);
}

// The lines a screen sends back, as the data layer's line records: each element as a map,
// in order, none dropped or changed.
QList<QVariantMap> mobileScheduleLines(const QVariantList& lines)
{
    QList<QVariantMap> out;
    out.reserve(lines.size());
    for (const QVariant& line : lines)
        out.append(line.toMap());
    return out;
}

QVariantMap installmentPreviewResult(const EmiCalculator::ScheduleResult& r)
{
    QVariantList lines;
    if (r.ok) {
        lines.reserve(r.lines.size());
        for (const EmiCalculator::InstallmentLine& l : r.lines)
            lines.append(QVariantMap{{QStringLiteral("sequence"), l.sequence},
                                     {QStringLiteral("dueDate"), l.dueDate.toString(Qt::ISODate)},
                                     {QStringLiteral("openingPrincipal"), l.openingPrincipal},
                                     {QStringLiteral("principalDue"), l.principalDue},
                                     {QStringLiteral("interestDue"), l.interestDue},
                                     {QStringLiteral("amountDue"), l.amountDue},
                                     {QStringLiteral("closingPrincipal"), l.closingPrincipal}});
    }
    // A refused preview carries no figures at all, so a screen cannot show half a plan.
    return {{QStringLiteral("ok"), r.ok},
            {QStringLiteral("error"), r.ok ? QString() : r.error},
            {QStringLiteral("method"), EmiCalculator::methodToString(r.method)},
            {QStringLiteral("financedPrincipal"), r.ok ? r.financedPrincipal : 0.0},
            {QStringLiteral("totalInterest"), r.ok ? r.totalInterest : 0.0},
            {QStringLiteral("totalPayable"), r.ok ? r.totalPayable : 0.0},
            {QStringLiteral("regularInstallment"), r.ok ? r.regularInstallment : 0.0},
            {QStringLiteral("finalInstallment"), r.ok ? r.finalInstallment : 0.0},
            {QStringLiteral("installmentCount"), r.ok ? r.installmentCount : 0},
            {QStringLiteral("lines"), lines}};
}

// The schedule a phone sends back is only a copy of the preview; a stale or altered copy
// (a changed rate, count or date after the preview) would be stored as the contract's
// obligation. It must be the very schedule its terms give: empty when it is.
QString installmentScheduleMismatch(const QVariantMap& terms, const QList<QVariantMap>& lines)
{
    const EmiCalculator::ScheduleResult r = EmiCalculator::generate(EmiCalculator::fromMap(terms));
    if (!r.ok)
        return r.error;
    const QString stale = QStringLiteral("The schedule does not match the contract's terms. Preview the schedule again.");
    const auto figure = [&terms](const char* key) { return terms.value(QLatin1String(key)).toDouble(); };
    if (lines.size() != r.lines.size() || !Money::equal(figure("financed_principal"), r.financedPrincipal)
        || !Money::equal(figure("total_interest"), r.totalInterest)
        || !Money::equal(figure("total_obligation"), r.totalPayable))
        return stale;
    for (int k = 0; k < lines.size(); ++k) {
        const QVariantMap& given = lines[k];
        const EmiCalculator::InstallmentLine& want = r.lines[k];
        const auto same = [&given](const char* key, double value) {
            return Money::equal(given.value(QLatin1String(key)).toDouble(), value);
        };
        if (given.value(QStringLiteral("sequence_no")).toInt() != want.sequence
            || given.value(QStringLiteral("due_date")).toString().left(10) != want.dueDate.toString(Qt::ISODate)
            || !same("opening_principal", want.openingPrincipal) || !same("principal_due", want.principalDue)
            || !same("interest_due", want.interestDue) || !same("amount_due", want.amountDue)
            || !same("closing_principal", want.closingPrincipal))
            return stale;
    }
    return QString();
}

} // namespace

QVariantMap MobileBridge::calculateEmiSchedule(const QVariantMap& input)
{
    EmiCalculator::Input in;
    in.frequency = EmiCalculator::PaymentFrequency::Monthly;
    in.customIntervalDays = 30;
    in.saleTotal = input.value(QStringLiteral("saleTotal")).toDouble();
    in.downPayment = input.value(QStringLiteral("downPayment")).toDouble();
    in.upfrontFees = input.value(QStringLiteral("upfrontFees")).toDouble();
    in.method = EmiCalculator::methodFromString(input.value(QStringLiteral("interestMethod")).toString());
    in.annualRatePercent = input.value(QStringLiteral("annualRate")).toDouble();
    in.installmentCount = input.value(QStringLiteral("installmentCount")).toInt();
    in.frequency = EmiCalculator::frequencyFromString(input.value(QStringLiteral("paymentFrequency")).toString());
    const auto days = input.constFind(QStringLiteral("customIntervalDays"));
    if (days != input.constEnd()) {
        bool ok = false;
        const int value = days->toInt(&ok);
        in.customIntervalDays = ok ? value : 0;
    }
    const QString first = input.value(QStringLiteral("firstDueDate")).toString();
    in.firstDueDate = QDate::fromString(first, Qt::ISODate);
    if (!in.firstDueDate.isValid())
        in.firstDueDate = QDate::fromString(first, QStringLiteral("yyyy-MM-dd"));
    in.contractStartDate = QDate::fromString(input.value(QStringLiteral("contractStartDate")).toString(), Qt::ISODate);
    if (!in.contractStartDate.isValid())
        in.contractStartDate = in.firstDueDate.isValid() ? in.firstDueDate : QDate::currentDate();
    return installmentPreviewResult(EmiCalculator::generate(in));
}

// ---- Reads: the data layer limits each to the branches the user may read ----------------

QVariantMap MobileBridge::installmentDashboardStats()
{
    return DatabaseManager::instance().getInstallmentDashboardStats();
}

QVariantList MobileBridge::installmentContracts(const QString& search, const QString& status, int limit, int offset)
{
    return rowsToList(DatabaseManager::instance().getInstallmentContractList(search, status, MobileQuery::listLimit(limit),
                                                                             qMax(0, offset)));
}

int MobileBridge::installmentContractCount(const QString& search, const QString& status)
{
    return DatabaseManager::instance().countInstallmentContractList(search, status);
}

QVariantMap MobileBridge::installmentContract(const QString& contractId)
{
    return DatabaseManager::instance().getInstallmentContract(contractId);
}

QVariantList MobileBridge::installmentSchedule(const QString& contractId)
{
    return rowsToList(DatabaseManager::instance().getInstallmentSchedule(contractId));
}

QVariantList MobileBridge::installmentPayments(const QString& contractId)
{
    return rowsToList(DatabaseManager::instance().getInstallmentPayments(contractId));
}

QVariantList MobileBridge::installmentPaymentHistory(const QString& search, int limit, int offset)
{
    return rowsToList(DatabaseManager::instance().getInstallmentPaymentHistory(search, MobileQuery::listLimit(limit),
                                                                               qMax(0, offset)));
}

int MobileBridge::installmentPaymentHistoryCount(const QString& search)
{
    return DatabaseManager::instance().countInstallmentPaymentHistory(search);
}

QVariantList MobileBridge::installmentWarnings(const QString& search, const QString& level, int days, int limit)
{
    // A negative window looks no further ahead than today.
    return rowsToList(DatabaseManager::instance().getInstallmentWarnings(search, level, qMax(0, days),
                                                                         MobileQuery::listLimit(limit)));
}

QVariantList MobileBridge::dueInstallments(const QString& asOfDate, bool overdueOnly, int limit)
{
    return rowsToList(DatabaseManager::instance().getDueInstallments(asOfDate, overdueOnly, MobileQuery::listLimit(limit)));
}

// ---- The contract's life ---------------------------------------------------------------

QString MobileBridge::createInstallmentContract(const QVariantMap& header, const QVariantList& scheduleLines)
{
    if (!mayDoInstallments(QStringLiteral("sales.create"))) {
        setError(QStringLiteral("You do not have permission to create installment contracts."));
        return {};
    }
    const QVariantMap terms = MobileQuery::withoutControlKeys(header);
    const QList<QVariantMap> lines = mobileScheduleLines(scheduleLines);
    const QString mismatch = installmentScheduleMismatch(terms, lines);
    if (!mismatch.isEmpty()) {
        setError(mismatch);
        return {};
    }
    QString err;
    const QString id = DatabaseManager::instance().createInstallmentContract(terms, lines, &err);
    if (id.isEmpty())
        setError(err);
    return id;
}

bool MobileBridge::updateInstallmentDraft(const QString& contractId, const QVariantMap& header,
                                          const QVariantList& scheduleLines)
{
    if (!mayDoInstallments(QStringLiteral("sales.edit"))) {
        setError(QStringLiteral("You do not have permission to edit installment contracts."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap changes = MobileQuery::withoutControlKeys(header);
    // A key the header leaves out keeps its stored value, so the stored terms are the ones
    // the new schedule must match where the header is silent.
    QVariantMap terms = dm.getInstallmentContract(contractId);
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        terms.insert(it.key(), it.value());
    const QList<QVariantMap> lines = mobileScheduleLines(scheduleLines);
    QString err;
    if (terms.value(QStringLiteral("status")).toString() == QLatin1String("Draft"))
        err = installmentScheduleMismatch(terms, lines);
    const bool ok = err.isEmpty() && dm.updateInstallmentDraft(contractId, changes, lines, &err);
    if (!ok)
        setError(err);
    return ok;
}

bool MobileBridge::confirmInstallmentContract(const QString& contractId)
{
    setError(QString());
    // Confirmation posts the down payment: it needs the right to sell and a branch money
    // may be written in.
    if (!mayDoInstallments(QStringLiteral("sales.create"))) {
        setError(QStringLiteral("You do not have permission to confirm installment contracts."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    if (!dm.confirmInstallmentContract(contractId, &err)) {
        setError(err);
        return false;
    }
    const QVariantMap contract = dm.getInstallmentContract(contractId);
    if (!contract.isEmpty()) {
        const QList<QVariantMap> schedule = dm.getInstallmentSchedule(contractId);
        const double first = schedule.isEmpty() ? 0.0 : schedule.first().value(QStringLiteral("amount_due")).toDouble();
        // Best effort: a message that cannot go out never undoes the contract.
        SmsHelper::notifyInstallmentCreated(contract.value(QStringLiteral("customer_phone")).toString(),
                                            contract.value(QStringLiteral("customer_name")).toString(), contractId,
                                            contract.value(QStringLiteral("total_obligation")).toDouble(), first,
                                            int(schedule.size()));
    }
    return true;
}

QVariantMap MobileBridge::collectInstallmentPayment(const QString& contractId, double amount,
                                                    const QString& paymentMethod, int accountId,
                                                    const QString& referenceNo, const QString& notes,
                                                    const QString& idempotencyKey)
{
    const auto refused = [this](const QString& message) {
        setError(message);
        return QVariantMap{{QStringLiteral("ok"), false},
                           {QStringLiteral("paymentId"), QString()},
                           {QStringLiteral("error"), message}};
    };
    if (!mayDoInstallments(QStringLiteral("sales.edit")))
        return refused(QStringLiteral("You do not have permission to collect installment payments."));
    if (!inFinancialBranch())
        return refused(lastError());
    QString err;
    QString paymentId;
    const bool ok = DatabaseManager::instance().collectInstallmentPayment(
        contractId, amount, paymentMethod, accountId, referenceNo, notes, &err, &paymentId, idempotencyKey);
    if (!ok)
        return refused(err);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("paymentId"), paymentId}, {QStringLiteral("error"), QString()}};
}

bool MobileBridge::reverseInstallmentPayment(const QString& paymentId)
{
    if (!mayDoInstallments(QStringLiteral("accounts.delete"))) {
        setError(QStringLiteral("You do not have permission to reverse installment payments."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString err;
    const bool ok = DatabaseManager::instance().reverseInstallmentPayment(paymentId, &err);
    setError(ok ? QString() : err);
    return ok;
}

bool MobileBridge::deleteInstallmentPayment(const QString& paymentId)
{
    // A collection is never removed: its money went through the accounts, so it is undone
    // by the opposite movement and stays on record as Reversed.
    return reverseInstallmentPayment(paymentId);
}

bool MobileBridge::deleteInstallmentContract(const QString& contractId)
{
    if (!mayDoInstallments(QStringLiteral("sales.delete"))) {
        setError(QStringLiteral("You do not have permission to delete installment contracts."));
        return false;
    }
    QString err;
    const bool ok = DatabaseManager::instance().deleteInstallmentContract(contractId, &err);
    if (!ok)
        setError(err);
    return ok;
}

bool MobileBridge::updateInstallmentContractInfo(const QString& contractId, const QString& customerPhone,
                                                 const QString& notes, const QVariantMap& dueDates)
{
    if (!mayDoInstallments(QStringLiteral("sales.edit"))) {
        setError(QStringLiteral("You do not have permission to edit installment contracts."));
        return false;
    }
    QMap<int, QString> dates;
    // Keys in key order, so the later of two keys naming the same installment wins; a key
    // that is not a number names installment 0, which no schedule row has.
    for (auto it = dueDates.constBegin(); it != dueDates.constEnd(); ++it) {
        bool ok = false;
        const int sequence = it.key().toInt(&ok, 10);
        dates.insert(ok ? sequence : 0, it.value().toString());
    }
    QString err;
    const bool ok =
        DatabaseManager::instance().updateInstallmentContractInfo(contractId, customerPhone, notes, dates, &err);
    if (!ok)
        setError(err);
    return ok;
}
