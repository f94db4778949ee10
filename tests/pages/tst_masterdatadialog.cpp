/*
 * Pins the text and the limits of the rate helpers, then drives one unit dialog through a good
 * save, a duplicate and an add without the right. The dialog is worked through its child widgets,
 * found by object name, against a test database, so renaming a child breaks the lookups here. The
 * steps of the dialog test build on each other: the duplicate needs the unit saved first, and the
 * refused add needs the form closed again.
 */
#include "branch/branchfixture.h"
#include "pages/inventory/masterdatadialog.h"
#include "pages/inventory/masterdatakit.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace BranchFixture;
using Dialogs::Kind;

class TstMasterDataDialog : public QObject
{
    Q_OBJECT
private slots:
    void formatRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // Six decimals are kept and then the trailing zeros go: 0.0000004 rounds to 0.000000 and
        // ends as 0. The row with 1000 guards against stripping zeros that belong to the whole
        // number.
        QTest::newRow("fraction") << 2.5 << QStringLiteral("2.5");
        QTest::newRow("whole") << 3.0 << QStringLiteral("3");
        QTest::newRow("zeros before the point stay") << 1000.0 << QStringLiteral("1000");
        QTest::newRow("below six decimals") << 0.0000004 << QStringLiteral("0");
        QTest::newRow("quarter") << 0.25 << QStringLiteral("0.25");
    }
    void formatRate()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(MasterDataKit::formatRate(rate), text);
    }

    void rateSpinBoxShowsNoTrailingZeros()
    {
        MasterDataKit::RateSpinBox spin;
        QCOMPARE(spin.text(), QStringLiteral("1"));
        spin.setValue(0.5);
        QCOMPARE(spin.text(), QStringLiteral("0.5"));
        // The trimmed text must follow the box's own locale, so the decimal point turns into a
        // comma.
        spin.setLocale(QLocale(QLocale::German));
        QCOMPARE(spin.text(), QStringLiteral("0,5"));
        // Values outside the range are pulled to its ends: 0 becomes 0.000001 and 5e9 becomes
        // 1000000000. That the lower end survives also shows that the box keeps six decimals, as a
        // spin box rounds to its precision.
        spin.setValue(0);
        QCOMPARE(spin.value(), 0.000001);
        spin.setValue(5e9);
        QCOMPARE(spin.value(), 1000000000.0);
    }

    void quickDialogAddsTrimmedUnit()
    {
        TestEnvironment env;
        QVERIFY(openDatabase());
        const int main = addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                                   QStringLiteral("B1"));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('current_branch_id', ?)"),
                     {main}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"), main);
        // Emptied so that the row count of 1 further down comes from the dialog's own save.
        QVERIFY(exec(QStringLiteral("DELETE FROM units")));

        MasterDataDialog dlg(MasterDataDialog::Unit);
        auto* table = dlg.findChild<QTableWidget*>(QStringLiteral("table"));
        QCOMPARE(table->columnCount(), 2);
        QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("btnEdit"))->isEnabled());
        dlg.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        dlg.findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("  Piece "));
        dlg.findChild<QLineEdit*>(QStringLiteral("editShort"))->setText(QStringLiteral(" pcs "));
        dlg.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        QVERIFY(dlg.changed());
        QVERIFY(dlg.lastSavedId() > 0);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Piece"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("pcs"));
        QCOMPARE(table->currentRow(), -1);

        // A duplicate stays in editing with the service's message.
        Dialogs::ScriptedHandler dialogs;
        // Kept to show that the failed save leaves the last good id in place.
        const int saved = dlg.lastSavedId();
        dlg.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        dlg.findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("Piece"));
        dlg.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        // isVisibleTo asks whether the form would show if the dialog did, which works although the
        // dialog itself is never shown.
        QVERIFY(dlg.findChild<QWidget*>(QStringLiteral("formBox"))->isVisibleTo(&dlg));
        QCOMPARE(dlg.lastSavedId(), saved);

        // Without the right nothing opens.
        dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        // The form was closed first, because the failed save had left it open and the final check
        // would then find it visible. Clearing the handler makes the last message the one from
        // this click.
        signIn(QStringLiteral("u-2"), QStringLiteral("viewer"), main);
        dialogs.clear();
        dlg.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QVERIFY(!dlg.findChild<QWidget*>(QStringLiteral("formBox"))->isVisibleTo(&dlg));
    }
};

ORVANE_TEST_MAIN(TstMasterDataDialog)
#include "tst_masterdatadialog.moc"
