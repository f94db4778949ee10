#pragma once

// Shared set-up of the installment contract tests, on the money accounts fixture (one
// database per executable, the owner of "B1" signed in, a main and a second branch):
// contract terms as the installment page builds them, sales to link, and reads of the
// outbox and the tables.

#include "../data/accountsfixture.h"

#include "installment/emicalculator.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

namespace InstallmentFixture {

namespace Fx = AccountsFixture;

// A draft as the installment page builds it: the header and lines from the calculator.
struct DraftTerms
{
    QVariantMap header;
    QList<QVariantMap> lines;
};

inline QVariantMap termsHeader(double sale, double down, int count, int account, const QString& method,
                               double rate, double financed, double interest, double obligation)
{
    return {{"customer_id", "CUST-1"},
            {"customer_name", "Karim"},
            {"customer_phone", "01711000000"},
            {"sale_total", sale},
            {"down_payment", down},
            {"financed_principal", financed},
            {"interest_method", method},
            {"annual_rate", rate},
            {"installment_count", count},
            {"payment_frequency", "Monthly"},
            {"total_interest", interest},
            {"total_obligation", obligation},
            {"outstanding", obligation},
            {"amount_paid", 0},
            {"contract_start_date", "2026-12-31"},
            {"first_due_date", "2027-01-31"},
            {"created_by", "Rahim"},
            {"down_payment_method", "Cash"},
            {"down_payment_account_id", account},
            {"items_json", "[{\"item\":\"TV\"}]"}};
}

inline DraftTerms draftTerms(double sale, double down, int count, int account = 0,
                             EmiCalculator::InterestMethod method = EmiCalculator::InterestMethod::Flat,
                             const QDate& firstDue = QDate(2027, 1, 31))
{
    EmiCalculator::Input in;
    in.saleTotal = sale;
    in.downPayment = down;
    in.method = method;
    in.annualRatePercent = 12;
    in.installmentCount = count;
    in.firstDueDate = firstDue;
    const EmiCalculator::ScheduleResult r = EmiCalculator::generate(in);
    DraftTerms t;
    t.header = termsHeader(sale, down, count, account, EmiCalculator::methodToString(method), 12, r.financedPrincipal,
                           r.totalInterest, r.totalPayable);
    t.header.insert("first_due_date", firstDue.toString(Qt::ISODate));
    for (const EmiCalculator::InstallmentLine& l : r.lines)
        t.lines.append({{"sequence_no", l.sequence},
                        {"due_date", l.dueDate.toString(Qt::ISODate)},
                        {"opening_principal", l.openingPrincipal},
                        {"principal_due", l.principalDue},
                        {"interest_due", l.interestDue},
                        {"amount_due", l.amountDue},
                        {"closing_principal", l.closingPrincipal}});
    return t;
}

// Interest-free installments of the given amounts falling due on the given days (in order).
inline DraftTerms plainTerms(const QList<double>& amounts, const QList<QDate>& dueDates, double down = 0,
                             int account = 0)
{
    double financed = 0;
    for (double a : amounts)
        financed += a;
    DraftTerms t;
    t.header = termsHeader(financed + down, down, int(amounts.size()), account, QStringLiteral("None"), 0, financed, 0,
                           financed);
    t.header.insert("first_due_date", dueDates.value(0).toString(Qt::ISODate));
    double opening = financed;
    for (int k = 0; k < amounts.size(); ++k) {
        t.lines.append({{"sequence_no", k + 1},
                        {"due_date", dueDates.value(k).toString(Qt::ISODate)},
                        {"opening_principal", opening},
                        {"principal_due", amounts[k]},
                        {"interest_due", 0},
                        {"amount_due", amounts[k]},
                        {"closing_principal", opening - amounts[k]}});
        opening -= amounts[k];
    }
    return t;
}

inline QDate daysFromToday(int days)
{
    return QDate::currentDate().addDays(days);
}

// A sale row as far as installment contracts look at it.
inline bool addSale(const QString& saleId, const QString& customerId, int branch = 0, double total = 0,
                    double paid = 0)
{
    return Fx::exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, branch_id, total, paid) VALUES (?,?,?,?,?)"),
                    {saleId, customerId, branch > 0 ? branch : Fx::world().mainBranch, total, paid});
}

inline int count(const char* sql, const QVariantList& binds = {})
{
    return Fx::scalar(QLatin1String(sql), binds).toInt();
}

inline QJsonObject lastPayload(const QString& type, const QString& id)
{
    const QByteArray text = Fx::scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? "
                                                      "AND record_id=? ORDER BY id DESC LIMIT 1"),
                                       {type, id})
                                .toString()
                                .toUtf8();
    return QJsonDocument::fromJson(text).object();
}

// Empties the money tables (Fx::reset) and the installment tables.
inline bool reset()
{
    return Fx::reset()
        && SqlTest::execAll({QStringLiteral("DELETE FROM installment_agreement_guarantors"),
                             QStringLiteral("DELETE FROM installment_agreements"),
                             QStringLiteral("DELETE FROM installment_audit_log"),
                             QStringLiteral("DELETE FROM installment_payment_allocations"),
                             QStringLiteral("DELETE FROM installment_schedule"),
                             QStringLiteral("DELETE FROM installment_payments"),
                             QStringLiteral("DELETE FROM installment_contracts"), QStringLiteral("DELETE FROM due_settlements")});
}

// A contract put into effect (no down payment, so no posting); empty when a step failed,
// with the reason in the warning log.
inline QString activeContract(const DraftTerms& t, const QString& saleId = QString())
{
    DatabaseManager& dm = Fx::dm();
    QString err;
    const QString id = dm.createInstallmentContract(t.header, t.lines, &err);
    if (id.isEmpty() || (!saleId.isEmpty() && !dm.linkInstallmentSale(id, saleId, &err))
        || !dm.confirmInstallmentContract(id, &err)) {
        qWarning().noquote() << "activeContract:" << err;
        return QString();
    }
    return id;
}

// "amount_paid|status" of each installment in order, e.g. "500|Paid 250|Partial".
inline QString scheduleState(const QString& contractId)
{
    return Fx::scalar(QStringLiteral("SELECT group_concat(state, ' ') FROM (SELECT printf('%g|%s', amount_paid, status) "
                                     "AS state FROM installment_schedule WHERE contract_id=? ORDER BY sequence_no)"),
                      {contractId})
        .toString();
}

} // namespace InstallmentFixture
