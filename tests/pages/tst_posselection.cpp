// The point-of-sale pickers on their own: what the model, unit and batch questions offer
// and what they answer.

#include "pages/pos/posselectiondialogs.h"
#include "pages/shared/itempickdialogs.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QtTest>

// The dialogs are built and read through their accessors without being executed, so no test waits
// for a user. Setting the current row, index or value stands in for the user's choice.
class TstPosSelection : public QObject
{
    Q_OBJECT

private slots:
    void modelRowsShowWhatIsLeft_data();
    void modelRowsShowWhatIsLeft();
    void modelChoiceNeedsAnEnabledCurrentRow();
    void unitDialogOffersBothUnits();
    void batchDialogListsSellableBatches();
    void sellableBatches_data();
    void sellableBatches();
};

void TstPosSelection::modelRowsShowWhatIsLeft_data()
{
    QTest::addColumn<double>("stock");
    QTest::addColumn<double>("reserved");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // What is left is stock minus reserved: 3 - 0 = 3 here and 3 - 2 = 1 in the next row. Whole
    // numbers show no decimals, other amounts show two.
    QTest::newRow("nothing in the cart") << 3.0 << 0.0 << "Pro  –  3 Pcs Available" << true;
    QTest::newRow("two in the cart") << 3.0 << 2.0 << "Pro  –  1 Pcs Available" << true;
    QTest::newRow("a fraction left") << 2.5 << 0.0 << "Pro  –  2.50 Pcs Available" << true;
    QTest::newRow("all in the cart") << 3.0 << 3.0 << "Pro  –  0 Pcs Available" << false;
    // 0.0000005 is left, too little to sell, so the row is disabled. It is still not a whole
    // number, which is why the text reads 0.00 and not 0.
    QTest::newRow("less than a millionth") << 1.0000005 << 1.0 << "Pro  –  0.00 Pcs Available" << false;
}

void TstPosSelection::modelRowsShowWhatIsLeft()
{
    QFETCH(double, stock);
    QFETCH(double, reserved);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const QList<QVariantMap> models{{{"model_id", 7}, {"name", "Pro"}, {"stock", stock}, {"sale_price", 900.0}}};
    // The reserved quantities are keyed by model id, so the 7 here has to match the model_id above
    // for the cart to count.
    ModelPickDialog dialog(QStringLiteral("Phone"), models, {{7, reserved}}, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Model"));
    QCOMPARE(dialog.list()->count(), 1);
    QCOMPARE(dialog.list()->item(0)->text(), text);
    QCOMPARE(bool(dialog.list()->item(0)->flags() & Qt::ItemIsEnabled), enabled);
}

void TstPosSelection::modelChoiceNeedsAnEnabledCurrentRow()
{
    // A has no stock and is listed but disabled; B is the only row that can be chosen.
    const QList<QVariantMap> models{{{"model_id", 1}, {"name", "A"}, {"stock", 0.0}},
                                    {{"model_id", 2}, {"name", "B"}, {"stock", 4.0}, {"wholesale_price", 80.0}}};
    ModelPickDialog dialog(QStringLiteral("Phone"), models, {}, nullptr);
    // The kit's look starts on the first row that can be chosen.
    QCOMPARE(dialog.chosenModel().value("model_id").toInt(), 2);
    dialog.list()->setCurrentRow(-1);
    QVERIFY(dialog.chosenModel().isEmpty()); // no current row
    // setCurrentRow also accepts a disabled row, so having a current row is not enough and
    // chosenModel() must look at the enabled flag too.
    dialog.list()->setCurrentRow(0);
    QVERIFY(dialog.chosenModel().isEmpty()); // disabled row
    dialog.list()->setCurrentRow(1);
    QCOMPARE(dialog.chosenModel().value("model_id").toInt(), 2);
    // The answer is the model's whole map, so callers can read prices from it without another
    // lookup.
    QCOMPARE(dialog.chosenModel().value("wholesale_price").toDouble(), 80.0);
}

void TstPosSelection::unitDialogOffersBothUnits()
{
    const QVariantMap item{{"unit_id", 1}, {"unit_short", "pc"}, {"secondary_unit_id", 4},
                           {"secondary_unit_short", "box"}, {"conversion_rate", 12.0}};
    UnitQtyDialog dialog(item, QStringLiteral("Select Unit and Quantity"), 2, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Unit and Quantity"));
    QCOMPARE(dialog.unitBox()->count(), 2);
    // The dialog starts on the base unit, whose rate is 1, with a quantity of 1.
    QCOMPARE(dialog.unitId(), 1);
    QCOMPARE(dialog.rate(), 1.0);
    QCOMPARE(dialog.quantity(), 1.0);
    dialog.unitBox()->setCurrentIndex(1);
    dialog.qtyBox()->setValue(6);
    QCOMPARE(dialog.unitId(), 4);
    // The rate follows the chosen unit, while quantity() stays in that unit: 6 boxes at 12 remain
    // 6, and multiplying is left to the caller.
    QCOMPARE(dialog.rate(), 12.0);
    QCOMPARE(dialog.unitShort(), QStringLiteral("box"));
    QCOMPARE(dialog.quantity(), 6.0);
    // The spin box pulls values into its range of 0.01 to 100000, so a quantity of zero can never
    // be answered. Within the range it rounds to two decimals, 1.234 to 1.23.
    dialog.qtyBox()->setValue(0);
    QCOMPARE(dialog.quantity(), 0.01);
    dialog.qtyBox()->setValue(250000);
    QCOMPARE(dialog.quantity(), 100000.0);
    dialog.qtyBox()->setValue(1.234);
    QCOMPARE(dialog.quantity(), 1.23);
}

void TstPosSelection::batchDialogListsSellableBatches()
{
    // The first id does not fit into 32 bits, so it comes back intact only if the dialog keeps ids
    // as 64-bit values. The 12.6 of the second batch is rounded to 13 in its label.
    const QList<QVariantMap> batches{
        {{"batch_id", qint64(5000000000)}, {"batch_no", "A1"}, {"expiry_date", "2027-01-31"}, {"qty_good", 40.0}},
        {{"batch_id", qint64(9)}, {"batch_no", "B2"}, {"expiry_date", "2028-06-30"}, {"qty_good", 12.6}}};
    PosBatchPickDialog dialog(QStringLiteral("Napa"), batches, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Batch — Napa"));
    // Two batches and the automatic entry, which comes first and is preselected. It answers 0, so
    // 0 means that no batch was chosen by hand.
    QCOMPARE(dialog.batchBox()->count(), 3);
    QCOMPARE(dialog.batchBox()->itemText(0), QStringLiteral("Automatic (FEFO)"));
    QCOMPARE(dialog.batchBox()->itemText(1), QStringLiteral("A1  |  Exp 2027-01-31  |  Qty 40"));
    QCOMPARE(dialog.batchBox()->itemText(2), QStringLiteral("B2  |  Exp 2028-06-30  |  Qty 13"));
    QCOMPARE(dialog.batchId(), qint64(0));
    dialog.batchBox()->setCurrentIndex(1);
    QCOMPARE(dialog.batchId(), qint64(5000000000));
}

void TstPosSelection::sellableBatches_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("good");
    QTest::addColumn<bool>("sellable");
    // A batch has to pass all three conditions. Each refused row below breaks just one of them, so
    // a failure points to the condition at fault.
    QTest::newRow("active and valid") << "Active" << "Valid" << 5.0 << true;
    QTest::newRow("near expiry") << "Active" << "Near Expiry" << 5.0 << true;
    QTest::newRow("expired") << "Active" << "Expired" << 5.0 << false;
    QTest::newRow("on hold") << "Hold" << "Valid" << 5.0 << false;
    // The status is compared with regard to case, so "active" does not count as "Active".
    QTest::newRow("status in other case") << "active" << "Valid" << 5.0 << false;
    QTest::newRow("no good stock") << "Active" << "Valid" << 0.0 << false;
}

void TstPosSelection::sellableBatches()
{
    QFETCH(QString, status);
    QFETCH(QString, state);
    QFETCH(double, good);
    QFETCH(bool, sellable);
    // Batch 1 is sellable in every row. The result is then never empty, and the last check shows
    // that batch 1 is kept and stays first whether or not batch 2 is dropped.
    const QList<QVariantMap> all{{{"batch_id", 1}, {"status", "Active"}, {"expiry_state", "Valid"}, {"qty_good", 1.0}},
                                 {{"batch_id", 2}, {"status", status}, {"expiry_state", state}, {"qty_good", good}}};
    const QList<QVariantMap> out = PosSelection::sellableBatches(all);
    QCOMPARE(out.size(), sellable ? 2 : 1);
    QCOMPARE(out.first().value("batch_id").toInt(), 1);
}

ORVANE_TEST_MAIN(TstPosSelection)
#include "tst_posselection.moc"
