// The sales invoice form: customer pricing, units, serials and stock refusals while adding
// lines; the save's cases and tolerances; converting a quotation with an advance; an open
// invoice surviving a visit elsewhere; the stored line coming back on edit; and collecting
// a sale's due.

#include "../../data/salefixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/parties/customerwidget.h"
#include "pages/sales/saleswidget.h"
#include "sync/syncmanager.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

// The phone is built from the id, so two customers with different ids get different numbers: C-W
// gets 0171C-W. The type is stored as given, and the form's pricing depends on it. The result is
// false when the insert fails, so callers wrap the call in QVERIFY.
bool addCustomer(const QString& id, const QString& name, const QString& type)
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES (?,?,?,?)"),
                {id, name, QStringLiteral("0171") + id, type});
}

// The fixture hands back an item's id, while the form's search box takes text, so the tests look
// the code up here instead of assuming how it is made.
QString skuOf(int itemId)
{
    return scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {itemId}).toString();
}

// The condition is appended to the query as it stands, so it must start with a space and WHERE,
// and the binds must follow the order of its question marks. Called with no arguments it counts
// the whole table, which lets a test show that nothing besides the expected posting was written.
int postings(const QString& where = QString(), const QVariantList& binds = {})
{
    return count(QStringLiteral("SELECT COUNT(*) FROM account_transactions") + where, binds);
}

// The role is held by a singleton and outlives the test that sets it. Tests do not put it back
// themselves, because init() makes the administrator current again before the next one.
void actAs(const QString& role, int branchId)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), role, branchId);
}

// Ticks the first `n` serials of the serial picker and presses its select button.
int tickAndSelect(QDialog* d, int n)
{
    auto* table = d->findChild<QTableWidget*>(QStringLiteral("serialTable"));
    // The second bound keeps item() within the table when the picker lists fewer rows than asked
    // for; fewer serials are then ticked and the caller's check on the line shows it.
    for (int r = 0; r < n && r < table->rowCount(); ++r)
        table->item(r, 0)->setCheckState(Qt::Checked);
    // The button is really clicked, so the picker's own handler decides how the dialog ends. The
    // result passed on is what that handler set, not an Accepted made up by the test.
    d->findChild<QPushButton*>(QStringLiteral("serialSelect"))->click();
    return d->result();
}

// Warnings that refuse something; the invoice preview that follows a save is not one.
int refusals(const Dialogs::ScriptedHandler& script)
{
    int n = 0;
    // Tests call clear() on the script just before a save when earlier warnings must not count. A
    // save that ends in a warning titled "Invoice" still gives 0 here, while one titled "Stock" or
    // "Validation" gives 1.
    for (const Dialogs::Request& r : script.requests(Dialogs::Kind::Warning))
        n += r.title != QLatin1String("Invoice") ? 1 : 0;
    return n;
}

} // namespace

// Qt Test runs the private slots below as tests, each on the state init() prepares, and a slot
// ending in _data supplies the rows for the slot of the same name. The helpers stay outside that
// section, since a slot there would be run as a test of its own. Tests act through the page's own
// widgets and methods, then compare both the lines in memory and the rows in the database.
class TstSalesWidgetForm : public QObject
{
    Q_OBJECT

    SaleSession m_session;

    // The acting employee and the accounts made by the tests use this same branch, so an account
    // created here can be found in the form's account list.
    int branch() const { return m_session.biz.mainBranch; }

    // A new invoice on a fresh page, the customer picked when given.
    void openNew(SalesWidget& w, const QString& customerId = QString())
    {
        // The page is loaded before the form opens. A customer who is to be picked has to be in
        // the database before this call, because the lookup below searches the list as it is by
        // then.
        w.refreshData();
        w.startNewSale();
        // A failing QVERIFY returns from this helper, not from the test that called it. The test
        // is marked as failed but goes on to its next line.
        QVERIFY(w.isFormVisible());
        if (!customerId.isEmpty()) {
            const int idx = w.comboCustomer->findData(customerId, Qt::UserRole, Qt::MatchExactly);
            // Entry 0 is the walk-in customer and -1 means not found, so a stored customer has to
            // be at 1 or above. Accepting 0 would let a test of customer pricing run on the
            // walk-in price.
            QVERIFY(idx > 0);
            w.comboCustomer->setCurrentIndex(idx);
        }
    }

    void addBySku(SalesWidget& w, int itemId)
    {
        // An exact code adds the line at once, without a choice from the results. Items with a
        // second unit, serials or variants open a dialog inside onSearchItem(), so its answer must
        // be set on the script before this helper is called.
        w.itemSearch->setText(skuOf(itemId));
        w.onSearchItem();
    }

    // The box named `name` in `column` of the invoice's first line.
    QDoubleSpinBox* lineBox(SalesWidget& w, int column, const char* name)
    {
        // The tests use column 1 for the price, 3 for the quantity and 6 for the bonus. A missing
        // cell widget or a box of another name gives null. The box is looked up anew at each call,
        // so the result does not depend on a pointer kept from before the table changed.
        QWidget* cell = w.linesTable->cellWidget(0, column);
        return cell ? cell->findChild<QDoubleSpinBox*>(QLatin1String(name)) : nullptr;
    }

    void selectAccount(SalesWidget& w, int accountId)
    {
        // As with customers, entry 0 is not an account, so a match has to be above it. The account
        // must exist before the page loads its list, otherwise findData() gives -1 and the check
        // fails.
        const int idx = w.comboAccount->findData(accountId, Qt::UserRole, Qt::MatchExactly);
        QVERIFY(idx > 0);
        w.comboAccount->setCurrentIndex(idx);
    }

private slots:
    // When this check fails Qt Test runs none of the test functions, so the later slots can rely
    // on an open session.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // This runs before each test and before each row of a data-driven test, so rows of
        // saveCases do not see one another's sales.
        m_session.reset();
        // Many tests read the sales table with no condition, as in "SELECT paid FROM sales", and
        // expect one row. A sale left from an earlier test would change both the count and the
        // value read. Lines go first because they refer to the sales.
        exec(QStringLiteral("DELETE FROM sale_lines"));
        exec(QStringLiteral("DELETE FROM sales"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), branch());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // In the page area of a 1280x720 window the customer search, the date and every header
    // of the lines table show whole.
    void formFitsASmallScreen()
    {
        SalesWidget w;
        w.resize(1000, 616);
        w.show();
        // Widget and section sizes mean something only once the window has been shown and laid
        // out, so the measuring waits for exposure and then for the lines table itself.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openNew(w);
        QTRY_VERIFY(w.linesTable->isVisible());
        QVERIFY2(w.comboCustomer->width() >= 240, qPrintable(QString::number(w.comboCustomer->width())));
        QVERIFY2(w.dateSale->width() >= w.dateSale->sizeHint().width(), qPrintable(QString::number(w.dateSale->width())));
        QHeaderView* header = w.linesTable->horizontalHeader();
        // Hidden columns are left out because a header reports a size of 0 for them, which would
        // fail against any positive hint. For the others the hint is the room the caption needs,
        // so a smaller section would cut the text.
        for (int c = 0; c < w.linesTable->columnCount(); ++c) {
            if (!w.linesTable->isColumnHidden(c))
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                         qPrintable(w.linesTable->horizontalHeaderItem(c)->text()));
        }
    }

    // A customer with a long name in the picker's list does not widen the form past the
    // page: the summary and payment cards stay whole in view beside the lines.
    void aLongCustomerNameKeepsTheSummaryInView()
    {
        QVERIFY(addCustomer(QStringLiteral("C-L"),
                            QStringLiteral("Mohammad Abdul Karim Chowdhury Enterprise Limited Dhanmondi Branch"),
                            QStringLiteral("Retail")));
        SalesWidget w;
        w.resize(1000, 616);
        openNew(w);
        // The form is opened first and shown afterwards, so the first layout already has the long
        // name in the customer list.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.linesTable->isVisible());
        // This guards the test itself: without the long name in the list the cards would fit
        // anyway and the checks below would prove nothing.
        QVERIFY(w.comboCustomer->findData(QStringLiteral("C-L"), Qt::UserRole, Qt::MatchExactly) > 0);
        auto* body = w.findChild<QWidget*>(QStringLiteral("saleBody"));
        // The body's parent is the visible area it sits in. Comparing with the body's own width
        // would prove little, since a body that has grown too wide would hold the cards just as
        // well.
        QWidget* viewport = body->parentWidget();
        for (const char* card : {"sumCard", "payCard"}) {
            auto* frame = w.findChild<QFrame*>(QLatin1String(card));
            QVERIFY(frame);
            // The card's top right corner is translated into the visible area's coordinates. A
            // card starting at x 700 and 290 wide ends at 990, which passes in an area 1000 wide;
            // at 310 wide it would end at 1010 and fail.
            const int right = frame->mapTo(viewport, QPoint(frame->width(), 0)).x();
            QVERIFY2(right <= viewport->width(), qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(QLatin1String(card)).arg(right).arg(viewport->width())));
        }
        QVERIFY2(w.comboCustomer->width() >= 240, qPrintable(QString::number(w.comboCustomer->width())));
    }

    // A sync that brings stock to the branch (a transfer received on another device) shows
    // in the search the open form has on screen, without the cashier searching again.
    void openSearchFollowsTheBranchStockAfterASync()
    {
        // An item with no stock is still listed by the search, so there is a row on screen whose
        // stock text can change.
        const int lamp = stockedItem(QStringLiteral("Desk Lamp"), 0);
        SalesWidget w;
        openNew(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.itemSearch->setText(QStringLiteral("Desk Lamp"));
        w.onSearchItem();
        QVERIFY(w.itemResults->isVisible());
        QCOMPARE(w.itemResults->rowCount(), 1);
        const QString before = w.itemResults->item(0, 2)->text();
        QString err;
        // The stock is changed straight in the database, behind the form's back, as a sync would
        // do. Nothing has told the page yet.
        QVERIFY2(dm().stockIn(lamp, 4, 50, QStringLiteral("Transfer received"), {}, &err, QString()), qPrintable(err));
        // The signal is emitted by hand, so no real sync is needed. The table is read right after
        // it with no turn of the event loop, so the page has to refresh within the emit.
        emit SyncManager::instance().autoSyncFinished(true, QStringLiteral("Background push + pull complete"));
        QCOMPARE(w.itemResults->rowCount(), 1);
        // Both conditions are needed: the text must differ from the one noted before the stock
        // came in, and it must show the new quantity of 4. A refresh that merely redrew the old
        // figure fails the first.
        QVERIFY2(w.itemResults->item(0, 2)->text() != before && w.itemResults->item(0, 2)->text().contains(QLatin1Char('4')),
                 qPrintable(w.itemResults->item(0, 2)->text()));
    }

    void skuOfAWholesaleCustomerAddsTheWholesalePrice()
    {
        QVERIFY(addCustomer(QStringLiteral("C-W"), QStringLiteral("Wholesaler"), QStringLiteral("Wholesale Customer")));
        const int kettle = stockedItem(QStringLiteral("Kettle"), 10);
        // The prices are written to the branch row and to the item row alike, so the expected 90
        // and 100 hold whichever of the two the form reads.
        exec(QStringLiteral("UPDATE item_branches SET sale_price=100, wholesale_price=90 WHERE item_id=?"), {kettle});
        exec(QStringLiteral("UPDATE items SET sale_price=100, wholesale_price=90 WHERE id=?"), {kettle});

        // The script answers and records the dialogs the page raises, so none waits for a user. It
        // is declared before the page and therefore destroyed after it, which keeps it in place
        // for the page's whole life.
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w, QStringLiteral("C-W"));
        QCOMPARE(w.editCustName->text(), QStringLiteral("Wholesaler"));
        addBySku(w, kettle);
        QCOMPARE(w.m_lines.size(), 1);
        QCOMPARE(w.m_lines.at(0).unitPrice, 90.0);
        QCOMPARE(w.m_lines.at(0).lineTotal, 90.0);
        // After an exact hit the search is ready for the next code: its text is gone and no result
        // list is left open.
        QVERIFY(w.itemSearch->text().isEmpty());
        QVERIFY(!w.itemResults->isVisible());

        // Back to the walk-in entry: the line takes the sale price again.
        w.comboCustomer->setCurrentIndex(0);
        // Changing the customer reprices the lines already on the invoice, not just those added
        // later. Here the one kettle goes from 90 back to 100.
        QCOMPARE(w.m_lines.at(0).unitPrice, 100.0);
        QCOMPARE(refusals(script), 0);
    }

    void secondaryUnitOfRateTwelveKeepsBaseQuantities()
    {
        DatabaseManager& db = dm();
        const int box = db.addMaster(QStringLiteral("units"), {{"name", "Box"}, {"short_name", "box"}});
        const int pcs = db.addMaster(QStringLiteral("units"), {{"name", "Pieces"}, {"short_name", "pcs"}});
        QVERIFY(box > 0 && pcs > 0);
        const int eggs = stockedItem(QStringLiteral("Eggs"), 5);
        // The item is kept in boxes and its second unit is the piece, with 12 pieces to a box. The
        // stock of 5 and the price of 120 therefore count per box.
        exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=12 WHERE id=?"),
             {box, pcs, eggs});
        exec(QStringLiteral("UPDATE item_branches SET sale_price=120 WHERE item_id=?"), {eggs});
        exec(QStringLiteral("UPDATE items SET sale_price=120 WHERE id=?"), {eggs});

        Dialogs::ScriptedHandler script;
        // The function stands in for the dialog's exec(): it receives the dialog already built,
        // fills it in, and what it returns is the result the form sees. The int() gives the lambda
        // the plain int result the handler deals in.
        script.answerDialog([](QDialog* d) {
            d->findChild<QComboBox*>(QStringLiteral("unitChoice"))->setCurrentIndex(1);
            d->findChild<QDoubleSpinBox*>(QStringLiteral("unitQty"))->setValue(6);
            return int(QDialog::Accepted);
        });
        SalesWidget w;
        openNew(w);
        addBySku(w, eggs);
        QCOMPARE(script.requests(Dialogs::Kind::Exec).size(), 1);
        QCOMPARE(script.requests(Dialogs::Kind::Exec).at(0).title, QStringLiteral("Select Sales Unit"));
        QCOMPARE(w.m_lines.size(), 1);
        const SalesWidget::Line& line = w.m_lines.at(0);
        // The line keeps base figures even though pieces were chosen: 6 pieces / 12 = 0.5 box, and
        // 0.5 * 120 = 60 for the line. Stock is counted in boxes, so storing 6 here would take
        // twelve times too much.
        QCOMPARE(line.qty, 0.5);
        QCOMPARE(line.conversionRate, 12.0);
        QCOMPARE(line.saleUnitId, pcs);
        QCOMPARE(line.saleUnitShort, QStringLiteral("pcs"));
        QCOMPARE(line.lineTotal, 60.0);
        // The boxes in the table show the sale unit instead: 6 pieces at 120 / 12 = 10 each. The
        // total comes to 60 either way.
        auto* qty = w.linesTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("lineQty"));
        QCOMPARE(qty->value(), 6.0);
        auto* price = w.linesTable->cellWidget(0, 1)->findChild<QDoubleSpinBox*>(QStringLiteral("linePrice"));
        QCOMPARE(price->value(), 10.0);

        // Stored with the sale unit alongside the base figures.
        w.m_paidAmountEdited = true;
        // With nothing paid this is a due sale, which is saved without an account, so the test
        // need not create one.
        w.spinPaid->setValue(0);
        w.onSaveSale();
        // The conditions are checked together on one row, so base quantity, sale quantity, rate,
        // unit price and unit have to agree within the same line.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE qty=0.5 AND sale_qty=6 AND "
                                      "conversion_rate=12 AND sale_unit_price=10 AND sale_unit_id=?"),
                       {pcs}),
                 1);
    }

    void serialItemOpensTheSerialPicker()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("SN-1"), QStringLiteral("SN-2")});
        Dialogs::ScriptedHandler script;
        // The picker is cancelled first. That must add no line, yet the item stays the current
        // one, so onAddLine() below can open the picker again without a new search.
        script.answerDialog(int(QDialog::Rejected));
        SalesWidget w;
        openNew(w);
        addBySku(w, phone);
        const QList<Dialogs::Request> dialogs = script.requests(Dialogs::Kind::Exec);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).title.startsWith(QStringLiteral("Select Serial")));
        QVERIFY(w.m_lines.isEmpty());
        QCOMPARE(w.m_currentItem.value(QStringLiteral("id")).toInt(), phone);

        // Ticking one serial and confirming adds a line of one, in the base unit.
        script.answerDialog([](QDialog* d) { return tickAndSelect(d, 1); });
        w.onAddLine();
        QCOMPARE(w.m_lines.size(), 1);
        // The helper ticks from the top, so this also fixes the order of the picker's rows: SN-1
        // comes first.
        QCOMPARE(w.m_lines.at(0).serials, QStringList{QStringLiteral("SN-1")});
        QCOMPARE(w.m_lines.at(0).qty, 1.0);
        QVERIFY(w.m_lines.at(0).trackSerial);

        // Plus asks for exactly two serials; the line then holds both.
        script.answerDialog([](QDialog* d) { return tickAndSelect(d, 2); });
        // The plus button has no name to look up and is taken by its position among the cell's
        // buttons; the check on its text catches a changed order before the click. Both rows must
        // be tickable this time, so the picker has to list SN-1 although the line already holds
        // it.
        auto* plus = w.linesTable->cellWidget(0, 3)->findChildren<QPushButton*>().at(1);
        QCOMPARE(plus->text(), QStringLiteral("+"));
        plus->click();
        // Anything the click has queued gets its turn here, so the line is read in its final
        // state.
        QCoreApplication::processEvents();
        QCOMPARE(w.m_lines.at(0).serials.size(), 2);
        QCOMPARE(w.m_lines.at(0).qty, 2.0);
    }

    // A dose under one unit: the invoice offers what is left (the quantity box says 1) and,
    // accepted, sells exactly that; the stock then reads 0 in the item, its branch and its
    // movements alike.
    void aDoseUnderOneUnitIsOfferedAndSold()
    {
        const int syrup = stockedItem(QStringLiteral("Cough Syrup"), 0.335);
        exec(QStringLiteral("UPDATE item_branches SET sale_price=120 WHERE item_id=?"), {syrup});
        exec(QStringLiteral("UPDATE items SET sale_price=120 WHERE id=?"), {syrup});
        Dialogs::ScriptedHandler script;
        // Declining comes first, to show that the offer alone changes nothing. The answer set
        // later with Yes replaces this one.
        script.answerButton(QMessageBox::No);
        SalesWidget w;
        openNew(w);
        addBySku(w, syrup);
        QVERIFY(w.m_lines.isEmpty());
        QCOMPARE(script.last().kind, Dialogs::Kind::Question);
        QCOMPARE(script.last().text,
                 QStringLiteral("Only 0.335 of Cough Syrup is left in Main Branch. Add 0.335?"));
        script.answerButton(QMessageBox::Yes);
        addBySku(w, syrup);
        QCOMPARE(w.m_lines.size(), 1);
        QVERIFY(qAbs(w.m_lines.at(0).qty - 0.335) < 1e-9);
        // The box must hold at least three decimals for this: with two it would round 0.335, and
        // the line would no longer sell exactly what is left.
        QCOMPARE(lineBox(w, 3, "lineQty")->value(), 0.335);
        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(0);
        w.onSaveSale();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE item_id=? AND abs(qty-0.335)<1e-9"),
                       {syrup}),
                 1);
        // The opening stock of 0.335 and the sale of the same amount have to cancel out in the
        // movements. The comparison uses a small tolerance, because sums of fractions in floating
        // point can miss 0 by a tiny amount.
        const double movements =
            FixtureBasics::num(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM stock_movements WHERE item_id=?"), {syrup});
        QVERIFY2(qAbs(movements) < 1e-9, qPrintable(QString::number(movements)));
        QVERIFY(qAbs(FixtureBasics::num(QStringLiteral("SELECT stock FROM items WHERE id=?"), {syrup})) < 1e-9);
        QVERIFY(qAbs(dm().branchStock(syrup, dm().currentBranchId())) < 1e-9);
    }

    void quantityAboveStockIsRefused()
    {
        const int lamp = stockedItem(QStringLiteral("Lamp"), 5);
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        addBySku(w, lamp);
        QCOMPARE(w.m_lines.size(), 1);
        auto* qty = w.linesTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("lineQty"));
        // Setting the value runs the same change handler as typing would. Six is one above the
        // stock, so the change is refused with a message and both the line and its box go back to
        // the last accepted quantity, 1.
        qty->setValue(6);
        QCOMPARE(script.last().title, QStringLiteral("Stock"));
        QCOMPARE(script.last().text, QStringLiteral("Not enough stock of Lamp in Main Branch: 5 available, 6 asked for."));
        QCOMPARE(w.m_lines.at(0).qty, 1.0);
        QCOMPARE(qty->value(), 1.0);
        // The limit itself is allowed: all five can be sold.
        qty->setValue(5);
        QCOMPARE(w.m_lines.at(0).qty, 5.0);

        // Adding one more of the same product when all five are on the invoice is refused too.
        addBySku(w, lamp);
        // What counts as available is the stock less what this invoice already holds: 5 - 5 = 0.
        // The line keeps its 5, so a refused addition does not disturb it.
        QCOMPARE(script.last().text, QStringLiteral("Not enough stock of Lamp in Main Branch: 0 available, 1 asked for."));
        QCOMPARE(w.m_lines.at(0).qty, 5.0);
    }

    // What is typed into a line is what is saved, though its box never lost the focus: a
    // bonus is taken, and a quantity box left empty stops the save with its message instead
    // of selling the box's smallest quantity.
    void typedLineValuesAreSavedOrStopTheSave()
    {
        DatabaseManager::instance().setBonusEnabled(true);
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        addBySku(w, stockedItem(QStringLiteral("Lamp"), 10));
        QCOMPARE(w.m_lines.size(), 1);
        QDoubleSpinBox* qty = lineBox(w, 3, "lineQty");
        QDoubleSpinBox* bonus = lineBox(w, 6, "lineBonus");
        QVERIFY(qty && bonus);

        // A due sale: no account needed.
        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(0);
        // The text goes into the line edit inside the spin box, as typing does. Calling setValue()
        // would commit the number at once and miss the case under test, where the text is not yet
        // the box's value.
        auto* typedQty = qty->findChild<QLineEdit*>();
        auto* typedBonus = bonus->findChild<QLineEdit*>();
        typedQty->clear();
        script.clear();
        w.onSaveSale();
        QCOMPARE(script.requests(Dialogs::Kind::Warning).size(), 1);
        QCOMPARE(script.last().title, QStringLiteral("Quantity"));
        QCOMPARE(script.last().text, QStringLiteral("Type a quantity above 0 for Lamp."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        // A refused save puts the last good quantity back in the line and in its box, so the
        // invoice can go on from there.
        QCOMPARE(w.m_lines.at(0).qty, 1.0);
        QCOMPARE(qty->value(), 1.0);

        // The old text is selected so that the typed digit replaces it. Without this the 3 would
        // be added to the 1 already in the box.
        typedQty->selectAll();
        QTest::keyClicks(typedQty, QStringLiteral("3"));
        typedBonus->selectAll();
        QTest::keyClicks(typedBonus, QStringLiteral("2"));
        script.clear();
        w.onSaveSale();
        QCOMPARE(refusals(script), 0);
        // The quantities are stored as real numbers, so joined as text they read 3.0 and 2.0. One
        // comparison thus covers both columns, and shows that the bonus is kept apart from the
        // quantity sold.
        QCOMPARE(scalar(QStringLiteral("SELECT qty || '+' || bonus_qty FROM sale_lines")).toString(),
                 QStringLiteral("3.0+2.0"));
        DatabaseManager::instance().setBonusEnabled(false);
    }

    void saveCases_data()
    {
        // An empty warning marks a row whose save must go through, and then the method column says
        // how the sale is stored. Rows with a warning leave the method empty, as no sale exists to
        // read it from.
        QTest::addColumn<double>("lineTotal");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("method");
        QTest::newRow("due sale needs no account") << 1000.0 << 0.0 << false << QString() << "Due";
        QTest::newRow("paid sale needs an account") << 1000.0 << 400.0 << false << "Account required" << QString();
        QTest::newRow("paid sale with an account") << 1000.0 << 400.0 << true << QString() << "Cash";
        // Paid is above the total by 1000 - 999.995 = 0.005 and is accepted, while the next row is
        // 0.02 above it and is refused. The two rows hold the tolerance between those differences.
        QTest::newRow("within the tolerance") << 999.995 << 1000.0 << true << QString() << "Cash";
        QTest::newRow("above the total") << 1000.0 << 1000.02 << true << "Validation" << QString();
    }
    void saveCases()
    {
        QFETCH(double, lineTotal);
        QFETCH(double, paid);
        QFETCH(bool, withAccount);
        QFETCH(QString, warning);
        QFETCH(QString, method);
        const int tv = stockedItem(QStringLiteral("TV"), 3);
        const int till = account(QStringLiteral("Till"), branch());

        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        addBySku(w, tv);
        QCOMPARE(w.m_lines.size(), 1);
        // The amounts are written straight into the line so that the total is exactly the row's
        // figure, untouched by the price box. recalculateTotals() must follow, since writing the
        // fields does not update the summary or the total that the save compares with.
        w.m_lines[0].unitPrice = lineTotal;
        w.m_lines[0].lineTotal = lineTotal;
        w.recalculateTotals();
        // The flag stops the paid box from following the total. It is set by hand because
        // setValue() emits no change when the box already holds that value, so the page might not
        // notice that the amount was chosen.
        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(paid);
        if (withAccount)
            selectAccount(w, till);
        script.clear();
        w.onSaveSale();

        // A refused save must leave no trace: no sale is stored, and the form stays open with its
        // contents for the seller to correct. The remaining checks are for saved sales, so these
        // rows stop here.
        if (!warning.isEmpty()) {
            QCOMPARE(script.last().kind, Dialogs::Kind::Warning);
            QCOMPARE(script.last().title, warning);
            if (warning == QLatin1String("Validation"))
                QCOMPARE(script.last().text, QStringLiteral("Paid amount cannot exceed the invoice total."));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
            QVERIFY(w.isFormVisible());
            return;
        }
        QCOMPARE(refusals(script), 0);
        QVERIFY(!w.isFormVisible());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
        const QString saleId = scalar(QStringLiteral("SELECT sale_id FROM sales")).toString();
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales")).toString(), method);
        // The amount is stored as entered, also within the tolerance: 1000 stays 1000 for a total
        // of 999.995.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), paid);
        if (paid > 0) {
            // The cash went into the account with the sale itself, referenced by its id.
            QCOMPARE(postings(QStringLiteral(" WHERE account_id=? AND type='Sell' AND credit=? AND reference=?"),
                              {till, paid, saleId}),
                     1);
        } else {
            // A due sale moves no money, so the count is taken with no condition and must be 0 for
            // the whole table.
            QCOMPARE(postings(), 0);
        }
    }

    // What the goods cost (the search's purchase price, the summary's purchase total) is
    // shown only to a role that may view purchases.
    void costIsShownOnlyToRolesThatMayViewPurchases_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("shown");
        QTest::newRow("administrator") << "admin" << true;
        QTest::newRow("manager, who buys too") << "manager" << true;
        QTest::newRow("cashier") << "cashier" << false;
        QTest::newRow("sales manager") << "sales_manager" << false;
    }
    void costIsShownOnlyToRolesThatMayViewPurchases()
    {
        QFETCH(QString, role);
        QFETCH(bool, shown);
        // The last argument is the purchase cost. Its formatted amount is what the checks below
        // look for in the result text, so the item needs a cost that would be noticed there.
        stockedItem(QStringLiteral("Desk Lamp"), 2, {}, 400);
        // The role changes before the page is built, so both the page and the later search run
        // under it.
        actAs(role, branch());
        SalesWidget w;
        openNew(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.itemSearch->setText(QStringLiteral("Desk Lamp"));
        w.onSearchItem();
        QCOMPARE(w.itemResults->rowCount(), 1);
        const QString name = w.itemResults->item(0, 0)->text();
        QVERIFY(name.startsWith(QLatin1String("Desk Lamp")));
        // The amount and its caption are checked separately: a role without the right must see
        // neither the figure nor an empty "Purchase" label.
        QCOMPARE(name.contains(UiStyle::money(400)), shown);
        QCOMPARE(name.contains(QLatin1String("Purchase")), shown);
        // isVisibleTo() asks whether the label would show if the page did. It answers for the
        // label's own hiding and does not depend on the window being on screen.
        QCOMPARE(w.lblPurchaseTotal->isVisibleTo(&w), shown);
        // In Bangla the cost line is Bengali too, for a role that sees it.
        if (shown) {
            machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
            // The guard removes the language again on every way out of this block, including the
            // early return of a failed check. Otherwise the later tests, which compare English
            // texts, would fail too.
            const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
            // The cost text is made when the results are filled, so the search has to run again to
            // pick up the new language.
            w.onSearchItem();
            QVERIFY2(w.itemResults->item(0, 0)->text().contains(QStringLiteral("ক্রয়মূল্য: ") + UiStyle::money(400)),
                     qPrintable(w.itemResults->item(0, 0)->text()));
        }
        QVERIFY(w.lblPurchaseCaption);
        QCOMPARE(w.lblPurchaseCaption->isVisibleTo(&w), shown);
    }

    // The invoice offers the bank as the other payment forms do: its button picks the
    // bank's account and the sale is stored as paid by bank, the money in that account.
    void theInvoiceOffersTheBankMethod()
    {
        const int tv = stockedItem(QStringLiteral("TV"), 3);
        const int bank = account(QStringLiteral("City Bank"), branch());
        // The button finds its account through this mapping, which is stored before the page
        // opens. Without it there would be no account for the click to select.
        DatabaseManager::instance().setMappedAccountForPayment(QStringLiteral("Bank"), bank);
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        QVERIFY(w.btnPayBank);
        QVERIFY(w.btnPayBank->isVisibleTo(&w));
        addBySku(w, tv);
        w.btnPayBank->click();
        QVERIFY(w.btnPayBank->isChecked());
        QVERIFY(!w.btnPayCash->isChecked());
        QCOMPARE(w.comboAccount->currentData().toInt(), bank);
        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(100);
        script.clear();
        w.onSaveSale();
        QCOMPARE(refusals(script), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales")).toString(), QStringLiteral("Bank"));
        const QString saleId = scalar(QStringLiteral("SELECT sale_id FROM sales")).toString();
        QCOMPARE(postings(QStringLiteral(" WHERE account_id=? AND type='Sell' AND credit=100 AND reference=?"), {bank, saleId}),
                 1);
        // Switched off in Settings, the button goes as the others do.
        QVERIFY(DatabaseManager::instance().setPaymentMethodEnabled(QStringLiteral("Bank"), false));
        // Changing the setting does not touch a page already on screen; the button goes when the
        // page is next shown, which the hide and show below bring about. isHidden() is used
        // because it reports the button's own state, whatever its parents do.
        QVERIFY(!w.btnPayBank->isHidden());
        w.hide();
        w.show();
        QVERIFY(w.btnPayBank->isHidden());
    }

    void aFailedCashPostingStoresNoSale()
    {
        const int tv = stockedItem(QStringLiteral("TV"), 3);
        const int till = account(QStringLiteral("Till"), branch());
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        addBySku(w, tv);
        selectAccount(w, till);
        // The account closes after it was picked: the posting is refused inside the sale.
        exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {till});
        // Paid was left to follow the total, so this save does have cash to post, and the closed
        // account refuses it.
        w.onSaveSale();
        QCOMPARE(script.last().title, QStringLiteral("Save failed"));
        // The sale, its posting and the stock change succeed or fail together. The checks below
        // would catch a sale undone without its stock: the three TVs must all be back.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        QCOMPARE(postings(), 0);
        QCOMPARE(stockOf(tv), 3.0);
    }

    void quotationWithAnAdvanceConverts()
    {
        QVERIFY(addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("Retail Customer")));
        const int desk = stockedItem(QStringLiteral("Desk"), 10);
        const int till = account(QStringLiteral("Till"), branch());
        // The quotation is written directly with an advance of 300 on a total of 1000, and no
        // posting for that advance exists. Any posting found later must therefore come from the
        // conversion.
        exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, customer_name, customer_phone, total, "
                            "advance_amount, advance_payment_method, advance_account_id, status) "
                            "VALUES ('Q-1', 'C-1', 'Karim', '017', 1000, 300, 'Cash', ?, 'Draft')"),
             {till});
        exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, qty, unit_price, line_total) "
                            "VALUES ('Q-1', ?, 'Desk', 2, 500, 1000)"),
             {desk});

        Dialogs::ScriptedHandler script;
        SalesWidget w;
        w.refreshData();
        w.startSaleFromDocument(QStringLiteral("Quotation"), QStringLiteral("Q-1"));
        QVERIFY(w.isFormVisible());
        QCOMPARE(w.formTitle->text(), QStringLiteral("Create Sale Invoice from Quotation — Q-1"));
        // In a conversion the paid box means the additional payment, so it starts at 1000 - 300 =
        // 700 and not at the full total. The customer comes from the quotation and cannot be
        // changed.
        QCOMPARE(w.spinPaid->value(), 700.0);
        QVERIFY(!w.comboCustomer->isEnabled());
        QVERIFY(w.lblAdvanceHint->isVisibleTo(&w));

        // 750 more than the advance is above the 700 still payable.
        w.spinPaid->setValue(750);
        selectAccount(w, till);
        w.onSaveSale();
        QCOMPARE(script.last().title, QStringLiteral("Validation"));
        QCOMPARE(script.last().text,
                 QStringLiteral("Additional payment cannot exceed the remaining payable amount (%1).")
                     .arg(UiStyle::money(700)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);

        w.spinPaid->setValue(500);
        script.clear();
        w.onSaveSale();
        QCOMPARE(refusals(script), 0);
        const QString saleId = scalar(QStringLiteral("SELECT sale_id FROM sales")).toString();
        QVERIFY(!saleId.isEmpty());
        // The stored amount joins both parts: 500 paid now + 300 in advance = 800, leaving 200
        // due. The advance is also kept in its own column, so the two can be told apart.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), 800.0);
        QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales")).toDouble(), 300.0);
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || converted_to FROM quotations")).toString(),
                 QStringLiteral("Converted/") + saleId);
        // The 500 is the one posting the conversion writes. The second count shows that the
        // advance is not posted again, which would put the 300 into the accounts twice.
        QCOMPARE(postings(QStringLiteral(" WHERE credit=500 AND account_id=?"), {till}), 1);
        QCOMPARE(postings(), 1);
        QVERIFY(!w.isFormVisible());
    }

    void conversionRefusals_data()
    {
        // Each row breaks one rule. An id of two spaces counts as empty; "quotation" is refused
        // although Q-1 exists and has a line, so the type must match in case; Q-0 has no lines;
        // and Q-C counts as converted although its status is in lower case.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank id") << "Quotation" << "  " << "Conversion failed" << "Source document ID is empty.";
        QTest::newRow("type in lower case") << "quotation" << "Q-1" << "Conversion failed" << "Unknown source document type.";
        QTest::newRow("no lines") << "Quotation" << "Q-0" << "Conversion failed"
                                  << "Source document was not found or has no products.";
        QTest::newRow("converted in lower case") << "Quotation" << "Q-C" << "Already Converted"
                                                 << "Quotation Q-C has already been converted.";
    }
    void conversionRefusals()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const int pen = stockedItem(QStringLiteral("Pen"), 3);
        exec(QStringLiteral("INSERT INTO quotations (quotation_id, total, status) VALUES ('Q-0', 10, 'Draft'), "
                            "('Q-C', 10, 'converted'), ('Q-1', 10, 'Draft')"));
        exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, qty, unit_price, line_total) "
                            "VALUES ('Q-C', ?, 1, 10, 10), ('Q-1', ?, 1, 10, 10)"),
             {pen, pen});
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        w.startSaleFromDocument(type, id);
        // Exactly one dialog is expected, so a refusal must end the conversion there and not run
        // on into a second message or the form.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.last().title, title);
        QCOMPARE(script.last().text, text);
        QVERIFY(!w.isFormVisible());
    }

    void paidFollowsTheTotalUntilTakenOver()
    {
        const int tv = stockedItem(QStringLiteral("TV"), 5);
        exec(QStringLiteral("UPDATE item_branches SET sale_price=100 WHERE item_id=?"), {tv});
        exec(QStringLiteral("UPDATE items SET sale_price=100 WHERE id=?"), {tv});
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        QCOMPARE(w.lblItemsCount->text(), QStringLiteral("Total Items: 0"));
        addBySku(w, tv);
        QCOMPARE(w.spinPaid->value(), 100.0);
        QCOMPARE(w.lblDueAmount->text(), UiStyle::money(0));
        // Changing the box marks the amount as taken over, with no help from the test. From here
        // on a new total leaves it alone and moves the due instead.
        w.spinPaid->setValue(40);
        QVERIFY(w.m_paidAmountEdited);
        auto* qty = w.linesTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("lineQty"));
        qty->setValue(2);
        QCOMPARE(w.spinPaid->value(), 40.0);
        // Two at 100 make 200, less the 40 paid leaves 160 due.
        QCOMPARE(w.lblDueAmount->text(), UiStyle::money(160));
        // A discount above the subtotal never makes the total negative.
        w.spinDiscount->setValue(500);
        // The subtotal is 200 and the discount 500, so plain subtraction would give -300; the
        // total stops at 0.
        QCOMPARE(w.lblTotalAmount->text(), UiStyle::money(0));
        // The full-due button puts nothing paid and hides the payment card.
        w.spinDiscount->setValue(0);
        w.findChild<QPushButton*>(QStringLiteral("btnSalesDue"))->click();
        QCOMPARE(w.spinPaid->value(), 0.0);
        QVERIFY(!w.findChild<QFrame*>(QStringLiteral("payCard"))->isVisibleTo(&w));
    }

    void aNewInvoiceNeedsTheCreateRight()
    {
        exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, total, status) VALUES ('Q-2','',10,'Draft')"));
        const int pen = stockedItem(QStringLiteral("Pen"), 3);
        exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, qty, unit_price, line_total) "
                            "VALUES ('Q-2', ?, 1, 10, 10)"),
             {pen});
        SalesWidget w;
        w.refreshData();
        // The role changes after the page was loaded as administrator, so the right has to be
        // checked when an invoice is opened and not just when the page is built.
        actAs(QStringLiteral("viewer"), branch());
        Dialogs::ScriptedHandler script;
        w.startSaleFromDocument(QStringLiteral("Quotation"), QStringLiteral("Q-2"));
        QCOMPARE(script.last().title, QStringLiteral("Permission denied"));
        QVERIFY(!w.isFormVisible());
        w.startNewSale();
        QVERIFY(!w.isFormVisible());
        // Both ways in, from a quotation and from scratch, check the right themselves and warn
        // once each.
        QCOMPARE(script.count(Dialogs::Kind::Warning), 2);
    }

    void leavingAndComingBackKeepsCustomerAndPrices()
    {
        QVERIFY(addCustomer(QStringLiteral("C-W"), QStringLiteral("Wholesaler"), QStringLiteral("Wholesale Customer")));
        const int kettle = stockedItem(QStringLiteral("Kettle"), 10);
        exec(QStringLiteral("UPDATE item_branches SET sale_price=100, wholesale_price=90 WHERE item_id=?"), {kettle});
        exec(QStringLiteral("UPDATE items SET sale_price=100, wholesale_price=90 WHERE id=?"), {kettle});

        Dialogs::ScriptedHandler script;
        SalesWidget w;
        // The page is shown first, so the hide() and show() below are real changes of state and
        // send the events the page would get in the main window.
        w.show();
        openNew(w, QStringLiteral("C-W"));
        addBySku(w, kettle);
        QCOMPARE(w.m_lines.at(0).unitPrice, 90.0);

        // The main window hides the page, shows it again and reloads it.
        w.hide();
        w.show();
        // Reloading fills the customer list again while the invoice is open. If that dropped the
        // selection back to the walk-in entry, the line would be repriced from 90 to 100, so the
        // customer, the name and the price are all checked.
        w.refreshData();
        QCOMPARE(w.comboCustomer->currentData(Qt::UserRole).toString(), QStringLiteral("C-W"));
        QCOMPARE(w.editCustName->text(), QStringLiteral("Wholesaler"));
        QCOMPARE(w.m_lines.at(0).unitPrice, 90.0);
        QVERIFY(w.isFormVisible());

        w.m_paidAmountEdited = true;
        w.spinPaid->setValue(0);
        w.onSaveSale();
        QCOMPARE(refusals(script), 0);
        // The save shows that the customer was really kept and not just displayed: the stored sale
        // carries both the id and the name.
        QCOMPARE(scalar(QStringLiteral("SELECT customer_id || '/' || customer_name FROM sales")).toString(),
                 QStringLiteral("C-W/Wholesaler"));
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales")).toDouble(), 90.0);
    }

    void editingLoadsDiscountAndVariantFromTheStoredLine()
    {
        const int shirt = stockedItem(QStringLiteral("Shirt"), 10);
        exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, subtotal, total, paid, payment_method, "
                            "branch_id) VALUES ('S-1', '2024-03-05 14:22:10', 'Karim', 180, 180, 0, 'Due', ?)"),
             {branch()});
        // No discount is written to this row. The form has to work it out from the amounts: 2 *
        // 100 = 200 against a line total of 180 is 10 percent off. The variant exists nowhere but
        // in this row, so its size and colour must be read from the stored line.
        exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, "
                            "sale_qty, conversion_rate, sale_unit_price, variant_id, variant_size, variant_color) "
                            "VALUES ('S-1', ?, 'Shirt', 2, 100, 180, 2, 1, 100, 7, 'M', 'Blue')"),
             {shirt});
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        w.refreshData();
        w.performDashboardSaleAction(QStringLiteral("S-1"), QStringLiteral("edit"));
        QVERIFY(w.isFormVisible());
        QCOMPARE(w.formTitle->text(), QStringLiteral("Edit Sale — S-1"));
        QCOMPARE(w.dateSale->date(), QDate(2024, 3, 5));
        QCOMPARE(w.m_lines.size(), 1);
        const SalesWidget::Line& line = w.m_lines.at(0);
        // The percentage comes from a division, so it is compared in thousandths: 10 percent gives
        // 10000. This avoids failing on the last bits of a floating point number.
        QCOMPARE(qRound(line.discountPct * 1000), 10000);
        QCOMPARE(line.variantId, 7);
        QCOMPARE(line.variantSize, QStringLiteral("M"));
        QCOMPARE(line.variantColor, QStringLiteral("Blue"));
        QCOMPARE(line.lineTotal, 180.0);
        // The stored quantity is remembered by item when the edit opens, separately from the line,
        // whose own quantity can change during editing.
        QCOMPARE(w.m_editOriginalQty.value(shirt), 2.0);

        // A price change keeps the stored discount.
        auto* price = w.linesTable->cellWidget(0, 1)->findChild<QDoubleSpinBox*>(QStringLiteral("linePrice"));
        price->setValue(200);
        // Two at 200 make 400, and the 10 percent worked out on loading brings that to 360, or
        // 36000 in hundredths. Losing the discount would give 40000.
        QCOMPARE(qRound(w.m_lines.at(0).lineTotal * 100), 36000);
    }

    // A product kept by size and colour opens the pick dialog captioned for the sale; the
    // out-of-stock size cannot be chosen and each pick becomes a line at its own price.
    void variantProductOpensThePickDialog()
    {
        const int tee = stockedItem(QStringLiteral("Tee"), 0);
        Variant::VariantService& variants = Variant::VariantService::instance();
        // One size and two colours make two variants, hence the expected 2. The colour that gets
        // no stock below serves as the row that cannot be picked.
        QCOMPARE(variants.createVariantMatrix(tee, {QStringLiteral("S")}, {QStringLiteral("Red"), QStringLiteral("Blue")},
                                              {{QStringLiteral("sale_price"), 120}}),
                 2);
        const int red = scalar(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND color='Red'"), {tee}).toInt();
        QString err;
        QVERIFY2(variants.adjustVariantStock(red, 3, 0, QStringLiteral("opening"), 50, &err), qPrintable(err));
        Dialogs::ScriptedHandler script;
        QString caption;
        int rows = 0;
        QList<bool> enabled;
        // The picker is looked at while it is open, and the findings go into variables outside the
        // lambda so they can be checked after the dialog has ended. They must outlive the call,
        // which they do, since the dialog runs inside addBySku().
        script.answerDialog([&](QDialog* d) {
            // Any other dialog is rejected, which adds no line and leaves the caption empty. The
            // checks below then fail with a clear difference instead of the cast's null being
            // used.
            auto* picker = qobject_cast<VariantPickDialog*>(d);
            if (!picker)
                return int(QDialog::Rejected);
            caption = picker->confirmButton()->text();
            rows = picker->rowCount();
            for (int r = 0; r < rows; ++r) {
                enabled << picker->rowEnabled(r);
                if (picker->rowEnabled(r))
                    picker->qtyBox(r)->setValue(2);
            }
            picker->confirmButton()->click();
            return picker->result();
        });
        SalesWidget w;
        openNew(w);
        addBySku(w, tee);
        QCOMPARE(caption, QStringLiteral("Add to Sale"));
        QCOMPARE(rows, 2);
        QCOMPARE(enabled.count(true), 1);
        QCOMPARE(w.m_lines.size(), 1);
        // The line carries the variant's id and its price of 120, with the quantity set in the
        // dialog. The blue one, having no stock, was disabled and adds no line.
        QCOMPARE(w.m_lines.at(0).variantId, red);
        QCOMPARE(w.m_lines.at(0).variantColor, QStringLiteral("Red"));
        QCOMPARE(w.m_lines.at(0).qty, 2.0);
        QCOMPARE(w.m_lines.at(0).unitPrice, 120.0);
    }

    // A stored sale opened for editing and saved unchanged goes through the sale update: the
    // form closes, the sale keeps its money and no posting is written.
    void savingAnUnchangedEditUpdatesTheSale()
    {
        const int shirt = stockedItem(QStringLiteral("Shirt"), 10);
        // The sale is written as fully paid but without any posting, so the count of 0 at the end
        // shows that the update itself adds none.
        exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, subtotal, total, paid, payment_method, "
                            "branch_id) VALUES ('S-1', '2024-03-05', 'Karim', 100, 100, 100, 'Cash', ?)"),
             {branch()});
        exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                            "VALUES ('S-1', ?, 'Shirt', 1, 100, 100)"),
             {shirt});
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        w.refreshData();
        w.performDashboardSaleAction(QStringLiteral("S-1"), QStringLiteral("edit"));
        w.onSaveSale();
        QCOMPARE(script.count(Dialogs::Kind::Warning), 0);
        QVERIFY(!w.isFormVisible());
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='S-1'")).toDouble(), 100.0);
        // The stored line is not doubled by the update: one line went in and one is there
        // afterwards.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-1'")), 1);
        QCOMPARE(postings(), 0);
    }

    // Stored through the form, paid 300 into the till; the form is then opened on it again.
    QString storedSaleOpenForEdit(SalesWidget& w, Dialogs::ScriptedHandler& script, int till)
    {
        // One desk at 500 with 300 paid leaves 200 due, so the paid amount can be moved either way
        // in the edit. The sale is made through the form so that its posting into the till exists,
        // which a row inserted by hand would lack.
        const int desk = stockedItem(QStringLiteral("Desk"), 5);
        exec(QStringLiteral("UPDATE item_branches SET sale_price=500 WHERE item_id=?"), {desk});
        exec(QStringLiteral("UPDATE items SET sale_price=500 WHERE id=?"), {desk});
        openNew(w);
        addBySku(w, desk);
        w.spinPaid->setValue(300);
        selectAccount(w, till);
        w.onSaveSale();
        // The id is made by the save and read back from the only sale in the table, which init()
        // has emptied beforehand.
        const QString saleId = scalar(QStringLiteral("SELECT sale_id FROM sales")).toString();
        w.performDashboardSaleAction(saleId, QStringLiteral("edit"));
        // Dialogs from the first save are dropped here, so callers count just those raised by
        // their own edit.
        script.clear();
        return saleId;
    }

    // A new invoice opens on the account of its method, and keeps it when the accounts are
    // read again; an account the seller picked is kept instead.
    void aNewInvoiceOpensOnTheMethodsAccount()
    {
        const int till = account(QStringLiteral("Till"), branch());
        const int drawer = account(QStringLiteral("Drawer"), branch());
        DatabaseManager::instance().setMappedAccountForPayment(QStringLiteral("Cash"), till);
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        QCOMPARE(w.comboAccount->currentData().toInt(), till);
        w.reloadAccounts();
        QCOMPARE(w.comboAccount->currentData().toInt(), till);
        // Entry 0 does not count as an account picked by the seller, so the next reload goes back
        // to the mapped till. The drawer below is a real choice, and the reload must leave it
        // alone.
        w.comboAccount->setCurrentIndex(0);
        w.reloadAccounts();
        QCOMPARE(w.comboAccount->currentData().toInt(), till);
        selectAccount(w, drawer);
        w.reloadAccounts();
        QCOMPARE(w.comboAccount->currentData().toInt(), drawer);
    }

    void anEditThatLowersPaidPostsASellAdjustment()
    {
        const int till = account(QStringLiteral("Till"), branch());
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        const QString saleId = storedSaleOpenForEdit(w, script, till);
        QCOMPARE(w.spinPaid->value(), 300.0);
        // The edit opens on the account the money went into. No mapping is set in this test, so
        // the till is found through the sale and not as a default.
        QCOMPARE(w.comboAccount->currentData().toInt(), till);
        w.spinPaid->setValue(200);
        script.answerButton(QMessageBox::Yes);
        w.onSaveSale();
        const QList<Dialogs::Request> questions = script.requests(Dialogs::Kind::Question);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.at(0).title, QStringLiteral("Paid amount decreased"));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), 200.0);
        // The difference goes out of the same account as a debit: 300 - 200 = 100. It refers to
        // the sale's id, like the first posting, which stays as it was.
        QCOMPARE(postings(QStringLiteral(" WHERE type='Sell Adjustment' AND debit=100 AND account_id=? AND reference=?"),
                          {till, saleId}),
                 1);
    }

    void anUnchangedEditPostsNoMoney()
    {
        const int till = account(QStringLiteral("Till"), branch());
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        storedSaleOpenForEdit(w, script, till);
        // The first save has already posted its 300, so the test compares with this count and not
        // with 0.
        const int before = postings();
        w.onSaveSale();
        QCOMPARE(script.count(Dialogs::Kind::Question), 0);
        QCOMPARE(postings(), before);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), 300.0);
    }

    void dueCollection_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("paidAfter");
        QTest::addColumn<double>("discountAfter");
        QTest::addColumn<int>("posted");
        // The sale owes 600, so 550 in cash + 50 discount settles it exactly. Just the cash part
        // is posted and added to paid; the discount is kept in its own column.
        QTest::newRow("cash with a discount") << 550.0 << 50.0 << true << "Payment collected" << 550.0 << 50.0 << 1;
        // The whole 600 is given up as discount. No money moves, so no account is needed and no
        // posting is written, yet it still counts as a collection.
        QTest::newRow("discount alone needs no account") << 0.0 << 600.0 << false << "Payment collected" << 0.0 << 600.0 << 0;
        QTest::newRow("nothing at all") << 0.0 << 0.0 << true << "Invalid amount" << 0.0 << 0.0 << 0;
        QTest::newRow("cash without an account") << 100.0 << 0.0 << false << "Account required" << 0.0 << 0.0 << 0;
    }
    void dueCollection()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, withAccount);
        QFETCH(QString, title);
        QFETCH(double, paidAfter);
        QFETCH(double, discountAfter);
        QFETCH(int, posted);
        const int till = account(QStringLiteral("Till"), branch());
        exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, total, paid, payment_method, branch_id) "
                            "VALUES ('S-9', '2024-01-01', 'Rina', 600, 0, 'Due', ?)"),
             {branch()});

        Dialogs::ScriptedHandler script;
        // The lambda captures by reference, which is sound because the dialog runs inside
        // performDashboardSaleAction(), while this test's variables still exist.
        script.answerDialog([&](QDialog* d) {
            auto* disc = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueDiscount"));
            auto* cash = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueAmount"));
            disc->setValue(discount);
            cash->setValue(amount);
            if (withAccount) {
                auto* acc = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
                acc->setCurrentIndex(acc->findData(till, Qt::UserRole, Qt::MatchExactly));
            }
            return int(QDialog::Accepted);
        });
        SalesWidget w;
        w.performDashboardSaleAction(QStringLiteral("S-9"), QStringLiteral("due"));
        QCOMPARE(script.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(script.requests(Dialogs::Kind::Exec).at(0).title, QStringLiteral("Collect Due - S-9"));
        // The last dialog is the outcome, either the confirmation or the refusal. In the refused
        // rows the paid amount and the discount must both still be 0.
        QCOMPARE(script.last().title, title);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), paidAfter);
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(due_discount,0) FROM sales")).toDouble(), discountAfter);
        // A collection's reference is the sale's id followed by -DUE- and an ending of its own, so
        // the pattern leaves that ending open. The count without a condition that follows makes
        // sure no other kind of posting was written.
        QCOMPARE(postings(QStringLiteral(" WHERE type='Sell' AND reference LIKE 'S-9-DUE-%' AND description=?"),
                          {QStringLiteral("Due collection — Rina (S-9)")}),
                 posted);
        QCOMPARE(postings(), posted);
        if (title == QLatin1String("Payment collected") && posted == 0)
            QVERIFY(!script.last().text.contains(QStringLiteral("account updated")));
    }

    void aRefusedPostingRecordsNoCollection()
    {
        const int till = account(QStringLiteral("Till"), branch());
        exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, total, paid, payment_method, branch_id) "
                            "VALUES ('S-9', '2024-01-01', 'Rina', 600, 0, 'Due', ?)"),
             {branch()});
        Dialogs::ScriptedHandler script;
        script.answerDialog([&](QDialog* d) {
            auto* acc = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            // The amount is not touched, so the dialog's own proposal is what gets collected. The
            // account can still be chosen because it is open when the list is made.
            acc->setCurrentIndex(acc->findData(till, Qt::UserRole, Qt::MatchExactly));
            // The account closes while the dialog is open.
            exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {till});
            return int(QDialog::Accepted);
        });
        SalesWidget w;
        w.performDashboardSaleAction(QStringLiteral("S-9"), QStringLiteral("due"));
        QCOMPARE(script.last().title, QStringLiteral("Collection failed"));
        // No success message may appear, and the sale must still have 0 paid: the collection is
        // recorded together with its posting or not at all.
        QCOMPARE(script.count(Dialogs::Kind::Information), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales")).toDouble(), 0.0);
        QCOMPARE(postings(), 0);
    }

    void aSettledSaleOpensNoDialog()
    {
        // The remainder is 1000 - 999.995 = 0.005, which counts as settled. Neither the dialog nor
        // a message appears, so the list of requests stays empty.
        exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, total, paid, branch_id) VALUES ('S-8', '2024-01-01', "
                            "1000, 999.995, ?)"),
             {branch()});
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        w.performDashboardSaleAction(QStringLiteral("S-8"), QStringLiteral("due"));
        QCOMPARE(script.requests().size(), 0);
    }

    // The "+" beside the customer runs the customer form on its own (no customer page is
    // built for it); the saved customer is in the list at once.
    void addingACustomerFromTheFormListsIt()
    {
        Dialogs::ScriptedHandler script;
        SalesWidget w;
        openNew(w);
        // The start value of -1 tells a handler that never ran from one that ran and found no
        // customer page, which gives 0.
        int customerPages = -1;
        script.answerDialog([&customerPages](QDialog* d) {
            customerPages = 0;
            for (QWidget* widget : QApplication::allWidgets())
                customerPages += qobject_cast<CustomerWidget*>(widget) ? 1 : 0;
            d->findChild<QLineEdit*>(QStringLiteral("customerNameField"))->setText(QStringLiteral("Nusrat Jahan"));
            d->findChild<QLineEdit*>(QStringLiteral("customerPhoneField"))->setText(QStringLiteral("01711000000"));
            // Pressing Save lets the dialog do its own checking and storing. Returning Accepted
            // from here would close it with no customer written.
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        w.btnAddCustomer->click();
        QCOMPARE(customerPages, 0);
        QVERIFY(script.last().text.startsWith(QStringLiteral("New customer added.")));
        const QString id = scalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Nusrat Jahan'")).toString();
        QVERIFY(!id.isEmpty());
        // The list is searched by the new customer's id with no reload in between, so the form
        // must have updated it by itself.
        QVERIFY(w.comboCustomer->findData(id, Qt::UserRole, Qt::MatchExactly) > 0);
    }
};

// The .moc file is included after this line because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would not be linked in.
ORVANE_TEST_MAIN(TstSalesWidgetForm)
#include "tst_saleswidget_form.moc"
