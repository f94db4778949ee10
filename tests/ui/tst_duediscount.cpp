/*
 * Checks how a due is split between an amount paid and a discount, and the date editor that goes
 * with it. A data table runs the static valid() rule around its tolerance. The row test then
 * changes one linked pair of spin boxes step by step, so each block starts from the values the
 * block before it left.
 */
#include "support/testmain.h"
#include "ui/duediscount.h"

#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>

class TestDueDiscount : public QObject
{
    Q_OBJECT

private slots:
    void valid_data();
    void valid();
    void discountFillsTheRestAndSummaryClamps();
    void paymentDateIsToday();
};

// Qt Test pairs this table with valid() by the _data suffix; the column names must match the
// QFETCH names there.
void TestDueDiscount::valid_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("due");
    QTest::addColumn<bool>("expected");

    QTest::newRow("nothing settled 0/0") << 0.0 << 0.0 << 500.0 << false;
    // The sum is 0.009, which still counts as nothing settled.
    QTest::newRow("both below tolerance 0.005/0.004") << 0.005 << 0.004 << 500.0 << false;
    QTest::newRow("amount due+0.009 within tolerance") << 500.009 << 0.0 << 500.0 << true;
    QTest::newRow("amount due+0.01 over the due") << 500.01 << 0.0 << 500.0 << false;
    QTest::newRow("discount alone settles the due") << 0.0 << 500.0 << 500.0 << true;
    QTest::newRow("amount plus discount exactly the due") << 300.0 << 200.0 << 500.0 << true;
    QTest::newRow("amount plus discount over the due") << 300.0 << 200.5 << 500.0 << false;
    QTest::newRow("negative amount") << -1.0 << 10.0 << 500.0 << false;
    // The sum of 9.5 would fit the due, so the row fails on the sign alone.
    QTest::newRow("negative discount") << 10.0 << -0.5 << 500.0 << false;
    QTest::newRow("partial payment") << 100.0 << 0.0 << 500.0 << true;
}

void TestDueDiscount::valid()
{
    QFETCH(double, amount);
    QFETCH(double, discount);
    QFETCH(double, due);
    QFETCH(bool, expected);
    QCOMPARE(DueDiscount::valid(amount, discount, due), expected);
}

void TestDueDiscount::discountFillsTheRestAndSummaryClamps()
{
    QWidget parent;
    auto* amount = new QDoubleSpinBox(&parent);
    amount->setDecimals(2);
    amount->setRange(0.01, 1000);
    amount->setValue(1000);

    const DueDiscount::Row row = DueDiscount::create(amount, 1000, &parent);
    QVERIFY(row.widget && row.discount);
    QCOMPARE(row.widget->parentWidget(), &parent);
    // create() lowers the 0.01 minimum set above; with it, a discount for the full due could never
    // bring the amount to zero.
    QCOMPARE(amount->minimum(), 0.0);
    QCOMPARE(row.discount->maximum(), 1000.0);
    // Takes the last label found, so the summary must stay the last QLabel in the row.
    auto* summary = row.widget->findChildren<QLabel*>().last();
    QVERIFY(summary->text().contains(QStringLiteral("Remaining due: <b>\u09F3 0.00</b>")));

    row.discount->setValue(100);
    QCOMPARE(amount->value(), 900.0);
    QCOMPARE(amount->maximum(), 900.0);
    QVERIFY(summary->text().contains(QStringLiteral("Remaining due: <b>\u09F3 0.00</b>")));

    // 1000 - 500 - 100 leaves 400: a smaller amount typed by hand stays as a partial payment.
    amount->setValue(500);
    QVERIFY2(summary->text().contains(QStringLiteral("Remaining due: <b>\u09F3 400.00</b>")),
             qPrintable(summary->text()));
    QVERIFY(summary->text().startsWith(QStringLiteral("Due: \u09F3 1000.00  \u2212  Amount: \u09F3 500.00  \u2212  "
                                                      "Discount: \u09F3 100.00")));

    row.discount->setValue(1000);
    QCOMPARE(amount->value(), 0.0);
    QVERIFY(DueDiscount::valid(amount->value(), row.discount->value(), 1000));

    row.discount->setValue(5000); // clamped to the due
    QCOMPARE(row.discount->value(), 1000.0);

    // The amount was 0, so a higher maximum alone would leave it there; the row has to refill it.
    row.discount->setValue(0);
    QCOMPARE(amount->maximum(), 1000.0);
    QCOMPARE(amount->value(), 1000.0);
}

void TestDueDiscount::paymentDateIsToday()
{
    QWidget parent;
    QDateEdit* edit = DueDiscount::paymentDateEdit(&parent);
    QCOMPARE(edit->parentWidget(), &parent);
    QCOMPARE(edit->date(), QDate::currentDate());
    QVERIFY(edit->calendarPopup());
    QCOMPARE(edit->displayFormat(), QStringLiteral("yyyy-MM-dd"));
}

ORVANE_TEST_MAIN(TestDueDiscount)
#include "tst_duediscount.moc"
