// The supplier-wise return dialog, the return edit dialog, the refund prompt, the return
// view and the row menu's deletions, driven offscreen through the dialog seam.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/manufacturing/mfgstock.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgreturnkit.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include <memory>

namespace {

using MfgFixture::addMoneyAccount;
using MfgFixture::balanceOf;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

// Every material gets the name "Cotton" whatever its code, so a test with several has to tell them
// apart by code. The -1 stands for a new material.
void rdMaterial(const QString& code)
{
    MfgMaterials::Material m;
    m.code = code;
    m.name = QStringLiteral("Cotton");
    MfgMaterials::save(-1, m);
}

// Posts a purchase with a single line of RM-1 in KG and returns its number. RM-1 has to be added
// with rdMaterial first. A paid amount of 0 with account 0 leaves the whole purchase due to the
// supplier.
QString rdPurchase(double qty, double price, double paid, int account, const QString& supplier, const QString& date)
{
    return MfgFixture::postPurchase({{QStringLiteral("RM-1"), qty, QStringLiteral("KG"), price}}, paid, account, supplier,
                                    date);
}

// item() returns null for a cell that was never given an item, such as one holding just a widget.
// The empty text then fails a comparison instead of crashing the test.
QString rdCell(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The refund prompt's answer: this amount into this account, confirmed.
void rdAnswerRefund(Dialogs::ScriptedHandler& dialogs, double amount, int account, double* shownStart = nullptr)
{
    // The lambda runs later, when the prompt opens, so it copies its values; a reference to the
    // amount or account would dangle by then. The handler is used here and not inside. What
    // shownStart points to must live until the prompt has been answered.
    dialogs.answerDialog([=](QDialog* d) {
        auto* box = MfgUi::part<QDoubleSpinBox>(d, QStringLiteral("refundAmount"));
        // Read before the amount is set, so the caller gets the value the prompt opened with.
        if (shownStart)
            *shownStart = box->value();
        box->setValue(amount);
        auto* combo = MfgUi::part<QComboBox>(d, QStringLiteral("refundAccount"));
        combo->setCurrentIndex(combo->findData(account));
        MfgUi::click(d, "refundConfirm");
        return d->result();
    });
}

} // namespace

// The tests queue an answer, call the page and check after the call returns. The answers mostly
// copy widget texts into locals, because QCOMPARE cannot return from a lambda that yields an int.
// Where saving opens the refund prompt, its answer is queued from inside the outer dialog's
// answer, just before the save click. The materials, purchases and returns are made through the
// data functions, then the dialogs work on them.
class TstMfgReturnDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Clears the manufacturing data before each test, which lets the queries below read whole
    // tables without filtering by purchase or return.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // A supplier written three ways is listed once and loads all its purchases; 5 units
    // come oldest first, the adjustment shows each purchase's split, the prompt starts at
    // the suggestion, and the save names both new returns.
    void supplierWiseReturn()
    {
        rdMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // 3 x 10 = 30 paid in full from Cash, leaving 970 there. The next two are unpaid, 4 x 12 =
        // 48 and 1 x 5 = 5. The supplier differs in case and in one trailing space, which must not
        // split it into several.
        const QString a = rdPurchase(3, 10, 30, cash, QStringLiteral("MILL CO"), QStringLiteral("2025-01-01"));
        const QString b = rdPurchase(4, 12, 0, 0, QStringLiteral("mill co "), QStringLiteral("2025-02-01"));
        const QString c = rdPurchase(1, 5, 0, 0, QStringLiteral("Mill Co"), QStringLiteral("2025-03-01"));
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("return"));
        Dialogs::ScriptedHandler dialogs;
        QStringList suppliers;
        QString info;
        QString materialRow;
        QStringList adjustment;
        QString totals;
        double promptStart = -1;
        dialogs.answerDialog([&](QDialog* d) {
            auto* supplier = MfgUi::part<QComboBox>(d, QStringLiteral("srSupplier"));
            for (int i = 0; i < supplier->count(); ++i)
                suppliers << supplier->itemText(i);
            // Clicked before a supplier is chosen, on purpose: the dialog must warn and stay open,
            // so the rest of this answer can go on with it.
            MfgUi::click(d, "srSave");
            supplier->setCurrentIndex(0);
            info = MfgUi::part<QLabel>(d, QStringLiteral("srInfo"))->text();
            auto* materials = MfgUi::part<QTableWidget>(d, QStringLiteral("srMaterials"));
            // The 8 units are the 3 + 4 + 1 of the three purchases, which shows that all of them
            // were loaded under one supplier.
            materialRow = QStringList({rdCell(materials, 0, 0), rdCell(materials, 0, 1), rdCell(materials, 0, 2),
                                       rdCell(materials, 0, 3)})
                              .join(QLatin1Char('|'));
            // The editor's object name ends in the material code. 5 units take all 3 of the first
            // purchase and 2 of the second.
            MfgUi::part<QDoubleSpinBox>(d, QStringLiteral("srQty_RM-1"))->setValue(5);
            auto* adjust = MfgUi::part<QTableWidget>(d, QStringLiteral("srAdjustTable"));
            for (int r = 0; r < adjust->rowCount(); ++r)
                adjustment << QStringList({rdCell(adjust, r, 0), rdCell(adjust, r, 5), rdCell(adjust, r, 6),
                                           rdCell(adjust, r, 7), rdCell(adjust, r, 8)})
                                  .join(QLatin1Char('|'));
            totals = MfgUi::part<QLabel>(d, QStringLiteral("srTotals"))->text();
            // The save opens the prompt from within the click, so its answer has to be queued
            // before clicking.
            rdAnswerRefund(dialogs, 20, cash, &promptStart);
            MfgUi::click(d, "srSave");
            return d->result();
        });
        page.runRowAction(QStringLiteral("view"), 0); // no rows yet: nothing happens
        QVERIFY(page.showPurchaseReturnDialog(QString()));
        QCOMPARE(suppliers, QStringList({QStringLiteral("MILL CO")}));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().text, QStringLiteral("Select a supplier first."));
        QVERIFY2(info.contains(QLatin1String("Invoices: <b>3</b>")), qPrintable(info));
        QCOMPARE(materialRow, QStringLiteral("Cotton  (RM-1)|8 KG|8|8"));
        // Formats amounts with the same helper the dialog's texts are compared in, so the expected
        // strings follow the money format instead of repeating it.
        const auto m = [](double v) { return UiStyle::moneyOrZero(v, 2); };
        // The first purchase gives 3 x 10 = 30, all refundable because it was paid. The second
        // gives 2 x 12 = 24, and as nothing was paid on it, that is cut from the due. The third
        // has no row, since the 5 units are used up before it.
        QCOMPARE(adjustment, QStringList({QStringList({a, m(30), m(30), m(0), m(0)}).join(QLatin1Char('|')),
                                          QStringList({b, m(24), m(0), m(24), m(24)}).join(QLatin1Char('|'))}));
        QCOMPARE(totals, QStringLiteral("Total Return: %1   |   Refund to account: %2   |   Cut from supplier due: %3")
                             .arg(m(54), m(30), m(24)));
        // The suggestion is the 30 paid on the first purchase; the answer then lowers it to 20.
        QCOMPARE(promptStart, 30.0);
        const QString saved = dialogs.last().text;
        QVERIFY2(saved.startsWith(QLatin1String("Return ")) && saved.contains(QLatin1String(" saved (2 invoice).")),
                 qPrintable(saved));
        // One return is stored per purchase touched. The 20 actually refunded goes to the paid
        // purchase and the unpaid one gets 0.
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_no, total_amount, refund_amount FROM mfg_purchase_returns "
                                       "ORDER BY id")),
                 QStringLiteral("%1|30|20\n%2|24|0").arg(a, b));
        // 1000 - 30 paid + 20 refunded = 990.
        QCOMPARE(balanceOf(cash), 990.0);
        // The third purchase counts in the 3 invoices and the 8 units above, but its number is not
        // compared anywhere.
        Q_UNUSED(c);
    }

    // A supplier of many materials: the editors are made for the rows in view (the first
    // screenfuls before the dialog has its size), "Return All Available" counts every row,
    // seen or not, and a row scrolled into view shows what it holds.
    void supplierWiseReturnOfManyMaterials()
    {
        // Has to stay above the 24 editors expected below, or the test could no longer tell a row
        // without an editor from one that has it.
        constexpr int materialCount = 40;
        // Built by hand because rdPurchase makes a single line of RM-1, while this needs one
        // purchase with 40 lines.
        MfgPurchases::Save r;
        r.purchase.date = QStringLiteral("2025-01-01");
        r.purchase.supplier = QStringLiteral("MILL CO");
        for (int i = 1; i <= materialCount; ++i) {
            // Padded to two digits, RM-01 to RM-40, so that the codes sort as text in the same
            // order as by number.
            const QString code = QStringLiteral("RM-%1").arg(i, 2, 10, QLatin1Char('0'));
            rdMaterial(code);
            r.purchase.lines.append({code, 2.0, QStringLiteral("KG"), 10.0});
        }
        r.post = true;
        QString number;
        QString err;
        QVERIFY2(MfgPurchases::save(r, &number, &err), qPrintable(err));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The counters start at -1, so an answer that never ran cannot pass for a result.
        int editors = -1;
        int rows = -1;
        QString totals;
        double lastShown = -1;
        dialogs.answerDialog([&](QDialog* d) {
            auto* supplier = MfgUi::part<QComboBox>(d, QStringLiteral("srSupplier"));
            supplier->setCurrentIndex(0);
            auto* materials = MfgUi::part<QTableWidget>(d, QStringLiteral("srMaterials"));
            rows = materials->rowCount();
            editors = 0;
            // Counted before the dialog is shown and before any scrolling, by the name prefix of
            // the quantity editors; the dialog may hold other spin boxes.
            for (const QDoubleSpinBox* spin : d->findChildren<QDoubleSpinBox*>())
                editors += spin->objectName().startsWith(QLatin1String("srQty_")) ? 1 : 0;
            // Pressed while most of the later rows have no editor yet, so the total below proves
            // that the quantities are not read from the editors alone.
            MfgUi::click(d, "srReturnAll");
            totals = MfgUi::part<QLabel>(d, QStringLiteral("srTotals"))->text();
            // The table needs a real size before scrolling can bring the last row into view. If
            // the window is never exposed, lastShown stays at -1 and the comparison below fails.
            d->show();
            if (QTest::qWaitForWindowExposed(d)) {
                materials->scrollToBottom();
                // Column 4 holds a container with the spin box inside it. cellWidget returns null
                // for a row whose editor was not made, so both steps are checked before the value
                // is read.
                if (QWidget* cell = materials->cellWidget(rows - 1, 4)) {
                    if (auto* spin = cell->findChild<QDoubleSpinBox*>())
                        lastShown = spin->value();
                }
            }
            // Nothing was paid on this purchase, so no refund prompt comes up and no answer for
            // one is queued.
            MfgUi::click(d, "srSave");
            return d->result();
        });
        QVERIFY(page.showPurchaseReturnDialog(QString()));
        QCOMPARE(rows, materialCount);
        QCOMPARE(editors, 24);
        const auto m = [](double v) { return UiStyle::moneyOrZero(v, 2); };
        // 40 materials x 2 units x 10 = 800. The space after the figure makes the match end there,
        // so a longer number cannot pass.
        QVERIFY2(totals.startsWith(QStringLiteral("Total Return: %1 ").arg(m(800))), qPrintable(totals));
        QCOMPARE(lastShown, 2.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT purchase_no, total_amount FROM mfg_purchase_returns")),
                 QStringLiteral("%1|800").arg(number));
        // All 40 lines are stored with 40 x 2 = 80 units, including the rows that had no editor
        // when the button was pressed.
        QCOMPARE(rowsOf(QStringLiteral("SELECT COUNT(*), SUM(quantity) FROM mfg_purchase_return_items")),
                 QStringLiteral("40|80"));
    }

    // A refund above nothing needs an account; an unpaid supplier saves without a prompt.
    void refundPrompt()
    {
        Dialogs::ScriptedHandler dialogs;
        QWidget parent;
        double refund = -1;
        QString method;
        int account = -1;
        QString split;
        dialogs.answerDialog([&](QDialog* d) {
            // Read before an amount is typed, so it shows the split for the suggested refund.
            split = MfgUi::part<QLabel>(d, QStringLiteral("refundSplit"))->text();
            MfgUi::part<QDoubleSpinBox>(d, QStringLiteral("refundAmount"))->setValue(40);
            MfgUi::click(d, "refundConfirm");
            return d->result();
        });
        // Of a return of 100, at most 60 can be refunded and 25 is suggested. The answer asks for
        // 40, which is within the limit, but picks no account, so the prompt is refused and the
        // call returns false.
        QVERIFY(!askRefund(&parent, 100, 60, 25, QStringLiteral("Mill Co"), nullptr, refund, method, account));
        // The suggested 25 goes back to the account and the remaining 100 - 25 = 75 comes off the
        // supplier due.
        QCOMPARE(split, QStringLiteral("Account-এ ফেরত আসবে: %1\nSupplier Due থেকে বাদ যাবে: %2")
                            .arg(UiStyle::moneyOrZero(25, 2), UiStyle::moneyOrZero(75, 2)));
        QCOMPARE(dialogs.last().title, QStringLiteral("Account required"));
        // A refused prompt must leave the caller's variables untouched, so the starting -1 is
        // still there.
        QCOMPARE(refund, -1.0);
        // Zero with no account is fine; an edited return's stored refund starts it, capped.
        double start = -1;
        dialogs.answerDialog([&](QDialog* d) {
            auto* box = MfgUi::part<QDoubleSpinBox>(d, QStringLiteral("refundAmount"));
            // With a stored refund of 90 the box starts at the limit of 60, and not at the
            // suggested 25.
            start = box->value();
            box->setValue(0);
            MfgUi::click(d, "refundConfirm");
            return d->result();
        });
        const MfgStoredRefund stored{90, QStringLiteral("Cash"), 0};
        QVERIFY(askRefund(&parent, 100, 60, 25, QStringLiteral("Mill Co"), &stored, refund, method, account));
        QCOMPARE(start, 60.0);
        QCOMPARE(refund, 0.0);
        // With a refund of 0 the prompt accepts having no account and reports it as 0, replacing
        // the -1 from before.
        QCOMPARE(account, 0);

        rdMaterial(QStringLiteral("RM-1"));
        rdPurchase(4, 12, 0, 0, QStringLiteral("Mill Co"), QStringLiteral("2025-02-01"));
        ManufacturingWidget page;
        // Drops the requests of the two prompts above, so the count of opened dialogs below covers
        // the return dialog alone.
        dialogs.clear();
        dialogs.answerDialog([&](QDialog* d) {
            MfgUi::part<QComboBox>(d, QStringLiteral("srSupplier"))->setCurrentIndex(0);
            MfgUi::click(d, "srReturnAll");
            MfgUi::click(d, "srSave");
            return d->result();
        });
        QVERIFY(page.showSupplierReturnDialog());
        // One dialog was opened, the return itself; a refund prompt would have made it two.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        // All 4 units go back, so the purchase falls from 48 due to nothing: net total, paid and
        // due are all 0.
        QCOMPARE(rowsOf(QStringLiteral("SELECT net_total, paid_amount, due_amount FROM mfg_purchases")),
                 QStringLiteral("0|0|0"));
    }

    // The supplier-wise return's fields are made in their card and page: none moves while
    // the dialog is built.
    void supplierReturnFieldsAreMadeInPlace()
    {
        // An event filter on the application sees the events of every widget, so parent changes
        // made while the dialog is still being built are recorded too. It has to be installed
        // before the page opens the dialog.
        MfgUi::ParentChanges moves;
        qApp->installEventFilter(&moves);
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Starts with a text in it, so the final check for an empty list fails if the dialog never
        // opened.
        QStringList moved{QStringLiteral("(not opened)")};
        dialogs.answerDialog([&](QDialog* d) {
            // The dialog is built by the time its answer runs, so recording stops here, before the
            // checks below touch it.
            qApp->removeEventFilter(&moves);
            moved = MfgUi::movedInto(moves, d);
            [&] {
                // Each field must sit directly in a card. The parent is tested for null first, so
                // a field without one fails with its name instead of crashing.
                for (const char* name : {"srSupplier", "srAdjust", "srDate", "srReason", "srNotes"}) {
                    QWidget* field = MfgUi::part<QWidget>(d, name);
                    QVERIFY2(field->parentWidget() && field->parentWidget()->objectName() == QLatin1String("formCard"),
                             name);
                }
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showSupplierReturnDialog());
        // Covers the case where the dialog never opened and the first removal did not run.
        // Removing a filter that is no longer installed does nothing.
        qApp->removeEventFilter(&moves);
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral(", "))));
    }

    // The edit dialog shows the return's own quantities back in stock, saves under the same
    // number and says so.
    void editDialog()
    {
        rdMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const QString p = rdPurchase(10, 10, 100, cash, QStringLiteral("Mill Co"), QStringLiteral("2025-01-01"));
        QString number;
        // An empty return number makes a new return, and the number given comes back through the
        // pointer. 5 x 10 = 50 is returned, of which 30 is refunded to Cash.
        QVERIFY(MfgReturns::save(QString(), p, QDate(2025, 2, 1), QStringLiteral("Other"), QString(),
                                 {{QStringLiteral("RM-1"), 5.0, QStringLiteral("KG"), 10.0}}, 30, QStringLiteral("Cash"),
                                 cash, &number, nullptr));
        // 3 units go to production, leaving 10 - 5 - 3 = 2 on hand. Stock now limits the edit more
        // tightly than the 10 units purchased.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("RM-1"), QStringLiteral("Production Issue"), 0, 3, 10));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString stockNow;
        QString maxReturn;
        double start = -1;
        double promptStart = -1;
        dialogs.answerDialog([&](QDialog* d) {
            auto* lines = MfgUi::part<QTableWidget>(d, QStringLiteral("prLines"));
            stockNow = rdCell(lines, 0, 3);
            maxReturn = rdCell(lines, 0, 4);
            auto* qty = MfgUi::part<QDoubleSpinBox>(d, QStringLiteral("prQty_RM-1"));
            start = qty->value();
            qty->setValue(6);
            // Queued just before the save that opens the prompt; the pointer catches the start
            // value before 40 is entered.
            rdAnswerRefund(dialogs, 40, cash, &promptStart);
            MfgUi::click(d, "prSave");
            return d->result();
        });
        // Passing a return number opens the edit dialog, where an empty one opens the
        // supplier-wise dialog.
        QVERIFY(page.showPurchaseReturnDialog(number));
        // The 2 on hand plus the return's own 5 make 7, which is also the most that can be
        // returned. Without adding the 5 back, an unchanged return could exceed its own limit.
        QCOMPARE(stockNow, QStringLiteral("7"));
        QCOMPARE(maxReturn, QStringLiteral("7"));
        QCOMPARE(start, 5.0);
        // The prompt starts at the refund stored with the return, 30.
        QCOMPARE(promptStart, 30.0);
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Return %1 updated. Stock, supplier due & account adjusted.").arg(number));
        // Still a single row under the old number, now 6 x 10 = 60 with the 40 refund, so the edit
        // replaced the return and did not add another.
        QCOMPARE(rowsOf(QStringLiteral("SELECT return_no, total_amount, refund_amount FROM mfg_purchase_returns")),
                 QStringLiteral("%1|60|40").arg(number));
        // 10 bought - 3 issued - 6 returned = 1. The old 5 must not be taken off as well.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 1.0);
    }

    // The view shows the lines and the four figures; Delete asks and deletes; the row menu
    // of the returns list offers View, Edit and Delete.
    void viewAndDelete()
    {
        rdMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const QString p = rdPurchase(10, 10, 100, cash, QStringLiteral("Mill Co"), QStringLiteral("2025-01-01"));
        QString number;
        // The same material is given on two lines, 2 + 1, to show that the view keeps them apart
        // while its quantity figure adds them up.
        QVERIFY(MfgReturns::save(QString(), p, QDate(2025, 2, 1), QString(), QString(),
                                 {{QStringLiteral("RM-1"), 2.0, QStringLiteral("KG"), 10.0},
                                  {QStringLiteral("RM-1"), 1.0, QStringLiteral("KG"), 10.0}},
                                 30, QStringLiteral("Cash"), cash, &number, nullptr));
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("return"));
        // The row menu belongs to the section on show, so the returns list has to be loaded before
        // row 0 means this return.
        QCOMPARE(MfgUi::menuTexts(page, 0), QStringList({QStringLiteral("👁  View Details"), QStringLiteral("✏️  Edit"),
                                                    QStringLiteral("🗑  Delete")}));
        Dialogs::ScriptedHandler dialogs;
        int lineRows = 0;
        QString refundLine;
        QStringList chips;
        dialogs.answerDialog([&](QDialog* d) {
            lineRows = MfgUi::part<QTableWidget>(d, QStringLiteral("rvLines"))->rowCount();
            refundLine = MfgUi::part<QLabel>(d, QStringLiteral("rvRefund"))->text();
            // The figures have no object names, so they are found by the font size in their rich
            // text and cut out between the end of the style and the next tag. A change to that
            // markup empties the list and fails the comparison below.
            for (const QLabel* label : d->findChildren<QLabel*>()) {
                if (label->text().contains(QLatin1String("font-size:16px")))
                    chips << label->text().section(QStringLiteral("font-size:16px;font-weight:800;'>"), 1).section(
                        QLatin1Char('<'), 0, 0);
            }
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showPurchaseReturnView(number));
        QCOMPARE(lineRows, 2);
        QCOMPARE(refundLine, QStringLiteral("Refund Method: <b>Cash</b> &nbsp;•&nbsp; Account: <b>Cash</b>"));
        // 2 + 1 = 3 units, a total of 30, a refund of 30 and 0 off the due. The amounts are
        // escaped because the labels are read as HTML source and not as displayed text.
        QCOMPARE(chips, QStringList({QStringLiteral("3"), UiStyle::moneyOrZero(30, 2).toHtmlEscaped(),
                                     UiStyle::moneyOrZero(30, 2).toHtmlEscaped(),
                                     UiStyle::moneyOrZero(0, 2).toHtmlEscaped()}));

        dialogs.answerDialog([&](QDialog* d) {
            MfgUi::click(d, "rvDelete");
            return d->result();
        });
        // Answers the question that Delete asks from inside the view, so it must be queued before
        // the view is opened.
        dialogs.answerButton(QMessageBox::Yes);
        // True here because the return was deleted; the earlier call, closed without deleting,
        // gave false.
        QVERIFY(page.showPurchaseReturnView(number));
        QCOMPARE(dialogs.last().text, QStringLiteral("Return %1 deleted. Stock, supplier due & account reversed.").arg(number));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_returns")).toInt(), 0);
        // The purchase is back to 10 x 10 = 100, fully paid and with nothing due, as before the
        // return.
        QCOMPARE(rowsOf(QStringLiteral("SELECT net_total, paid_amount, due_amount FROM mfg_purchases")),
                 QStringLiteral("100|100|0"));
    }

    // Deleting a Draft paid from two accounts through the row menu books both refunds; a
    // material in use is refused, an unused one goes.
    void rowMenuDeletions()
    {
        rdMaterial(QStringLiteral("RM-1"));
        rdMaterial(QStringLiteral("RM-2"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        const int bank = addMoneyAccount(QStringLiteral("Bank"), 1000);
        MfgPurchases::Save r;
        r.purchase.supplier = QStringLiteral("Mill Co");
        r.purchase.lines = {{QStringLiteral("RM-1"), 10, QStringLiteral("KG"), 10}};
        r.paidChanged = true;
        r.paid = 70;
        r.method = QStringLiteral("Cash");
        r.accountId = cash;
        QString number;
        // Saved without setting post, unlike the purchase of many materials above. 70 of its 100
        // is paid from Cash, and the next call pays the other 30 from Bank.
        QVERIFY(MfgPurchases::save(r, &number));
        QVERIFY(MfgPurchases::recordPayment(number, 30, QStringLiteral("Bank"), bank, false));
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("purchase"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        // Row 0 is the sole purchase in the list. The answer queued above confirms the deletion.
        page.runRowAction(QStringLiteral("delete"), 0);
        QCOMPARE(dialogs.last().text, QStringLiteral("Deleted. Paid amount refunded to account."));
        // Each account must get back its own part, 70 and 30, rather than the whole 100 going to
        // one of them. The filter on credit leaves out the entries of the payments themselves.
        QCOMPARE(rowsOf(QStringLiteral("SELECT account_id, credit FROM account_transactions WHERE type='MfgPurchase' "
                                       "AND credit>0 ORDER BY account_id")),
                 QStringLiteral("%1|70\n%2|30").arg(cash).arg(bank));
        // Both accounts return to their opening 1000, so payment and refund cancel out.
        QCOMPARE(balanceOf(cash), 1000.0);
        QCOMPARE(balanceOf(bank), 1000.0);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchases")).toInt(), 0);

        // Puts RM-1 into use again now that the first purchase is gone; RM-2 stays without any
        // purchase.
        rdPurchase(1, 1, 0, 0, QStringLiteral("Mill Co"), QStringLiteral("2025-01-01"));
        page.loadSection(QStringLiteral("raw"));
        // By name: RM-1 and RM-2 are both "Cotton"; the one bought is refused.
        const int usedRow = page.findChild<QTableView*>(QStringLiteral("mfgTable"))->model()->index(0, 1).data() ==
                                    QStringLiteral("RM-1")
                                ? 0
                                : 1;
        // An answer serves one question, so another is queued before each deletion.
        dialogs.answerButton(QMessageBox::Yes);
        page.runRowAction(QStringLiteral("delete"), usedRow);
        QVERIFY2(dialogs.last().text.endsWith(QLatin1String("cannot be deleted. Set Active to No to hide it.")),
                 qPrintable(dialogs.last().text));
        dialogs.answerButton(QMessageBox::Yes);
        // With two rows, 1 - usedRow is the other one. The index still holds because the refused
        // deletion left both rows in the list.
        page.runRowAction(QStringLiteral("delete"), 1 - usedRow);
        QCOMPARE(dialogs.last().text, QStringLiteral("Deleted."));
        // The used material is still there after its refusal, and just the unused one is gone.
        QCOMPARE(rowsOf(QStringLiteral("SELECT code FROM mfg_raw_materials")), QStringLiteral("RM-1"));
    }
};

// The moc output is included after the class definition it refers to, because the Q_OBJECT class
// is defined in this .cpp and not in a header.
ORVANE_TEST_MAIN(TstMfgReturnDialogs)
#include "tst_mfgreturndialogs.moc"
