#pragma once

// What the tests of the installment page's tabs share beside installmentpagetesting.h:
// contracts put into effect through the data layer (so collections, reversals and their
// postings are the real ones), a money account, and readers of the tables the tabs fill.

#include "installmentpagetesting.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace InstTabsTest {

namespace Sf = SaleFixture;

// Interest-free installments of `amounts`, the k-th falling due `dueInDays[k]` days from
// today, for `customer`; confirmed unless `draft`. The contract id, or empty with the
// reason in the log.
inline QString tabsContract(const QString& customer, const QList<double>& amounts, const QList<int>& dueInDays,
                            bool draft = false, const QString& phone = QStringLiteral("01711000000"))
{
    double financed = 0;
    for (double a : amounts)
        financed += a;
    const QVariantMap header{{"customer_id", "CUST-1"},
                             {"customer_name", customer},
                             {"customer_phone", phone},
                             {"sale_total", financed},
                             {"down_payment", 0},
                             {"financed_principal", financed},
                             {"interest_method", "None"},
                             {"annual_rate", 0},
                             {"installment_count", int(amounts.size())},
                             {"payment_frequency", "Monthly"},
                             {"total_interest", 0},
                             {"total_obligation", financed},
                             {"outstanding", financed},
                             {"amount_paid", 0},
                             {"contract_start_date", InstPageTest::instDay(-40)},
                             {"first_due_date", InstPageTest::instDay(dueInDays.value(0))},
                             {"down_payment_method", "Cash"},
                             {"items_json", "[]"}};
    QList<QVariantMap> lines;
    double opening = financed;
    for (int k = 0; k < amounts.size(); ++k) {
        lines.append({{"sequence_no", k + 1},
                      {"due_date", InstPageTest::instDay(dueInDays.value(k))},
                      {"opening_principal", opening},
                      {"principal_due", amounts[k]},
                      {"interest_due", 0},
                      {"amount_due", amounts[k]},
                      {"closing_principal", opening - amounts[k]}});
        opening -= amounts[k];
    }
    DatabaseManager& dm = Sf::dm();
    QString err;
    const QString id = dm.createInstallmentContract(header, lines, &err);
    if (id.isEmpty() || (!draft && !dm.confirmInstallmentContract(id, &err))) {
        qWarning().noquote() << "tabsContract:" << err;
        return QString();
    }
    return id;
}

inline QString tabsContractNo(const QString& id)
{
    return Sf::dm().getInstallmentContract(id).value(QStringLiteral("contract_no")).toString();
}

// "amount_paid|status" of each installment in order, e.g. "1000|Paid 0|Pending".
inline QString tabsSchedule(const QString& contractId)
{
    return Sf::scalar(QStringLiteral("SELECT group_concat(state, ' ') FROM (SELECT printf('%g|%s', amount_paid, status) "
                                     "AS state FROM installment_schedule WHERE contract_id=? ORDER BY sequence_no)"),
                      {contractId})
        .toString();
}

inline QString tabsText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

inline QStringList tabsColumn(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << tabsText(table, r, column);
    return texts;
}

// The text of the pill (or other label) a cell widget shows.
inline QString tabsPill(const QTableWidget* table, int row, int column)
{
    QWidget* host = table->cellWidget(row, column);
    if (!host)
        return QString();
    if (auto* label = qobject_cast<QLabel*>(host))
        return label->text();
    const QLabel* label = host->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// The entry of a row's action menu whose text starts with `text` after its pictogram.
inline QAction* tabsEntry(const QTableWidget* table, int row, int column, const QString& text)
{
    QWidget* host = table->cellWidget(row, column);
    const QMenu* menu = host ? host->findChild<QMenu*>() : nullptr;
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().contains(text))
            return action;
    }
    return nullptr;
}

inline QPushButton* tabsButton(const QTableWidget* table, int row, int column, const QString& objectName)
{
    QWidget* host = table->cellWidget(row, column);
    return host ? host->findChild<QPushButton*>(objectName) : nullptr;
}

} // namespace InstTabsTest
