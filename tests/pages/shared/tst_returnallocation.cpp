// How a return's value is spread over its source invoices: due first, cash back up to what
// was paid, the rest as credit, and a refund given to the invoices in order.

#include "support/testmain.h"

#include "pages/shared/returnallocation.h"

using namespace ReturnAllocation;

namespace {

// A returned line of `invoice` worth `amount`, on an invoice with `due` and `paid`.
QVariantMap returned(const QString& invoice, double amount, double due, double paid, double qty = 1)
{
    return {{QStringLiteral("sale_id"), invoice},       {QStringLiteral("return_qty"), qty},
            {QStringLiteral("return_amount"), amount},  {QStringLiteral("invoice_due"), due},
            {QStringLiteral("invoice_paid"), paid}};
}

QList<int> allRows(const QList<QVariantMap>& lines)
{
    QList<int> rows;
    for (int i = 0; i < lines.size(); ++i)
        rows.append(i);
    return rows;
}

} // namespace

class ReturnAllocationTest : public QObject
{
    Q_OBJECT

private slots:
    // Per invoice: (due, paid, returned) gives the due adjustment and the cash limit.
    void oneInvoice_data()
    {
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("ret");
        QTest::addColumn<double>("dueAdj");
        QTest::addColumn<double>("cash");
        QTest::newRow("due 400, paid 600, return 500") << 400.0 << 600.0 << 500.0 << 400.0 << 100.0;
        QTest::newRow("nothing due, paid 1000, return 300") << 0.0 << 1000.0 << 300.0 << 0.0 << 300.0;
        QTest::newRow("due 900, return 200") << 900.0 << 0.0 << 200.0 << 200.0 << 0.0;
        QTest::newRow("return beyond due and paid") << 100.0 << 50.0 << 500.0 << 100.0 << 50.0;
    }

    void oneInvoice()
    {
        QFETCH(double, due);
        QFETCH(double, paid);
        QFETCH(double, ret);
        QFETCH(double, dueAdj);
        QFETCH(double, cash);
        const QList<QVariantMap> lines{returned(QStringLiteral("S-1"), ret, due, paid)};
        QList<Alloc> allocs = compute(lines, allRows(lines), QStringLiteral("sale_id"));
        QCOMPARE(allocs.size(), 1);
        QCOMPARE(allocs.first().ret, ret);
        QCOMPARE(allocs.first().dueAdj, dueAdj);
        QCOMPARE(allocs.first().cash, cash);
        spread(allocs, cashLimit(allocs));
        QCOMPARE(allocs.first().refund, cash);
        QCOMPARE(allocs.first().credit(), ret - dueAdj - cash);
    }

    // Two fully paid invoices returning 100 and 300: a refund of 250 fills the first before
    // the second gets anything; the rest of the second stays as credit.
    void refundFillsInvoicesInOrder_data()
    {
        QTest::addColumn<double>("refund");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("secondCredit");
        QTest::newRow("automatic: everything") << 400.0 << 100.0 << 300.0 << 0.0;
        QTest::newRow("manual 250") << 250.0 << 100.0 << 150.0 << 150.0;
        QTest::newRow("manual 60") << 60.0 << 60.0 << 0.0 << 300.0;
        QTest::newRow("none") << 0.0 << 0.0 << 0.0 << 300.0;
    }

    void refundFillsInvoicesInOrder()
    {
        QFETCH(double, refund);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(double, secondCredit);
        const QList<QVariantMap> lines{returned(QStringLiteral("S-1"), 100, 0, 100),
                                       returned(QStringLiteral("S-2"), 300, 0, 300)};
        QList<Alloc> allocs = compute(lines, allRows(lines), QStringLiteral("sale_id"));
        QCOMPARE(cashLimit(allocs), 400.0);
        spread(allocs, refund);
        QCOMPARE(allocs.at(0).refund, first);
        QCOMPARE(allocs.at(1).refund, second);
        QCOMPARE(allocs.at(1).credit(), secondCredit);
    }

    // Invoices come in the order of their first returned line; a line of 0.0001 or less
    // takes no part; lines outside `rows` are not read.
    void invoicesGroupInLineOrder()
    {
        const QList<QVariantMap> lines{returned(QStringLiteral("S-2"), 50, 0, 500),
                                       returned(QStringLiteral("S-1"), 20, 0, 500),
                                       returned(QStringLiteral("S-3"), 9, 0, 500, 0.0001),
                                       returned(QStringLiteral("S-2"), 30, 0, 500),
                                       returned(QStringLiteral("S-4"), 70, 0, 500)};
        const QList<Alloc> allocs = compute(lines, {0, 1, 2, 3}, QStringLiteral("sale_id"));
        QCOMPARE(allocs.size(), 2);
        QCOMPARE(allocs.at(0).invoice, QStringLiteral("S-2"));
        QCOMPARE(allocs.at(0).ret, 80.0);
        QCOMPARE(allocs.at(0).rows, (QList<int>{0, 3}));
        QCOMPARE(allocs.at(1).invoice, QStringLiteral("S-1"));
        QVERIFY(compute(lines, {2}, QStringLiteral("sale_id")).isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(ReturnAllocationTest)
#include "tst_returnallocation.moc"
