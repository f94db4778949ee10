#pragma once

// Shared set-up of the Reports page tests: the opening page's fixture (two branches, the
// main one current, an admin signed in, sales and job sheets emptied) plus a way to pick a
// report in the tree by its key and to read the page's state.

#include "../dashboard/dashboardfixture.h"
#include "pages/reports/reportswidget.h"

#include "ui/uistyle.h"

#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace ReportsFixture {

using namespace DashboardFixture;

inline QTreeWidgetItem* reportItem(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
}

inline void setMode(const QString& mode)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
}

inline void setWarehouses(bool on)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled', ?)"),
         {on ? QStringLiteral("1") : QStringLiteral("0")});
}

// An admin session with no trading yet: no sales, purchases, returns or expenses, so a
// statement holds only what the case posts.
inline void resetWithoutTrading(DashboardSession& session)
{
    resetAsAdmin(session);
    for (const char* table : {"sale_lines", "purchases", "purchase_returns", "expenses"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

// Money as the reports write it.
inline QString reportMoney(double v)
{
    return UiStyle::moneyOrZero(v, 2);
}

// The text of one cell, empty where there is none.
inline QString reportCell(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* it = t ? t->item(row, column) : nullptr;
    return it ? it->text() : QString();
}

inline QStringList tableHeaders(const QTableWidget* t)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out.append(t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    return out;
}

// The copy the outbox holds of a record, the latest queued.
inline QVariantMap latestQueuedPayload(const QString& type, const QString& recordId)
{
    const QString text = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? AND record_id=? "
                                               "ORDER BY id DESC LIMIT 1"),
                                {type, recordId})
                             .toString();
    return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

} // namespace ReportsFixture

// What the tests reach of the page (the page names this class its friend).
class ReportsTestAccess
{
public:
    // Picks the report in the tree for March 2026 and waits until it has been read.
    static void showMarch(ReportsWidget& page, const QString& key)
    {
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.dateFrom->setDate(QDate(2026, 3, 1));
        page.dateTo->setDate(QDate(2026, 3, 31));
        QTreeWidgetItem* item = ReportsFixture::reportItem(page.navTree, key);
        QVERIFY(item);
        page.navTree->setCurrentItem(item);
        page.onTreeItemClicked(item, 0);
        if (page.isBusy())
            QTRY_VERIFY(done.count() >= 1);
        QTRY_VERIFY(!page.isBusy());
    }

    // Picks report `key` in the tree for the days from `from` to `to`, as a click on it does,
    // and waits until it has been read.
    static void pickDays(ReportsWidget& page, const QString& key, const QDate& from, const QDate& to)
    {
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.dateFrom->setDate(from);
        page.dateTo->setDate(to);
        QTreeWidgetItem* item = ReportsFixture::reportItem(page.navTree, key);
        QVERIFY2(item, qPrintable(key));
        page.navTree->setCurrentItem(item);
        page.onTreeItemClicked(item, 0);
        if (page.isBusy())
            QTRY_VERIFY(done.count() >= 1);
        QTRY_VERIFY(!page.isBusy());
    }

    // Refreshes report `key` over March 2026 and waits until its rows, count and totals are
    // on show.
    static void show(ReportsWidget& page, const QString& key) { showDays(page, key, QDate(2026, 3, 1), QDate(2026, 3, 31)); }

    // Money as the page writes it.
    static QString money(const ReportsWidget& page, double v) { return page.money(v); }

    // A line of the profit and loss statement on show, by its key.
    static QString statementLine(const ReportsWidget& page, const char* key)
    {
        const QLabel* l = page.plLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(no line %1)").arg(QLatin1String(key));
    }

    // The Business Summary's cost and profit figures on show.
    struct SummaryCosts
    {
        QString totalExpense, productCost, operatingExpense, totalCost, grossProfit, netProfit;
    };
    static SummaryCosts summaryCosts(const ReportsWidget& page)
    {
        const auto text = [](const QLabel* l) { return l ? l->text() : QStringLiteral("(none)"); };
        return {text(page.bsTotalExpense), text(page.bsCogs),        text(page.bsOpEx),
                text(page.bsTotalCost),    text(page.bsGrossProfit), text(page.bsNetProfit)};
    }

    // The Business Summary's stock value on show.
    static QString summaryStockValue(const ReportsWidget& page)
    {
        return page.bsStockValue ? page.bsStockValue->text() : QStringLiteral("(none)");
    }

    // The Business Summary's customer and supplier dues on show.
    static QStringList summaryDues(const ReportsWidget& page)
    {
        const auto text = [](const QLabel* l) { return l ? l->text() : QStringLiteral("(none)"); };
        return {text(page.bsCustomerDue), text(page.bsSupplierDue)};
    }

    // The rows of the balance sheet on show.
    static QList<QStringList> sheetRows(const ReportsWidget& page)
    {
        return page.reportStates.value(QStringLiteral("balance_sheet")).rows;
    }

    // The same over the days from `from` to `to`.
    static void showDays(ReportsWidget& page, const QString& key, const QDate& from, const QDate& to)
    {
        page.dateFrom->setDate(from);
        page.dateTo->setDate(to);
        page.currentReportKey = key;
        page.refreshCurrent();
        QTRY_VERIFY(!page.isBusy());
        if (QLabel* l = page.pageLabels.value(key)) {
            QTRY_VERIFY(l->text() != QLatin1String("Reading rows…"));
            QTRY_VERIFY(!l->text().contains(QLatin1String("Counting")));
        }
    }

    // Every page of the report `key` on show, from its first, read off the table in turn:
    // the rows above each page's totals row, every totals row (one a page) and every
    // pager line.
    static void readPages(ReportsWidget& page, const QString& key, QList<QStringList>* rows, QList<QStringList>* totals,
                          QStringList* labels)
    {
        QTableWidget* t = page.reportTable(key);
        QVERIFY(t);
        page.reportStates[key].page = 0;
        page.renderTablePage(key);
        for (;;) {
            if (QLabel* l = page.pageLabels.value(key))
                labels->append(l->text());
            for (int r = 0; r < t->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < t->columnCount(); ++c)
                    cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
                (r + 1 == t->rowCount() && cells.value(0) == QLatin1String("Total") ? totals : rows)->append(cells);
            }
            QPushButton* next = page.nextBtns.value(key);
            if (!next || !next->isEnabled())
                return;
            page.goNextPage(key);
        }
    }
};
