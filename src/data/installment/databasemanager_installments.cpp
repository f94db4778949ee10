/*
 * Checks installment terms against their schedule, stores a contract with its lines, and moves it
 * from Draft to Active. Creating and editing both pass through installmentTermsProblem before
 * anything is written, and both write their rows through insertInstallmentLines, so the two paths
 * accept and store the same shape of schedule. Creating and linking share installmentSaleProblem
 * for the sale. The public methods first settle the branch for writing, then run their checks,
 * then open the transaction, write, queue the outbox records and commit last. The status='Draft'
 * condition in the UPDATE statements is what ends editing and linking once a contract has been
 * confirmed.
 */
#include "data/databasemanager.h"

#include "core/figurelimits.h"
#include "core/money.h"
#include "data/installment/installmentagreements.h"
#include "data/installment/installmentsql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Installment contracts while they are drafts, and the step that puts them into effect.
// Every write runs under one TransactionGuard with its outbox records inside it, so a
// caller (the installment page) can run the sale, the link and the confirmation as one
// transaction, and a refusal anywhere leaves nothing behind.

namespace {

// A text column: an absent or empty value is stored as NULL.
QVariant installmentText(const QVariantMap& m, const char* key)
{
    // A missing key, a null value and an empty string all give empty text here, so the three cases
    // are stored alike. Text made only of blanks is not empty and is kept as it stands.
    const QString v = m.value(QLatin1String(key)).toString();
    return v.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v);
}

// A money or rate figure: absent or empty reads as 0; anything else must be a finite number.
bool installmentNumber(const QVariantMap& m, const char* key, double* out)
{
    const QVariant v = m.value(QLatin1String(key));
    if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) {
        *out = 0.0;
        return true;
    }
    // The finite test is separate because Qt converts texts such as "nan" and "inf" successfully.
    // A NaN would then slip past checks like value < 0, which are false for it. When the result is
    // false, *out must not be used.
    bool ok = false;
    *out = v.toDouble(&ok);
    return ok && std::isfinite(*out);
}

QString installmentScheduleId(const QVariantMap& line, const QString& contractId)
{
    const QString given = line.value(QStringLiteral("schedule_id")).toString();
    if (!given.isEmpty())
        return given;
    return QStringLiteral("IS-%1-%2")
        .arg(contractId)
        .arg(line.value(QStringLiteral("sequence_no")).toInt(), 3, 10, QLatin1Char('0'));
}

// The terms and the schedule must agree before they are stored: a schedule that does not
// add up to what the contract says is owed leaves a contract that never completes, or
// completes with installments still open.
QString installmentTermsProblem(const QVariantMap& terms, const QList<QVariantMap>& lines)
{
    // Returns an empty string when the terms are sound, otherwise the message for the first rule
    // broken. A set that passes: sale 1200, down payment 200, financed 1000, interest 100,
    // obligation 1100, with lines whose principal sums to 1000 and interest to 100. The down
    // payment is not part of the obligation.
    double sale = 0, down = 0, financed = 0, rate = 0, interest = 0, obligation = 0, fees = 0;
    if (!installmentNumber(terms, "sale_total", &sale) || !installmentNumber(terms, "down_payment", &down)
        || !installmentNumber(terms, "financed_principal", &financed)
        || !installmentNumber(terms, "annual_rate", &rate)
        || !installmentNumber(terms, "total_interest", &interest)
        || !installmentNumber(terms, "total_obligation", &obligation)
        || !installmentNumber(terms, "upfront_fees", &fees) || sale < 0 || down < 0 || financed < 0 || rate < 0
        || interest < 0 || obligation < 0 || fees < 0)
        return QStringLiteral("The contract amounts must be numbers of zero or more.");
    // Being finite and not negative is not enough for these figures; FigureLimits also sets how
    // large each may be. An empty answer means the value is accepted.
    for (const auto& [field, value] : {std::pair{QStringLiteral("Sale total"), sale},
                                       std::pair{QStringLiteral("Down payment"), down},
                                       std::pair{QStringLiteral("Financed principal"), financed},
                                       std::pair{QStringLiteral("Upfront fees"), fees}}) {
        if (const QString beyond = FigureLimits::amountRefusal(field, value); !beyond.isEmpty())
            return beyond;
    }
    if (const QString beyond = FigureLimits::ratePercentRefusal(QStringLiteral("Interest rate"), rate,
                                                                FigureLimits::kLargestInstallmentRatePercent);
        !beyond.isEmpty())
        return beyond;
    // The tolerance lets a down payment equal to the sale total through even when the two doubles
    // differ by a rounding residue.
    if (down > sale + Money::kTolerance)
        return QStringLiteral("Down payment cannot exceed sale total.");
    // Collections are spread over the installments only, so a fee that no installment
    // carries could never be collected and the contract would never complete.
    if (fees > Money::kTolerance)
        return QStringLiteral("Upfront fees are not part of any installment; take them with the down payment.");
    // Compared through Money::equal because a difference of doubles seldom matches exactly. With a
    // sale of 1200 and 200 down, only a financed amount of 1000 passes.
    if (!Money::equal(financed, sale - down))
        return QStringLiteral("The financed amount must be the sale total less the down payment.");
    bool countOk = false;
    // A missing count reads as 0 and so matches only an empty schedule. A count that is present
    // but not a number is refused, even though its conversion would also give 0.
    const int count = terms.value(QStringLiteral("installment_count"), 0).toInt(&countOk);
    if ((!countOk && terms.contains(QStringLiteral("installment_count"))) || count != lines.size())
        return QStringLiteral("The schedule must have as many lines as the contract has installments.");
    // A contract without lines is accepted only when nothing is financed, as when the down payment
    // covers the whole sale. The checks below need at least one line to work on.
    if (lines.isEmpty()) {
        if (financed > Money::kTolerance)
            return QStringLiteral("Installment count must be at least 1.");
        return QString();
    }

    double principalSum = 0, interestSum = 0, amountSum = 0;
    QDate previous;
    // Walks the lines in the order given, since both the numbering and the due dates are judged
    // against position. The three sums are compared with the contract only after the last line has
    // passed its own checks.
    for (int k = 0; k < lines.size(); ++k) {
        const QVariantMap& line = lines[k];
        const QString n = QString::number(k + 1);
        // Numbers must run 1, 2, 3 without gap or repeat. A missing sequence_no reads as 0 and
        // fails on any line. This also keeps the ids built by installmentScheduleId distinct
        // within one contract.
        if (line.value(QStringLiteral("sequence_no")).toInt() != k + 1)
            return QStringLiteral("Installment %1 is out of order in the schedule.").arg(n);
        const QString dueText = line.value(QStringLiteral("due_date")).toString();
        // Only the yyyy-MM-dd form parses. The text itself is what gets stored later, so other
        // date forms must be stopped here.
        const QDate due = QDate::fromString(dueText, QStringLiteral("yyyy-MM-dd"));
        if (!due.isValid())
            return QStringLiteral("Installment %1 has no valid due date.").arg(n);
        // previous is invalid on the first line, which therefore has nothing to be compared with.
        // Two installments may fall due on the same day; only a step backwards is refused.
        if (previous.isValid() && due < previous)
            return QStringLiteral("Installment %1 falls due before the one before it.").arg(n);
        previous = due;
        double opening = 0, principal = 0, lineInterest = 0, amount = 0, closing = 0;
        if (!installmentNumber(line, "opening_principal", &opening) || !installmentNumber(line, "principal_due", &principal)
            || !installmentNumber(line, "interest_due", &lineInterest) || !installmentNumber(line, "amount_due", &amount)
            || !installmentNumber(line, "closing_principal", &closing) || opening < 0 || principal < 0
            || lineInterest < 0 || amount < 0 || closing < 0)
            return QStringLiteral("Installment %1 has an amount that is not valid.").arg(n);
        // Checked on each line as well as in the totals, because errors on two lines could cancel
        // out: lines of 90 and 110 would still add up to 200 where each should be 100.
        if (!Money::equal(amount, principal + lineInterest))
            return QStringLiteral("Installment %1's amount is not its principal plus its interest.").arg(n);
        principalSum += principal;
        interestSum += lineInterest;
        amountSum += amount;
    }
    // Principal and interest are compared separately, so an amount moved from one to the other is
    // noticed even though the overall sum stays the same.
    if (!Money::equal(principalSum, financed))
        return QStringLiteral("The schedule's principal does not add up to the financed amount.");
    if (!Money::equal(interestSum, interest))
        return QStringLiteral("The schedule's interest does not add up to the total interest.");
    if (!Money::equal(amountSum, obligation))
        return QStringLiteral("The schedule does not add up to the total the customer owes.");
    return QString();
}

// A sale may carry one live contract, of its own customer, in the write branch: collections
// raise the linked sale's paid amount. Empty when the link is sound.
QString installmentSaleProblem(QSqlDatabase db, const QString& saleId, const QString& customerId,
                               const QString& contractId, int branch)
{
    // The sale is looked up by id and branch together, so a sale of another branch gives the same
    // answer as one that does not exist. A failed query also ends in that refusal.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT customer_id FROM sales WHERE sale_id=? AND branch_id=?"));
    q.addBindValue(saleId);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return QStringLiteral("The linked sale does not belong to the selected branch.");
    const QString saleCustomer = q.value(0).toString();
    // The customers are compared only when both sides name one. A sale without a customer, or a
    // contract without one, does not block the link.
    if (!saleCustomer.isEmpty() && !customerId.isEmpty() && saleCustomer != customerId)
        return QStringLiteral("The selected customer does not match the linked sale.");
    // The contract's own id is left out of the search, so linking a draft again to the sale it
    // already has is allowed. Contracts with deleted_at set do not count, which frees their sale
    // for a new contract.
    q.prepare(QStringLiteral("SELECT 1 FROM installment_contracts WHERE sale_id=? AND contract_id<>? "
                             "AND branch_id=? AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
    q.addBindValue(saleId);
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return q.lastError().text();
    if (q.next())
        return QStringLiteral("This sale is already linked to another installment contract.");
    return QString();
}

// New schedule rows: nothing is collected on a draft, so every row starts unpaid.
bool insertInstallmentLines(QSqlDatabase db, const QString& contractId, int branchId,
                            const QList<QVariantMap>& lines, QString* error)
{
    // Must run inside the caller's transaction: it stops at the first failing row, and the rows
    // inserted before it go away only when the caller leaves without committing.
    QSqlQuery q(db);
    // Prepared once and run for each line; after exec() the next addBindValue() starts again at
    // the first placeholder. amount_paid and status are literals in the statement and take no
    // bound value.
    q.prepare(QStringLiteral("INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, "
                             "opening_principal, principal_due, interest_due, amount_due, amount_paid, "
                             "closing_principal, status, branch_id) VALUES (?,?,?,?,?,?,?,?,0,?,'Pending',?)"));
    for (const QVariantMap& line : lines) {
        q.addBindValue(installmentScheduleId(line, contractId));
        q.addBindValue(contractId);
        q.addBindValue(line.value(QStringLiteral("sequence_no")).toInt());
        q.addBindValue(line.value(QStringLiteral("due_date")).toString());
        for (const char* key : {"opening_principal", "principal_due", "interest_due", "amount_due", "closing_principal"})
            q.addBindValue(line.value(QLatin1String(key)).toDouble());
        q.addBindValue(branchId);
        if (!q.exec()) {
            *error = InstallmentSql::dbError(q, QStringLiteral("Insert schedule line failed."));
            return false;
        }
    }
    return true;
}

} // namespace

// Stores a new draft with its schedule, an audit entry and the outbox records, and returns the
// contract id, or an empty string when anything is refused. The id and number may come from the
// header; what is missing is generated. The terms are checked before that, so refused terms never
// use the generators.
QString DatabaseManager::createInstallmentContract(const QVariantMap& header, const QList<QVariantMap>& scheduleLines,
                                                   QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return QString();
    // The header need not name a branch, but if it does it must be the one selected for writing.
    // The row is stored under the selected branch in either case.
    if (header.contains(QStringLiteral("branch_id")) && header.value(QStringLiteral("branch_id")).toInt() != branch) {
        InstallmentSql::fail(*this, err, QStringLiteral("The contract branch does not match the selected branch."));
        return QString();
    }
    // A header without a status counts as Draft. Any other status would skip
    // confirmInstallmentContract, which is where the down payment is posted.
    const QString status = header.value(QStringLiteral("status"), QStringLiteral("Draft")).toString();
    if (status != QLatin1String("Draft")) {
        InstallmentSql::fail(*this, err, QStringLiteral("New installment contracts must be created as Draft."));
        return QString();
    }
    const QString problem = installmentTermsProblem(header, scheduleLines);
    if (!problem.isEmpty()) {
        InstallmentSql::fail(*this, err, problem);
        return QString();
    }
    QString contractId = header.value(QStringLiteral("contract_id")).toString();
    if (contractId.isEmpty())
        contractId = generateContractId();
    // An empty number from the generator is taken to mean that the number series is used up, and
    // the contract is refused rather than stored without a number.
    QString contractNo = header.value(QStringLiteral("contract_no")).toString();
    if (contractNo.isEmpty())
        contractNo = generateContractNo();
    if (contractNo.isEmpty()) {
        InstallmentSql::fail(*this, err, numberSeriesFullMessage());
        return QString();
    }

    // Stored without blanks: the sale is found by its id alone, so a padded id would link
    // nothing.
    const QString saleId = header.value(QStringLiteral("sale_id")).toString().trimmed();
    // Needs contractId to be settled first, because the search for another contract on this sale
    // excludes that id. With no sale given there is nothing to check, and the column is stored as
    // NULL.
    if (!saleId.isEmpty()) {
        const QString saleProblem = installmentSaleProblem(
            m_db, saleId, header.value(QStringLiteral("customer_id")).toString(), contractId, branch);
        if (!saleProblem.isEmpty()) {
            InstallmentSql::fail(*this, err, saleProblem);
            return QString();
        }
    }

    // From here on, each early return leaves before tx.commit(), so the contract row, its lines,
    // the audit entry and the outbox records stand or fall together.
    TransactionGuard tx(m_db, QStringLiteral("installment_contract_create"));
    if (!tx.isActive()) {
        InstallmentSql::fail(*this, err, QStringLiteral("Could not start transaction."));
        return QString();
    }
    // Reads without a success flag, since installmentTermsProblem has already shown that the
    // figures bound through it are finite numbers or blank, and blank gives 0.
    const auto number = [&header](const char* key) { return header.value(QLatin1String(key)).toDouble(); };
    QSqlQuery q(m_db);
    // Nothing is collected yet: what is owed is the whole obligation and what is paid is
    // the down payment, whatever the caller's header says about either.
    q.prepare(QStringLiteral(
        "INSERT INTO installment_contracts (contract_id, contract_no, sale_id, customer_id, customer_name, "
        "customer_phone, sale_total, down_payment, financed_principal, interest_method, annual_rate, "
        "installment_count, payment_frequency, custom_interval_days, total_interest, total_obligation, amount_paid, "
        "outstanding, contract_start_date, first_due_date, status, notes, created_by, branch_id, "
        "down_payment_method, down_payment_account_id, items_json) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'Draft',?,?,?,?,?,?)"));
    // Values are bound by position, so this sequence must follow the column list exactly. The
    // status is the literal 'Draft' between first_due_date and notes and has no bound value;
    // adding a column means changing the list, the placeholders and this sequence together.
    q.addBindValue(contractId);
    q.addBindValue(contractNo);
    q.addBindValue(saleId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(saleId));
    q.addBindValue(installmentText(header, "customer_id"));
    q.addBindValue(installmentText(header, "customer_name"));
    q.addBindValue(installmentText(header, "customer_phone"));
    q.addBindValue(number("sale_total"));
    q.addBindValue(number("down_payment"));
    q.addBindValue(number("financed_principal"));
    q.addBindValue(installmentText(header, "interest_method"));
    q.addBindValue(number("annual_rate"));
    q.addBindValue(header.value(QStringLiteral("installment_count")).toInt());
    q.addBindValue(installmentText(header, "payment_frequency"));
    q.addBindValue(header.value(QStringLiteral("custom_interval_days"), 30).toInt());
    q.addBindValue(number("total_interest"));
    q.addBindValue(number("total_obligation"));
    // Bound a second time, now as amount_paid, with total_obligation following as outstanding. For
    // a sale of 1200 with 200 down and 100 interest, amount_paid is 200 and outstanding 1100: the
    // down payment is not taken off again, because the obligation covers only the installments.
    q.addBindValue(number("down_payment"));
    q.addBindValue(number("total_obligation"));
    q.addBindValue(installmentText(header, "contract_start_date"));
    q.addBindValue(installmentText(header, "first_due_date"));
    q.addBindValue(installmentText(header, "notes"));
    q.addBindValue(installmentText(header, "created_by"));
    q.addBindValue(branch);
    q.addBindValue(installmentText(header, "down_payment_method"));
    q.addBindValue(header.value(QStringLiteral("down_payment_account_id")).toInt());
    // A header without items gets an empty JSON array, so the column holds a JSON list instead of
    // NULL.
    q.addBindValue(header.contains(QStringLiteral("items_json"))
                       ? header.value(QStringLiteral("items_json")).toString()
                       : QStringLiteral("[]"));
    if (!q.exec()) {
        InstallmentSql::fail(*this, err, QStringLiteral("Insert contract failed: %1").arg(q.lastError().text()));
        return QString();
    }
    QString error;
    // The lines go in after the contract row they refer to, under the same contractId and branch.
    if (!insertInstallmentLines(m_db, contractId, branch, scheduleLines, &error)) {
        InstallmentSql::fail(*this, err, QStringLiteral("Insert schedule line failed: %1").arg(error));
        return QString();
    }
    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, user_name, branch_id) "
                             "VALUES (?,?,?,?,?)"));
    q.addBindValue(contractId);
    q.addBindValue(QStringLiteral("Created"));
    q.addBindValue(QStringLiteral("Contract %1 created as %2").arg(contractNo, status));
    q.addBindValue(installmentText(header, "created_by"));
    q.addBindValue(branch);
    if (!q.exec()) {
        InstallmentSql::fail(*this, err, QStringLiteral("Could not write contract audit entry: %1").arg(q.lastError().text()));
        return QString();
    }
    // The empty list says that no earlier schedule rows were dropped, as a new contract has none.
    // The call comes before the commit so that a failure to queue also undoes the contract.
    if (!InstallmentSql::queueContractAndSchedule(*this, contractId, {}, branch, &error)) {
        InstallmentSql::fail(*this, err, error);
        return QString();
    }
    if (!tx.commit()) {
        InstallmentSql::fail(*this, err, QStringLiteral("Commit failed."));
        return QString();
    }
    return contractId;
}

// Rewrites a draft's terms and replaces its whole schedule. The header may be partial, but
// scheduleLines must be the complete new schedule, since lines are not merged with the stored
// ones. On refusal the stored contract and its lines stay as they were.
bool DatabaseManager::updateInstallmentDraft(const QString& contractId, const QVariantMap& header,
                                             const QList<QVariantMap>& scheduleLines, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    const QVariantMap stored = getInstallmentContract(contractId);
    if (stored.isEmpty())
        return InstallmentSql::fail(*this, err, QStringLiteral("Contract not found."));
    if (header.contains(QStringLiteral("branch_id")) && header.value(QStringLiteral("branch_id")).toInt() != branch)
        return InstallmentSql::fail(*this, err, QStringLiteral("The contract branch does not match the selected branch."));
    if (stored.value(QStringLiteral("branch_id")).toInt() != branch)
        return InstallmentSql::fail(*this, err, QStringLiteral("The contract does not belong to the selected branch."));
    // Gives a clear message early. The UPDATE further down repeats the condition, because the
    // status could change between this read and the write.
    if (stored.value(QStringLiteral("status")).toString() != QLatin1String("Draft"))
        return InstallmentSql::fail(*this, err, QStringLiteral("Only Draft contracts can be edited."));

    // A key the header lacks keeps the stored value: a partial header from another caller
    // must not wipe the contract's money.
    static const char* const kDraftColumns[] = {
        "customer_id", "customer_name", "customer_phone", "sale_total", "down_payment", "financed_principal",
        "interest_method", "annual_rate", "installment_count", "payment_frequency", "custom_interval_days",
        "total_interest", "total_obligation", "contract_start_date", "first_due_date", "notes", "items_json",
        "down_payment_method", "down_payment_account_id"};
    // The merged terms, not the bare header, are what gets checked and written. kDraftColumns
    // drives this merge, the SET clause and the binding, so a column added to it takes part in all
    // three.
    QVariantMap terms;
    for (const char* column : kDraftColumns) {
        const QString key = QLatin1String(column);
        // Presence of the key decides, not its value: a key present with an empty value replaces
        // the stored one, while a missing key keeps it.
        terms.insert(key, header.contains(key) ? header.value(key) : stored.value(key));
    }
    // Taken from the header only and used only by the check below; it is not among the columns
    // written.
    if (header.contains(QStringLiteral("upfront_fees")))
        terms.insert(QStringLiteral("upfront_fees"), header.value(QStringLiteral("upfront_fees")));
    // Checking the merged set catches a partial change that breaks the sums. If 1200, 200 and 1000
    // are stored as sale, down payment and financed amount, a header with only sale_total 1500 is
    // refused, because 1500 less 200 is not 1000.
    const QString problem = installmentTermsProblem(terms, scheduleLines);
    if (!problem.isEmpty())
        return InstallmentSql::fail(*this, err, problem);

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM installment_payments WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Could not read the payments.")));
    // Replacing the schedule deletes its rows and inserts new ones with nothing paid, so
    // collections already recorded would lose the installments they were made against.
    if (q.value(0).toInt() > 0)
        return InstallmentSql::fail(*this, err,
                               QStringLiteral("A contract with payment history cannot have its schedule replaced."));

    TransactionGuard tx(m_db, QStringLiteral("installment_draft_update"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, tx.error());
    // Each column adds "name=?, " and the trailing comma is wanted: amount_paid=? follows directly
    // in the statement.
    QString sets;
    for (const char* column : kDraftColumns)
        sets += QLatin1String(column) + QStringLiteral("=?, ");
    q.prepare(QStringLiteral("UPDATE installment_contracts SET %1amount_paid=?, outstanding=?, "
                             "updated_at=datetime('now','localtime') "
                             "WHERE contract_id=? AND branch_id=? AND status='Draft'")
                  .arg(sets));
    // Runs over the same array that built the SET clause, so values and placeholders line up. The
    // two columns with a default get it here when the merged value is null: 30 days and an empty
    // JSON array.
    for (const char* column : kDraftColumns) {
        const QVariant v = terms.value(QLatin1String(column));
        if (qstrcmp(column, "custom_interval_days") == 0)
            q.addBindValue(v.isNull() ? 30 : v.toInt());
        else if (qstrcmp(column, "items_json") == 0)
            q.addBindValue(v.isNull() ? QStringLiteral("[]") : v.toString());
        else
            q.addBindValue(v);
    }
    // Bound again as amount_paid and outstanding, by the same rule as at creation. A changed down
    // payment or obligation would otherwise leave both at their earlier figures.
    q.addBindValue(terms.value(QStringLiteral("down_payment")).toDouble());
    q.addBindValue(terms.value(QStringLiteral("total_obligation")).toDouble());
    q.addBindValue(contractId);
    q.addBindValue(branch);
    // Exactly one row must change. Zero rows means the contract is no longer a draft of this
    // branch, and the schedule must then not be touched.
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Draft contract could not be updated.")));

    // The old ids have to be read before the delete, as nothing else in this method records which
    // rows existed.
    QStringList oldIds;
    q.prepare(QStringLiteral("SELECT schedule_id FROM installment_schedule WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, q.lastError().text());
    while (q.next())
        oldIds << q.value(0).toString();
    // The delete goes by contract, not by line, so it must come before the insert; the other way
    // round it would remove the new rows too. It also clears ids that the new lines may use again.
    q.prepare(QStringLiteral("DELETE FROM installment_schedule WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, q.lastError().text());
    QString error;
    if (!insertInstallmentLines(m_db, contractId, branch, scheduleLines, &error))
        return InstallmentSql::fail(*this, err, error);
    QSet<QString> kept;
    for (const QVariantMap& line : scheduleLines)
        kept.insert(installmentScheduleId(line, contractId));
    // Only ids with no successor are reported as dropped. Shortening contract C7 from six lines to
    // four, with built ids, leaves IS-C7-005 and IS-C7-006 here, while 001 to 004 exist again with
    // new contents.
    QStringList dropped;
    for (const QString& id : oldIds) {
        if (!id.isEmpty() && !kept.contains(id))
            dropped << id;
    }
    if (!InstallmentSql::queueContractAndSchedule(*this, contractId, dropped, branch, &error))
        return InstallmentSql::fail(*this, err, error);
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, tx.error());
    return true;
}

// Sets the sale of a draft that is already stored. The sale must pass the same check as at
// creation, against the customer stored on the contract. The contract's money and schedule are not
// changed.
bool DatabaseManager::linkInstallmentSale(const QString& contractId, const QString& saleId, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    const QVariantMap contract = getInstallmentContract(contractId);
    if (contract.isEmpty() || contract.value(QStringLiteral("branch_id")).toInt() != branch)
        return InstallmentSql::refuse(err, QStringLiteral("The contract does not belong to the selected branch."));
    const QString trimmed = saleId.trimmed();
    // A blank id skips the check, and the update then writes an empty sale_id in place of any
    // earlier link.
    if (!trimmed.isEmpty()) {
        const QString saleProblem = installmentSaleProblem(
            m_db, trimmed, contract.value(QStringLiteral("customer_id")).toString(), contractId, branch);
        if (!saleProblem.isEmpty())
            return InstallmentSql::refuse(err, saleProblem);
    }

    TransactionGuard tx(m_db, QStringLiteral("installment_sale_link"));
    if (!tx.isActive())
        return InstallmentSql::refuse(err, tx.error());
    QSqlQuery q(m_db);
    // The status is not tested earlier in this method; this condition alone keeps a confirmed
    // contract's link from changing, and the row count below turns a miss into a refusal.
    q.prepare(QStringLiteral("UPDATE installment_contracts SET sale_id=?, updated_at=datetime('now','localtime') "
                             "WHERE contract_id=? AND branch_id=? AND status='Draft'"));
    q.addBindValue(trimmed);
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(*this, err,
                               InstallmentSql::dbError(q, QStringLiteral("Draft contract not found or already confirmed.")));
    QString error;
    // Only the contract is queued, because its schedule rows have not changed.
    if (!InstallmentSql::queueContract(*this, contractId, &error))
        return InstallmentSql::refuse(err, error);
    if (!tx.commit())
        return InstallmentSql::refuse(err, tx.error());
    return true;
}

// Turns a draft into an Active contract and posts its down payment to an account. The status
// change, the posting, the posted mark and the audit entry share one transaction, so a contract
// cannot become Active while its posting fails.
bool DatabaseManager::confirmInstallmentContract(const QString& contractId, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    QVariantMap contract;
    if (!InstallmentSql::writableContract(*this, contractId, branch, &contract, err))
        return false;
    if (contract.value(QStringLiteral("status")).toString() != QLatin1String("Draft"))
        return InstallmentSql::fail(*this, err, QStringLiteral("Only Draft contracts can be confirmed."));

    const double down = contract.value(QStringLiteral("down_payment")).toDouble();
    const int account = contract.value(QStringLiteral("down_payment_account_id")).toInt();
    const QString method = contract.value(QStringLiteral("down_payment_method")).toString().trimmed();
    // A down payment within the tolerance counts as none: no account or method is asked for and
    // nothing is posted.
    const bool posts = down > Money::kTolerance;
    if (posts) {
        bool open = false;
        // The account was chosen when the draft was saved and may have been closed since, so it is
        // looked for among the accounts open now. A contract without an account reads as id 0 and
        // must be found in that list like any other.
        for (const QVariantMap& row : getOpenAccounts()) {
            if (row.value(QStringLiteral("id")).toInt() == account) {
                open = true;
                break;
            }
        }
        if (!open || method.isEmpty())
            return InstallmentSql::fail(*this, err,
                                   QStringLiteral("Select an active account and payment method for the down payment."));
    }

    TransactionGuard tx(m_db, QStringLiteral("installment_confirm"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, QStringLiteral("Transaction failed."));
    QSqlQuery q(m_db);
    // Only a Draft moves, and exactly this one: a contract confirmed meanwhile by another
    // caller is not confirmed (and its down payment not posted) a second time.
    q.prepare(QStringLiteral("UPDATE installment_contracts SET status='Active', confirmed_at=datetime('now','localtime'), "
                             "updated_at=datetime('now','localtime') WHERE contract_id=? AND branch_id=? "
                             "AND status='Draft'"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Only Draft contracts can be confirmed.")));

    // The posted mark is tested besides the amount, so a down payment already marked as posted is
    // not entered in the account again.
    if (posts && contract.value(QStringLiteral("down_payment_posted")).toInt() == 0) {
        const QString contractNo = contract.value(QStringLiteral("contract_no")).toString();
        QString postError;
        if (!linkPaymentToAccount(account, down, true, QStringLiteral("Sell"),
                                  QStringLiteral("Installment down payment — %1 (%2)")
                                      .arg(contract.value(QStringLiteral("customer_name")).toString(), contractNo),
                                  method, contractNo, contractId, &postError))
            return InstallmentSql::fail(*this, err, postError);
        // Set only after the posting has succeeded. The down_payment_posted=0 condition makes the
        // update miss if the mark was set meanwhile, and that refusal takes back the posting just
        // made along with the status change.
        q.prepare(QStringLiteral("UPDATE installment_contracts SET down_payment_posted=1 WHERE contract_id=? "
                                 "AND branch_id=? AND down_payment_posted=0"));
        q.addBindValue(contractId);
        q.addBindValue(branch);
        if (!q.exec() || q.numRowsAffected() != 1)
            return InstallmentSql::fail(*this, err,
                                   InstallmentSql::dbError(q, QStringLiteral("Could not mark down payment as posted.")));
    }
    // Part of the same transaction, so a "Confirmed" entry exists only for a contract that really
    // became Active.
    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, branch_id) "
                             "VALUES (?,?,?,?)"));
    q.addBindValue(contractId);
    q.addBindValue(QStringLiteral("Confirmed"));
    q.addBindValue(QStringLiteral("Contract confirmed and schedule locked."));
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, q.lastError().text());
    QString error;
    // The call is given just the contract id, so it comes after the status and the posted mark
    // have been written, and before the commit so that a failure here undoes them.
    if (!InstallmentSql::queueContract(*this, contractId, &error))
        return InstallmentSql::fail(*this, err, error);
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, QStringLiteral("Commit failed."));
    return true;
}
