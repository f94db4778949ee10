#pragma once

// An installment sale as the installment page saves it, for the report tests that read a
// sheet around one: a 1,200 sale of one unit (or `total`), 200 down (or `down`) into the
// till and the rest on two monthly installments of 500 (half the rest each); the sale, its
// link and the contract's confirmation written together.

#include "data/databasemanager.h"
#include "data/salefixture.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QVariantMap>

namespace InstallmentSaleFixture {

struct Sold
{
    QString contract;
    QString sale;
};

inline QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The contract starts on `saleAt`'s day, its installments fall due a month and two after.
// Empty ids (and `error` set) when any of it is refused: the sale, its link and the
// confirmation are then rolled back together, as the page's save is.
inline Sold sellOnInstallments(const QString& customerId, const QString& customerName, int itemId, int tillId,
                               const QDateTime& saleAt, QString* error, double total = 1200, double down = 200)
{
    const double financed = total - down;
    const double each = financed / 2;
    DatabaseManager& dm = DatabaseManager::instance();
    const QDate day = saleAt.date();
    const QVariantMap terms{{QStringLiteral("customer_id"), customerId},
                            {QStringLiteral("customer_name"), customerName},
                            {QStringLiteral("sale_total"), total},
                            {QStringLiteral("down_payment"), down},
                            {QStringLiteral("financed_principal"), financed},
                            {QStringLiteral("interest_method"), QStringLiteral("None")},
                            {QStringLiteral("annual_rate"), 0},
                            {QStringLiteral("installment_count"), 2},
                            {QStringLiteral("payment_frequency"), QStringLiteral("Monthly")},
                            {QStringLiteral("total_interest"), 0},
                            {QStringLiteral("total_obligation"), financed},
                            {QStringLiteral("outstanding"), financed},
                            {QStringLiteral("amount_paid"), 0},
                            {QStringLiteral("contract_start_date"), dayText(day)},
                            {QStringLiteral("first_due_date"), dayText(day.addDays(30))},
                            {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                            {QStringLiteral("down_payment_account_id"), tillId},
                            {QStringLiteral("items_json"), QStringLiteral("[]")}};
    const auto installment = [each](int seq, const QDate& due, double opening) {
        return QVariantMap{{QStringLiteral("sequence_no"), seq},         {QStringLiteral("due_date"), dayText(due)},
                           {QStringLiteral("opening_principal"), opening}, {QStringLiteral("principal_due"), each},
                           {QStringLiteral("interest_due"), 0},           {QStringLiteral("amount_due"), each},
                           {QStringLiteral("closing_principal"), opening - each}};
    };
    Sold sold;
    sold.contract = dm.createInstallmentContract(
        terms, {installment(1, day.addDays(30), financed), installment(2, day.addDays(60), financed - each)}, error);
    if (sold.contract.isEmpty())
        return {};
    TransactionGuard tx(dm.database(), QStringLiteral("installment_page_confirm"));
    if (!tx.isActive()) {
        *error = QStringLiteral("no transaction");
        return {};
    }
    QVariantMap h = SaleFixture::header(total, customerId);
    h.insert(QStringLiteral("sale_date"), saleAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    h.insert(QStringLiteral("paid"), down);
    h.insert(QStringLiteral("_paid_source"), QStringLiteral("down_payment"));
    h.insert(QStringLiteral("payment_method"), QStringLiteral("Installment"));
    sold.sale = dm.createSale(h, {SaleFixture::line(itemId, 1, total)}, error);
    if (sold.sale.isEmpty() || !dm.linkInstallmentSale(sold.contract, sold.sale, error)
        || !dm.confirmInstallmentContract(sold.contract, error) || !tx.commit())
        return {};
    return sold;
}

} // namespace InstallmentSaleFixture
