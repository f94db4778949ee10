// The branch transfer page: products offered from the source branch as the user types, the
// cart checked against that branch's stock, and a transfer sent at once or held in transit
// until the destination receives it from the list.

#include "../../items/itemfixture.h"
#include "support/testmain.h"

#include "pages/inventory/branchtransferwidget.h"
#include "sync/syncmanager.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace ItemFixture;

namespace {

// Returns the id addItem gave, with the opening stock already in the main branch, where the tests
// then find it. On failure it only logs a warning and hands back the id of zero or less, so the
// test goes on and the trouble shows at a later check.
int addStockedProduct(const QString& name, const QString& sku, double stock)
{
    QVariantMap p = product(name, sku, 100);
    p.insert(QStringLiteral("opening_qty"), stock);
    QString err;
    const int id = DatabaseManager::instance().addItem(p, {}, &err);
    if (id <= 0)
        qWarning() << "addStockedProduct:" << err;
    return id;
}

double stockAt(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

// Searches at any depth by object name and type together, and gives null when either differs. The
// names used below must therefore stay equal to those the page sets on its widgets.
template <typename T>
T* child(QWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// Looks only at the descendants of `root`, never at `root` itself, and needs the exact caption.
// `root` must not be null; the first match wins.
QPushButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Keeps the order of the box, so comparing the result checks the sorting as well as the content.
QStringList entries(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Chooses the product and adds `qty` of it to the cart.
void addToCart(QWidget& page, const QString& text, double qty)
{
    auto* item = child<QComboBox>(page, "transferItem");
    const int index = item->findText(text);
    // The text must be the whole entry, including the two blanks before the bracketed SKU. A
    // failed check here returns from this helper only, not from the test that called it.
    QVERIFY2(index >= 0, qPrintable(text));
    item->setCurrentIndex(index);
    child<QDoubleSpinBox>(page, "transferQty")->setValue(qty);
    // The click runs the page's handler before it returns, so the callers can read the cart or the
    // last dialog straight away.
    buttonWithText(&page, QStringLiteral("+ Add"))->click();
}

} // namespace

class TstBranchTransferWidget : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before each test function and before each data row, so both rows of movesFiveUnits
    // start without transfers.
    void init()
    {
        // The transfer lines hold on to their products: they go first.
        exec(QStringLiteral("DELETE FROM stock_transfer_lines"));
        exec(QStringLiteral("DELETE FROM stock_transfers"));
        resetAsAdmin(m_session);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void movesFiveUnits_data()
    {
        QTest::addColumn<bool>("instant");
        QTest::newRow("received at once") << true;
        QTest::newRow("in transit, then received from the list") << false;
    }
    // Both rows share the steps up to the history check. The instant one ends there, with the
    // stock already at 5 and 5; the other goes on to receive the transfer from the list.
    void movesFiveUnits()
    {
        QFETCH(bool, instant);
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int cable = addStockedProduct(QStringLiteral("Cable"), QStringLiteral("CB-1"), 10);
        BranchTransferWidget page;
        page.refresh();
        QCOMPARE(child<QComboBox>(page, "transferFrom")->currentText(), QStringLiteral("Main Branch (Main)"));
        QCOMPARE(child<QComboBox>(page, "transferTo")->currentText(), QStringLiteral("North"));
        // isHidden() reports an explicit hide. The page is never shown in this test, so
        // isVisible() would be false for the label in either case.
        QVERIFY(child<QLabel>(page, "transferHint")->isHidden());

        addToCart(page, QStringLiteral("Cable  [CB-1]"), 5);
        auto* lines = child<QTableWidget>(page, "transferLines");
        QCOMPARE(lines->rowCount(), 1);
        // Column 2 is the stock of the source and column 3 the quantity to move: the 5 in the cart
        // do not reduce the 10 shown.
        QCOMPARE(lines->item(0, 2)->text(), QStringLiteral("10"));
        QCOMPARE(lines->item(0, 3)->text(), QStringLiteral("5"));
        child<QCheckBox>(page, "transferInstant")->setChecked(instant);
        // The blanks around the text are there to check that the stored note is trimmed.
        child<QLineEdit>(page, "transferNotes")->setText(QStringLiteral("  for the weekend "));

        Dialogs::ScriptedHandler dialogs;
        // The answer has to be queued before the click, because the question is asked while the
        // click is being handled.
        dialogs.answerButton(QMessageBox::Yes);
        buttonWithText(&page, QStringLiteral("Transfer Stock"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).first().text,
                 QStringLiteral("Transfer 1 product(s) from \"Main Branch (Main)\" to \"North\"?"));
        // No WHERE is needed: init() emptied the table, so the transfer just made is its only row.
        const QString no = scalar(QStringLiteral("SELECT transfer_no FROM stock_transfers")).toString();
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM stock_transfers")).toString(), QStringLiteral("for the weekend"));
        QCOMPARE(dialogs.last().text,
                 instant ? QStringLiteral("Transfer %1 completed. Stock moved to North.").arg(no)
                         : QStringLiteral("Transfer %1 sent. It is In Transit until the destination branch receives it.")
                               .arg(no));
        QCOMPARE(lines->rowCount(), 0);
        QVERIFY(child<QLineEdit>(page, "transferNotes")->text().isEmpty());
        // The source gives up its 5 at dispatch in both cases. In transit the branches hold 5 and
        // 0, so the moving units are in neither until receipt makes it 5 and 5.
        QCOMPARE(stockAt(cable, a), 5.0);
        QCOMPARE(stockAt(cable, b), instant ? 5.0 : 0.0);

        auto* history = child<QTableWidget>(page, "transferHistory");
        QCOMPARE(history->rowCount(), 1);
        QCOMPARE(history->item(0, 0)->text(), no);
        // The list shows the plain branch name, without the "(Main)" that the source box adds to
        // it.
        QCOMPARE(history->item(0, 2)->text(), QStringLiteral("Main Branch"));
        QCOMPARE(history->item(0, 3)->text(), QStringLiteral("North"));
        QCOMPARE(history->item(0, 4)->text(), QStringLiteral("5"));
        QCOMPARE(history->item(0, 5)->text(), instant ? QStringLiteral("Received") : QStringLiteral("In Transit"));
        QWidget* action = history->cellWidget(0, 6);
        // Only the transfer still on its way has a widget in the action column; one received at
        // once has nothing left to do.
        QCOMPARE(action != nullptr, !instant);
        if (instant)
            return;

        QPushButton* receive = buttonWithText(action, QStringLiteral("Receive"));
        QVERIFY(receive);
        dialogs.answerButton(QMessageBox::Yes);
        receive->click();
        // The item is looked up again on every try while events are processed, so the check holds
        // even if the row is rebuilt after the click.
        QTRY_COMPARE(history->item(0, 5)->text(), QStringLiteral("Received"));
        // The question is still the last dialog, so a receipt, unlike a dispatch, ends without a
        // closing message.
        QCOMPARE(dialogs.last().text, QStringLiteral("Receive all remaining items of %1 into the destination branch?").arg(no));
        QCOMPARE(stockAt(cable, a), 5.0);
        QCOMPARE(stockAt(cable, b), 5.0);
        QVERIFY(!history->cellWidget(0, 6));
    }

    void productsFromTheSource()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        addStockedProduct(QStringLiteral("Cable"), QStringLiteral("CB-1"), 5);
        const int plug = addStockedProduct(QStringLiteral("Plug"), QStringLiteral("PL-1"), 1);
        const int fuse = addStockedProduct(QStringLiteral("Fuse"), QStringLiteral("FU-1"), 1);
        const int repair = addStockedProduct(QStringLiteral("Repair"), QStringLiteral("RP-1"), 0);
        // Without a SKU the entry must be the bare name, with no empty brackets.
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku='' WHERE id=?"), {plug}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET item_type='Service' WHERE id=?"), {repair}));
        // The first two values feed the CASE, the last three the IN list. Plug at 0.0002 must be
        // offered and Fuse at 0.0001 must not, which pins the smallest stock that counts. ELSE
        // gives Repair a quantity, so that its Service type is the reason it stays out. Cable is
        // not listed and keeps its 5.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=CASE item_id WHEN ? THEN 0.0002 WHEN ? THEN 0.0001 "
                                    "ELSE 3 END WHERE item_id IN (?,?,?)"),
                     {plug, fuse, plug, fuse, repair}));

        BranchTransferWidget page;
        page.refresh();
        auto* item = child<QComboBox>(page, "transferItem");
        QCOMPARE(entries(item), (QStringList{QStringLiteral("Cable  [CB-1]"), QStringLiteral("Plug")}));

        // Typing narrows the list after a pause, over what the source holds.
        item->setFocus();
        QTest::keyClicks(item->lineEdit(), QStringLiteral("plu"));
        QTRY_COMPARE(entries(item), QStringList{QStringLiteral("Plug")});
        // Refilling the list must neither complete the typed text nor choose the one product left,
        // or the user would lose what they are typing.
        QCOMPARE(item->lineEdit()->text(), QStringLiteral("plu"));
        QCOMPARE(item->currentIndex(), -1);

        // North holds nothing: choosing it as source offers nothing.
        auto* from = child<QComboBox>(page, "transferFrom");
        // The entries carry the branch id as their data, so the branch is found whatever its
        // position or caption.
        from->setCurrentIndex(from->findData(b));
        QVERIFY(entries(item).isEmpty());
        // The destination was North, now the source, so it has to move to the other branch.
        QCOMPARE(child<QComboBox>(page, "transferTo")->currentData().toInt(), a);
    }

    void cartChecksStock()
    {
        addStockedProduct(QStringLiteral("Cable"), QStringLiteral("CB-1"), 5);
        BranchTransferWidget page;
        page.refresh();
        Dialogs::ScriptedHandler dialogs;
        addToCart(page, QStringLiteral("Cable  [CB-1]"), 3);
        QCOMPARE(child<QLabel>(page, "transferAvailable")->text(), QString());
        // 3 in the cart and 3 more make 6, over the 5 in stock, so this add is refused and the
        // cart stays at 3.
        addToCart(page, QStringLiteral("Cable  [CB-1]"), 3);
        QCOMPARE(dialogs.last().title, QStringLiteral("Insufficient stock"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Cable has only 5 in the source branch (already in this transfer: 3)."));
        // 3 + 2 = 5 uses the stock exactly and is accepted. Adding the same product again raises
        // the quantity of its row instead of making a second one.
        addToCart(page, QStringLiteral("Cable  [CB-1]"), 2);
        auto* lines = child<QTableWidget>(page, "transferLines");
        QCOMPARE(lines->rowCount(), 1);
        QCOMPARE(lines->item(0, 3)->text(), QStringLiteral("5"));

        // A change of source empties the cart; a swap too.
        auto* from = child<QComboBox>(page, "transferFrom");
        from->setCurrentIndex(1);
        QCOMPARE(lines->rowCount(), 0);
        QCOMPARE(child<QComboBox>(page, "transferTo")->currentIndex(), 0);

        // With index -1 no product is chosen, so the add must stop at the message.
        child<QComboBox>(page, "transferItem")->setCurrentIndex(-1);
        buttonWithText(&page, QStringLiteral("+ Add"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Pick a product from the list first."));
    }

    void oneBranchOnly()
    {
        exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch});
        BranchTransferWidget page;
        page.refresh();
        QVERIFY(!child<QLabel>(page, "transferHint")->isHidden());
        QCOMPARE(child<QLabel>(page, "transferHint")->text(),
                 QStringLiteral("You need at least two active branches to transfer stock. Add a branch from Settings "
                                "\u2192 Multi-Branch."));
        QVERIFY(!buttonWithText(&page, QStringLiteral("Transfer Stock"))->isEnabled());
        QCOMPARE(child<QComboBox>(page, "transferFrom")->count(), 1);
        // The destination box still has a current entry here, so it is the disabled button that
        // keeps a transfer from being started.
        QCOMPARE(child<QComboBox>(page, "transferTo")->currentIndex(), 0);
    }

    // A draft left behind (its dispatch failed) is offered for cancelling.
    void cancelDraftFromTheList()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int cable = addStockedProduct(QStringLiteral("Cable"), QStringLiteral("CB-1"), 5);
        const int store = DatabaseManager::instance().ensureMainWarehouse();
        // Written straight into the table because the page's own transfers end as sent or
        // received. Both warehouse columns take the same store; the branch columns hold the route.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, "
                                    "transfer_date, status, from_branch_id, to_branch_id, transfer_type) VALUES "
                                    "('TRF-1', ?, ?, '2026-03-01 10:00:00', 'Draft', ?, ?, 'InterBranch')"),
                     {store, store, a, b}));
        BranchTransferWidget page;
        page.refresh();
        auto* history = child<QTableWidget>(page, "transferHistory");
        QCOMPARE(history->rowCount(), 1);
        // The stored seconds are dropped from the date shown.
        QCOMPARE(history->item(0, 1)->text(), QStringLiteral("2026-03-01 10:00"));
        QPushButton* cancel = buttonWithText(history->cellWidget(0, 6), QStringLiteral("Cancel"));
        QVERIFY(cancel);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        cancel->click();
        QTRY_COMPARE(history->item(0, 5)->text(), QStringLiteral("Cancelled"));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).first().text, QStringLiteral("Cancel transfer TRF-1?"));
        // The draft has no lines and took no stock, so cancelling it must not add any: the 5 stay
        // 5.
        QCOMPARE(stockAt(cable, a), 5.0);
    }

    // A successful automatic sync brings new transfers into view while the page is shown.
    void automaticSyncRefreshes()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int store = DatabaseManager::instance().ensureMainWarehouse();
        // Puts a transfer from North to the main branch into the database without telling the
        // page, as a sync would. It returns whether the insert worked.
        const auto arrive = [&](const QString& no) {
            return exec(QStringLiteral("INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, "
                                       "transfer_date, status, from_branch_id, to_branch_id, transfer_type) VALUES "
                                       "(?, ?, ?, '2026-03-01 10:00:00', 'InTransit', ?, ?, 'InterBranch')"),
                        {no, store, store, b, a});
        };
        BranchTransferWidget page;
        page.show();
        page.refresh();
        auto* history = child<QTableWidget>(page, "transferHistory");
        QCOMPARE(history->rowCount(), 0);
        QVERIFY(arrive(QStringLiteral("TRF-1")));
        // The row is already stored at this point, so a count still at 0 shows that a failed sync
        // does not reload the list.
        emit SyncManager::instance().autoSyncFinished(false, QStringLiteral("offline"));
        QCOMPARE(history->rowCount(), 0);
        // The count is read right after the signal, without waiting, so the page must refresh
        // within the emit itself.
        emit SyncManager::instance().autoSyncFinished(true, QString());
        QCOMPARE(history->rowCount(), 1);
        QVERIFY(buttonWithText(history->cellWidget(0, 6), QStringLiteral("Receive")));

        page.hide();
        QVERIFY(arrive(QStringLiteral("TRF-2")));
        emit SyncManager::instance().autoSyncFinished(true, QString());
        // TRF-2 is stored and the sync succeeded, yet the list keeps its single row because the
        // page is hidden.
        QCOMPARE(history->rowCount(), 1);
    }

private:
    // Opened once and shared by all the tests; it also supplies the ids of the two branches.
    Session m_session;
};

ORVANE_TEST_MAIN(TstBranchTransferWidget)
#include "tst_branchtransferwidget.moc"
