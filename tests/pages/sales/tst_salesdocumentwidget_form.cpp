// The quotation and sale order form at work: products onto lines (exact SKU, popup, units,
// merging, table edits, customer pricing), totals, saving and reopening documents, preparing
// a sale order from a quotation, and the review of sale orders without a branch.

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/salefixture.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/shared/paintedcells.h"
#include "pages/shared/itempickdialogs.h"
#include "pages/shared/salesdockit.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "ui/combokeys.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace SaleFixture;
using Dialogs::Kind;

namespace {

// Looks a control up by type and object name among the form's descendants. It gives null when
// nothing matches, and most callers use the result unchecked, so a renamed control shows up here
// as a crash rather than a failed comparison.
template <class T>
T* child(SalesDocumentWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// The columns the tests rely on: 0 holds the name label, 1 the price box, 2 the quantity box with
// its plus and minus buttons, 3 the line total as item text, 4 the delete button. Moving a column
// means changing the numbers passed to cell() and item().
QTableWidget* lines(SalesDocumentWidget& w)
{
    return child<QTableWidget>(w, "linesTable");
}

// Matches the icon at the start of the caption rather than the whole text, because the caption
// changes with the task: "Save Quotation" for a new quotation, "Create Sale Order" when one is
// prepared from a quotation.
QPushButton* saveButton(SalesDocumentWidget& w)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text().startsWith(QStringLiteral("💾")))
            return b;
    }
    return nullptr;
}

// Reaches a named control inside a cell's holder widget. findChild looks only below the holder, so
// a widget that is itself the cell widget, such as the name label in column 0, has to be taken
// from cellWidget() directly. The tests call this afresh for each use instead of keeping a pointer
// across changes to the table.
template <class T>
T* cell(SalesDocumentWidget& w, int row, int column, const char* name)
{
    QWidget* holder = lines(w)->cellWidget(row, column);
    return holder ? holder->findChild<T*>(QLatin1String(name)) : nullptr;
}

// A catalogue product of the current branch with a SKU; 100 retail and 90 wholesale unless
// given, and `stock` in hand.
int skuProduct(const QString& name, const QString& sku, double stock = 10, const QVariantMap& extra = {})
{
    // The item is stocked first and then altered, so whatever is in `extra` overrides the
    // fixture's values.
    const int id = stockedItem(name, stock);
    exec(QStringLiteral("UPDATE items SET sku=? WHERE id=?"), {sku, id});
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        // The keys of `extra` are column names put straight into the SQL text, since a column
        // cannot be a bound value; they must be literals from a test. A key such as "sale_price"
        // is written to both tables, while "is_active" goes to items alone.
        exec(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(it.key()), {it.value(), id});
        if (it.key().endsWith(QLatin1String("_price"))) // the branch's own prices
            exec(QStringLiteral("UPDATE item_branches SET %1=? WHERE item_id=?").arg(it.key()), {it.value(), id});
    }
    return id;
}

// The phone is built from the id, so customers with different ids also get different phones.
void customer(const QString& id, const QString& name, const QString& type = QStringLiteral("Retail"))
{
    exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES (?,?,?,?)"),
         {id, name, QStringLiteral("0170000") + id, type});
}

// An empty id means the walk-in entry at index 0. The QVERIFY leaves only this helper when it
// fails: the failure is recorded, but the calling test carries on with the customer unchanged.
void chooseCustomer(SalesDocumentWidget& w, const QString& id)
{
    auto* combo = child<QComboBox>(w, "comboCustomer");
    const int index = id.isEmpty() ? 0 : combo->findData(id);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

// Enter in the search box: an exact SKU goes straight onto the lines.
void enterSearch(SalesDocumentWidget& w, const QString& text)
{
    // Setting the text and emitting the signal by hand needs neither keyboard focus nor a shown
    // window. The tests check the lines right after this call, so they depend on Return searching
    // at once instead of waiting for the typing pause.
    auto* search = child<QLineEdit>(w, "itemSearch");
    search->setText(text);
    emit search->returnPressed();
}

// Refreshes first, then calls the slot by name through the meta-object, which works whatever its
// access level. The name is only checked at run time: a renamed slot makes invokeMethod return
// false, which the QVERIFY reports.
void openNew(SalesDocumentWidget& w)
{
    w.refreshData();
    QVERIFY(QMetaObject::invokeMethod(&w, "onNew"));
    QVERIFY(w.isFormVisible());
}

// Saves the form answering the print question with No; returns the "Saved" text.
QString save(SalesDocumentWidget& w, Dialogs::ScriptedHandler& dialogs)
{
    dialogs.clear();
    // The answers are used in the order they are queued: Ok closes the "saved" message, No
    // declines the print question that follows. Swapping them would give each dialog the other's
    // button.
    dialogs.answerButton(QMessageBox::Ok);
    dialogs.answerButton(QMessageBox::No);
    saveButton(w)->click();
    const QList<Dialogs::Request> saved = dialogs.requests(Kind::Information);
    // When no information message appeared, the save was refused or failed. The last dialog's text
    // is returned then, so the caller's comparison prints the actual reason.
    return saved.isEmpty() ? dialogs.last().text : saved.last().text;
}

// Takes the newest row by its numeric key and not by document number. It means something only
// after a save that succeeded; otherwise it gives an earlier quotation or an empty string.
QString lastQuotation()
{
    return scalar(QStringLiteral("SELECT quotation_id FROM quotations ORDER BY id DESC LIMIT 1")).toString();
}

// Writes the row straight into the table, past the data layer, so a test can start from states a
// normal save may not produce: an advance of 0.009, an account that does not exist, a status in
// small letters. The stored total is 200 - 5 = 195. No account transaction is written for the
// advance.
QString storedQuotation(const QString& id, const QString& status, double advance, int accountId,
                        const QString& customerId = QString())
{
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, branch_id, customer_id, customer_name, customer_phone, "
                        "quotation_date, valid_until, subtotal, discount, total, advance_amount, "
                        "advance_payment_method, advance_account_id, advance_reference, status, notes) "
                        "VALUES (?,?,?,'Stored Name','0199','2026-02-03 10:00:00','2026-02-20',200,5,195,?,"
                        "'Bank',?,'REF-1',?,'kept note')"),
         {id, dm().currentBranchId(), customerId, advance, accountId, status});
    return id;
}

// Keys missing from `v` fall back to 2 at 100, total 200, with no unit and a conversion rate of 0.
// The total is not worked out from the other two, so a test that changes the price must pass the
// matching total as well, as 97 with 194 does.
void storedLine(const QString& quotationId, int itemId, const QVariantMap& v)
{
    exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, sku, qty, unit_price, "
                        "line_total, serial_no, sale_unit_id, conversion_rate, sale_unit_short, bonus_qty, branch_id) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
         {quotationId, itemId, v.value(QStringLiteral("name"), QStringLiteral("Stored item")), QStringLiteral("S-1"),
          v.value(QStringLiteral("qty"), 2), v.value(QStringLiteral("price"), 100),
          v.value(QStringLiteral("total"), 200), v.value(QStringLiteral("serials"), QString()),
          v.value(QStringLiteral("unit"), 0), v.value(QStringLiteral("rate"), 0), QString(),
          v.value(QStringLiteral("bonus"), 0), dm().currentBranchId()});
}

} // namespace

// Each test builds its own widget on a freshly reset database, so no test depends on another's
// rows. Where dialogs are scripted, the handler is declared before the widget and therefore
// outlives it.
class TestSalesDocumentForm : public QObject
{
    Q_OBJECT

private:
    SaleSession m_session;
    // Id of the cash account of the current branch. The reset removes the previous account, so
    // init() creates a new one and stores its id here before every test and every data row.
    int m_cash = 0;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The reset has to come first, because the account below is inserted into the database it
        // leaves behind. The owner role is set again each time so that a role changed by one test
        // does not carry over into the next.
        m_session.reset();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        m_cash = account(QStringLiteral("Cash box"), dm().currentBranchId());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // The search popup of every document form sits under its field inside the card: full
    // height where there is room, the room left where there is not, never under 60 pixels.
    void resultsPopupFitsItsCard_data()
    {
        // The field ends at 40 + 36 = 76 and the popup starts 4 below it, at 80. The room counted
        // is the card height less 86, which leaves 6 pixels free at the bottom. A card of 266
        // gives the full 180, one of 186 gives 100, and one of 90 leaves only 4, which is lifted
        // to the minimum of 60.
        QTest::addColumn<int>("cardHeight");
        QTest::addColumn<int>("expectedHeight");
        QTest::newRow("room to spare") << 400 << 180;
        QTest::newRow("just the room") << 40 + 36 + 10 + 180 << 180;
        QTest::newRow("short card") << 40 + 36 + 10 + 100 << 100;
        QTest::newRow("no room") << 90 << 60;
    }
    void resultsPopupFitsItsCard()
    {
        QFETCH(int, cardHeight);
        QFETCH(int, expectedHeight);
        QWidget card;
        card.resize(500, cardHeight);
        auto* field = new QLineEdit(&card);
        field->setGeometry(20, 40, 240, 36);
        auto* results = new QTableWidget(&card);
        // The full height comes from the popup's own maximum, so the 180 here and in the expected
        // values belong together.
        results->setMaximumHeight(180);
        auto* cover = new QWidget(&card); // created later, so it lies above the popup
        SalesDocKit::placeResultsBelow(results, field, &card);
        QCOMPARE(results->geometry(), QRect(20, 40 + 36 + 4, 240, expectedHeight));
        // Qt stacks sibling widgets in the order of the parent's child list, and raise() moves a
        // widget to its end. Being the last child is therefore the proof that the popup lies above
        // `cover`.
        QCOMPARE(card.children().constLast(), results); // raised above what came after it
        Q_UNUSED(cover);
        SalesDocKit::placeResultsBelow(results, field, nullptr); // a form not built yet: no move
        QCOMPARE(results->geometry().height(), expectedHeight);
    }

    // Return in a form's product search box, as every document form takes it: what is
    // picked and whether a line is added. `rows` is what a search finds, `current` the row
    // the SKU selected (-1: none).
    void returnInTheSearchBox_data()
    {
        // The inputs come first, then the outcome: how many searches run, which rows are picked in
        // order, and how many lines are added. A pick and a line are counted apart because a line
        // can be added without a new pick, and a search can end with neither.
        QTest::addColumn<bool>("listOpen");
        QTest::addColumn<bool>("alreadyPicked");
        QTest::addColumn<bool>("pausePending");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("searches");
        QTest::addColumn<QList<int>>("picks");
        QTest::addColumn<int>("added");
        QTest::newRow("open list, current row") << true << false << false << 3 << 2 << 0 << QList<int>{2} << 1;
        // With the list already open, Return takes the first row when none is current. With the
        // list closed, the same three rows and no current one pick nothing, as "many, none chosen"
        // shows: the user has not yet seen what was found.
        QTest::newRow("open list, none current") << true << false << false << 3 << -1 << 0 << QList<int>{0} << 1;
        QTest::newRow("product already chosen") << false << true << false << 0 << -1 << 0 << QList<int>{} << 1;
        QTest::newRow("one match") << false << false << false << 1 << -1 << 1 << QList<int>{0} << 1;
        QTest::newRow("SKU row among many") << false << false << false << 3 << 1 << 1 << QList<int>{1} << 1;
        QTest::newRow("many, none chosen") << false << false << false << 3 << -1 << 1 << QList<int>{} << 0;
        QTest::newRow("nothing found") << false << false << false << 0 << -1 << 1 << QList<int>{} << 0;
        // With a pause still running, two searches are expected instead of one. The product must
        // still be picked once and added once, so the extra search may not lead to a second line.
        QTest::newRow("typed during the pause") << false << false << true << 1 << -1 << 2 << QList<int>{0} << 1;
    }
    void returnInTheSearchBox()
    {
        QFETCH(bool, listOpen);
        QFETCH(bool, alreadyPicked);
        QFETCH(bool, pausePending);
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(int, searches);
        QFETCH(QList<int>, picks);
        QFETCH(int, added);
        QWidget card;
        auto* field = new QLineEdit(QStringLiteral("pe"), &card);
        auto* results = new QTableWidget(0, 1, &card);
        QTimer pause;
        // A minute is far longer than the test runs, so the timer cannot fire by itself. If it is
        // inactive at the end, returnPressed() stopped it; left running, it would search again
        // after the line had been added.
        pause.setSingleShot(true);
        if (pausePending)
            pause.start(60000);
        // Stands in for a form's search: it fills the list and marks the row the SKU selected. The
        // rows must exist before setCurrentCell, and a `current` of -1 leaves the table with no
        // current cell.
        auto fill = [&] {
            results->setRowCount(rows);
            for (int r = 0; r < rows; ++r)
                results->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
            results->setCurrentCell(current, 0);
        };
        if (listOpen) {
            // A child widget counts as visible only while its parents are shown too, so showing
            // the list alone would not make it an open list.
            card.show();
            fill();
            results->show();
        } else {
            results->hide();
        }
        int searched = 0;
        QList<int> picked;
        int lines = 0;
        QVariantMap chosen;
        // An id in `chosen` is what marks a product as already picked. The pick callback below
        // puts one there too, as a form does when a row is taken.
        if (alreadyPicked)
            chosen.insert(QStringLiteral("id"), 7);
        // The callbacks capture this function's variables by reference and the search box is
        // handed pointers to the widgets and to `chosen`, so all of these must live as long as
        // `box` is used.
        const SalesDocKit::ItemSearch box = SalesDocKit::itemSearch(
            field, results, &card, &chosen,
            [&] {
                ++searched;
                fill();
            },
            [&](int row) {
                picked.append(row);
                chosen.insert(QStringLiteral("id"), row);
            },
            [&] { ++lines; });
        SalesDocKit::returnPressed(box, &pause, 2);
        QCOMPARE(searched, searches);
        QCOMPARE(picked, picks);
        QCOMPARE(lines, added);
        QVERIFY(!pause.isActive());
    }

    // The end of a search: a scanned SKU becomes a line and the list closes; otherwise the
    // list opens when it holds rows and stays closed when it holds none.
    void searchEndsInALineOrTheList()
    {
        QWidget card;
        card.resize(400, 400);
        // Needed for the isVisible() check below, which is false for a child of a hidden card even
        // after show() on the child.
        card.show();
        auto* field = new QLineEdit(&card);
        field->setGeometry(10, 10, 200, 30);
        auto* results = new QTableWidget(2, 1, &card);
        results->hide();
        QList<int> picked;
        int lines = 0;
        QVariantMap chosen;
        const SalesDocKit::ItemSearch box = SalesDocKit::itemSearch(
            field, results, &card, &chosen, [] {},
            [&](int row) {
                picked.append(row);
                chosen.insert(QStringLiteral("id"), row);
            },
            [&] { ++lines; });
        // A row of -1 says that no SKU was matched: the two rows are offered for choice and
        // nothing is picked. The list opens just under the field, at 10 + 30 + 4 = 44.
        SalesDocKit::offerResults(box, -1);
        QVERIFY(results->isVisible());
        QCOMPARE(results->y(), 10 + 30 + 4);
        QCOMPARE(lines, 0);
        // Row 1 is given as the SKU match, so it is picked and added without asking. The list is
        // emptied as well as hidden, which is why the same call with -1 afterwards has nothing to
        // open.
        SalesDocKit::offerResults(box, 1);
        QCOMPARE(picked, QList<int>{1});
        QCOMPARE(lines, 1);
        QVERIFY(results->isHidden());
        QCOMPARE(results->rowCount(), 0);
        SalesDocKit::offerResults(box, -1); // nothing left to offer
        QVERIFY(results->isHidden());
    }

    void advanceAccountFollowsTheMethodFromTheStart_data()
    {
        // The mode travels as an int, which QtTest can store in a column without registering the
        // enum as a type; the test casts it back.
        QTest::addColumn<int>("kind");
        QTest::newRow("quotation") << int(SalesDocumentWidget::Quotation);
        QTest::newRow("sale order") << int(SalesDocumentWidget::SaleOrder);
    }

    // A new document offers the account mapped to its advance's method before anything is
    // touched, as a change of method would.
    void advanceAccountFollowsTheMethodFromTheStart()
    {
        QFETCH(int, kind);
        // The mapping is set before the form opens, because nothing later in this test touches the
        // method or would make the form look for an account again.
        dm().setMappedAccountForPayment(QStringLiteral("Cash"), m_cash);
        SalesDocumentWidget w(static_cast<SalesDocumentWidget::Mode>(kind));
        openNew(w);
        QCOMPARE(ComboKeys::key(child<QComboBox>(w, "comboAdvanceMethod")), QStringLiteral("Cash"));
        QCOMPARE(child<QComboBox>(w, "comboAdvanceAccount")->currentData().toInt(), m_cash);
    }

    // New quotation, exact SKU, advance into an account, Save: a blue "Confirmed" row.
    void quotationWithAdvanceIsSavedAndListed()
    {
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        customer(QStringLiteral("C-1"), QStringLiteral("Mina"));
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        chooseCustomer(w, QStringLiteral("C-1"));
        QCOMPARE(child<QLineEdit>(w, "editCustName")->text(), QStringLiteral("Mina"));
        enterSearch(w, QStringLiteral("pen-1")); // any letter case
        QCOMPARE(lines(w)->rowCount(), 1);
        QVERIFY(child<QTableWidget>(w, "itemResults")->isHidden());
        child<QDoubleSpinBox>(w, "spinAdvance")->setValue(60);
        // No account is mapped to the method in this test, so one is chosen by hand. An advance
        // without an account would be refused at save, as the walk-in test shows.
        auto* accounts = child<QComboBox>(w, "comboAdvanceAccount");
        accounts->setCurrentIndex(accounts->findData(m_cash));

        const QString savedText = save(w, dialogs);
        // The document number is given at save, so it can only be read afterwards, and the
        // expected message is built from it.
        const QString id = lastQuotation();
        QVERIFY(id.contains(QLatin1String("-QT-")));
        QCOMPARE(savedText, QStringLiteral("Quotation %1 saved.").arg(id));
        QCOMPARE(dialogs.requests(Kind::Question).last().title, QStringLiteral("Print Quotation"));
        // Yes is the preset answer although the script presses No: the check is on what the dialog
        // offers, not on what was chosen.
        QCOMPARE(dialogs.requests(Kind::Question).last().defaultButton, QMessageBox::Yes);
        QVERIFY(!w.isFormVisible());

        const QVariantMap q = dm().getQuotation(id);
        QCOMPARE(q.value(QStringLiteral("status")).toString(), QStringLiteral("Confirmed"));
        QCOMPARE(q.value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-1"));
        QCOMPARE(q.value(QStringLiteral("advance_amount")).toDouble(), 60.0);
        QCOMPARE(q.value(QStringLiteral("advance_account_id")).toInt(), m_cash);
        // The advance of 60 is kept beside the total and does not reduce it: one pen at 100 stays
        // 100.
        QCOMPARE(q.value(QStringLiteral("total")).toDouble(), 100.0);
        const QList<QVariantMap> stored = dm().getQuotationLines(id);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(QStringLiteral("item_id")).toInt(), pen);
        QCOMPARE(stored.first().value(QStringLiteral("serial_no")).toString(), QString());
        // Exactly one posting shows that the advance reached the account with the save and was not
        // booked twice.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {m_cash}), 1);

        auto* list = child<QTableWidget>(w, "documentTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), id);
        QCOMPARE(list->item(0, 6)->text(), QStringLiteral("Confirmed"));
        // The colour is read from the item's data and not from painted pixels, so the check works
        // without the window being drawn.
        QCOMPARE(list->item(0, 6)->data(PaintedCells::PillBackgroundRole).toString(), QStringLiteral("#dbeafe"));
    }

    void walkInSaveAndRefusals()
    {
        skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        // With no lines the form itself stops the save, before the question of customer or advance
        // comes up.
        saveButton(w)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Add at least one product."));
        enterSearch(w, QStringLiteral("PEN-1"));
        // An advance without a registered customer is refused by the data layer; the form stays.
        child<QDoubleSpinBox>(w, "spinAdvance")->setValue(10);
        saveButton(w)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Select a registered customer, payment method, and account for the advance."));
        QVERIFY(w.isFormVisible());
        QCOMPARE(lines(w)->rowCount(), 1);
        // The advance has to go back to 0 first, or the next save would be refused for the same
        // reason. The discount of 500 on a line of 100 is accepted and the stored total stops at 0
        // instead of becoming -400.
        child<QDoubleSpinBox>(w, "spinAdvance")->setValue(0);
        child<QDoubleSpinBox>(w, "spinDiscount")->setValue(500);
        QVERIFY(save(w, dialogs).endsWith(QLatin1String(" saved.")));
        const QVariantMap q = dm().getQuotation(lastQuotation());
        // Nothing was typed in the name field, so the saved document gets the walk-in name and an
        // empty customer id.
        QCOMPARE(q.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Walk-in Customer"));
        QCOMPARE(q.value(QStringLiteral("customer_id")).toString(), QString());
        QCOMPARE(q.value(QStringLiteral("total")).toDouble(), 0.0);
    }

    // A product priced to three decimals keeps that price on its line and in the stored
    // quotation: nothing rounds it on the way from the search to the line.
    void threeDecimalPriceReachesTheLine()
    {
        skuProduct(QStringLiteral("Fine wire"), QStringLiteral("FW-1"), 10, {{QStringLiteral("sale_price"), 12.345}});
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        enterSearch(w, QStringLiteral("FW-1"));
        QCOMPARE(lines(w)->rowCount(), 1);
        QVERIFY(save(w, dialogs).endsWith(QLatin1String(" saved.")));
        // Reads the column itself and not the price box, because a box shows only as many decimals
        // as it is set to and could hide a rounding, or suggest one that was never stored.
        QCOMPARE(scalar(QStringLiteral("SELECT unit_price FROM quotation_lines WHERE quotation_id=?"), {lastQuotation()})
                     .toDouble(),
                 12.345);
        QCOMPARE(dm().getQuotation(lastQuotation()).value(QStringLiteral("subtotal")).toDouble(), 12.345);
    }

    // Twelve pieces to a box: 24 pcs is 2 boxes, and the price shown is per piece.
    void secondaryUnitLineIsKeptInBaseUnits()
    {
        exec(QStringLiteral("INSERT INTO units (id, name, short_name) VALUES (71,'Box','box'), (72,'Pieces','pcs')"));
        // The box is the base unit and the piece the secondary one; the rate says how many pieces
        // make a box. The sale price is for one box, so a piece comes to 120 / 12 = 10.
        const QVariantMap units{{QStringLiteral("unit_id"), 71},
                                {QStringLiteral("secondary_unit_id"), 72},
                                {QStringLiteral("conversion_rate"), 12},
                                {QStringLiteral("sale_price"), 120}};
        skuProduct(QStringLiteral("Chalk"), QStringLiteral("CHK"), 10, units);
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        child<QDoubleSpinBox>(w, "spinBonus")->setVisible(true);
        // The bonus is entered before the search because the exact SKU adds the line within the
        // same call. It is given in the unit chosen for the line, so 6 means six pieces.
        child<QDoubleSpinBox>(w, "spinBonus")->setValue(6);
        // The reply is queued before the search, since the unit dialog opens and is answered
        // inside enterSearch(). Any other dialog type is rejected, so no line is added and the row
        // count below fails. Entry 1 of the unit box is the secondary unit.
        dialogs.answerDialog([](QDialog* d) {
            auto* unit = qobject_cast<UnitQtyDialog*>(d);
            if (!unit)
                return int(QDialog::Rejected);
            unit->unitBox()->setCurrentIndex(1);
            unit->qtyBox()->setValue(24);
            return int(QDialog::Accepted);
        });
        enterSearch(w, QStringLiteral("CHK"));
        QCOMPARE(dialogs.requests(Kind::Exec).last().title, QStringLiteral("Select Sales Unit"));
        QCOMPARE(lines(w)->rowCount(), 1);
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 2, "lineQty")->value(), 24.0);
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 10.0);
        auto* name = qobject_cast<QLabel*>(lines(w)->cellWidget(0, 0));
        QVERIFY(name->text().contains(QLatin1String("Unit: pcs")));
        QVERIFY(name->text().contains(QLatin1String("Bonus: 6 pcs")));
        // A line with unit and bonus details needs a taller row: 68 here against 54 for the plain
        // product in the merging test.
        QCOMPARE(lines(w)->rowHeight(0), 68);

        save(w, dialogs);
        const QString id = lastQuotation();
        const QVariantMap line = dm().getQuotationLines(id).value(0);
        // What is stored is in boxes: 24 / 12 = 2 at 120 each makes 240, and the bonus is 6 / 12 =
        // 0.5. The chosen unit and the rate are stored beside it, so the form can turn the figures
        // back into pieces.
        QCOMPARE(line.value(QStringLiteral("qty")).toDouble(), 2.0);
        QCOMPARE(line.value(QStringLiteral("unit_price")).toDouble(), 120.0);
        QCOMPARE(line.value(QStringLiteral("line_total")).toDouble(), 240.0);
        QCOMPARE(line.value(QStringLiteral("bonus_qty")).toDouble(), 0.5);
        QCOMPARE(line.value(QStringLiteral("conversion_rate")).toDouble(), 12.0);
        QCOMPARE(line.value(QStringLiteral("sale_unit_id")).toInt(), 72);
        QCOMPARE(line.value(QStringLiteral("sale_unit_short")).toString(), QStringLiteral("pcs"));

        // Reopened, it shows the same pieces and price per piece.
        QVERIFY(QMetaObject::invokeMethod(&w, "loadDocument", Q_ARG(QString, id)));
        // The way back uses the stored rate: 2 × 12 = 24 pieces at 120 / 12 = 10. Showing the
        // stored figures unchanged would put 2 at 120 on a line labelled in pieces.
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 2, "lineQty")->value(), 24.0);
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 10.0);
    }

    // One long session in which each step starts from the figures the last one left, so a step
    // added in the middle changes the numbers expected after it.
    void tableEditsMergesAndTotals()
    {
        skuProduct(QStringLiteral("<b>Bold</b> pen"), QStringLiteral("PEN-1"));
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        enterSearch(w, QStringLiteral("PEN-1"));
        enterSearch(w, QStringLiteral("PEN-1"));
        QCOMPARE(lines(w)->rowCount(), 1); // same product, unit and price: one line
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 2, "lineQty")->value(), 2.0);
        // Stored names stay text.
        auto* name = qobject_cast<QLabel*>(lines(w)->cellWidget(0, 0));
        QVERIFY(name->text().contains(QLatin1String("&lt;b&gt;Bold&lt;/b&gt; pen")));
        QVERIFY(lines(w)->item(0, 0)->toolTip().contains(QLatin1String("&lt;b&gt;Bold")));
        QCOMPARE(lines(w)->rowHeight(0), 54);

        cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->setValue(80);
        // The two merged pens at the new price make 2 × 80 = 160; the plus button below makes it
        // three, 240.
        QCOMPARE(lines(w)->item(0, 3)->text(), UiStyle::money(160));
        cell<QPushButton>(w, 0, 2, "linePlus")->click();
        QCOMPARE(lines(w)->item(0, 3)->text(), UiStyle::money(240));
        // Starting from 3, the clicks would lead to 2, 1, 0 and -1. The quantity stops at 0.01
        // instead, so a line cannot reach zero this way and is removed only by its delete button.
        for (int i = 0; i < 4; ++i)
            cell<QPushButton>(w, 0, 2, "lineMinus")->click();
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 2, "lineQty")->value(), 0.01); // never below
        cell<QDoubleSpinBox>(w, 0, 2, "lineQty")->setValue(10);
        // After a price edit the same product comes as a second line.
        enterSearch(w, QStringLiteral("PEN-1"));
        // The edited line is at 80 and the product comes in at 100, so they do not merge: merging
        // would change a price somebody had set. The subtotal is 10 × 80 + 1 × 100 = 900.
        QCOMPARE(lines(w)->rowCount(), 2);
        QCOMPARE(child<QLabel>(w, "lblSubtotal")->text(), UiStyle::moneyOrZero(900, -1));

        child<QDoubleSpinBox>(w, "spinDiscount")->setValue(400);
        QCOMPARE(child<QLabel>(w, "lblTotal")->text(), UiStyle::moneyOrZero(500, -1));
        // The total is 900 - 400 = 500. An advance of 750 covers it, so nothing is due and 250 is
        // left as credit. With 200 the wording changes and 300 stays due.
        child<QDoubleSpinBox>(w, "spinAdvance")->setValue(750);
        QCOMPARE(child<QLabel>(w, "lblAdvanceDue")->text(),
                 QStringLiteral("Due at invoice: %1  |  Customer credit after invoice: %2")
                     .arg(UiStyle::money(0), UiStyle::money(250)));
        child<QDoubleSpinBox>(w, "spinAdvance")->setValue(200);
        QCOMPARE(child<QLabel>(w, "lblAdvanceDue")->text(),
                 QStringLiteral("Due at invoice after advance: %1").arg(UiStyle::money(300)));
        // A discount larger than the subtotal of 900 brings the total down to 0 and no further.
        child<QDoubleSpinBox>(w, "spinDiscount")->setValue(5000);
        QCOMPARE(child<QLabel>(w, "lblTotal")->text(), UiStyle::moneyOrZero(0, -1));

        // Row 0 is the line of 800, so only the second pen at 100 remains and the subtotal follows
        // at once.
        cell<QPushButton>(w, 0, 4, "lineDelete")->click();
        QCOMPARE(lines(w)->rowCount(), 1);
        QCOMPARE(child<QLabel>(w, "lblSubtotal")->text(), UiStyle::moneyOrZero(100, -1));
    }

    void searchPopupAndCustomerPricing()
    {
        // Four products that differ in one respect each: out of stock, a wholesale price of almost
        // nothing, inactive, and a service that keeps no stock.
        const int widgetA = skuProduct(QStringLiteral("Widget A"), QStringLiteral("WA"), 0);
        skuProduct(QStringLiteral("Widget B"), QStringLiteral("WB"), 5, {{QStringLiteral("wholesale_price"), 0.00005}});
        skuProduct(QStringLiteral("Widget Old"), QStringLiteral("WO"), 5, {{QStringLiteral("is_active"), 0}});
        skuProduct(QStringLiteral("Widget Fix"), QStringLiteral("WF"), 0, {{QStringLiteral("item_type"), QStringLiteral("Service")}});
        // The type is written in small letters on purpose, while the helper's default has a
        // capital; this customer must still get wholesale prices.
        customer(QStringLiteral("C-9"), QStringLiteral("Big Buyer"), QStringLiteral("wholesale"));
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        openNew(w);
        auto* popup = child<QTableWidget>(w, "itemResults");
        auto* search = child<QLineEdit>(w, "itemSearch");
        // Only the text is set, without Return, so this goes the way of typing: the list opens
        // after the pause, and the check below has to keep the event loop running until it does.
        search->setText(QStringLiteral("Widget"));
        QTRY_VERIFY(!popup->isHidden());
        QCOMPARE(popup->rowCount(), 3); // the inactive one is left out
        // Rows are looked up by SKU so the checks do not depend on the order of the results. In
        // the popup, column 1 is the SKU, 2 the stock and 3 the price.
        QHash<QString, int> rowOf;
        for (int r = 0; r < popup->rowCount(); ++r)
            rowOf.insert(popup->item(r, 1)->text(), r);
        QVERIFY(!rowOf.contains(QStringLiteral("WO")));
        // A service shows a dash and no stock tooltip. The goods are coloured by what is in hand:
        // red for Widget A with 0, green for Widget B with 5.
        QCOMPARE(popup->item(rowOf.value(QStringLiteral("WF")), 2)->text(), QStringLiteral("—"));
        QVERIFY(popup->item(rowOf.value(QStringLiteral("WF")), 2)->toolTip().isEmpty());
        QCOMPARE(popup->item(rowOf.value(QStringLiteral("WA")), 2)->foreground().color(), QColor("#dc3545"));
        QCOMPARE(popup->item(rowOf.value(QStringLiteral("WB")), 2)->foreground().color(), QColor("#28a745"));
        QVERIFY(popup->item(rowOf.value(QStringLiteral("WB")), 2)->toolTip().contains(QLatin1String("Reserved / Booked")));
        // Enter with several results and none current adds nothing.
        popup->setCurrentCell(-1, -1);
        emit search->returnPressed();
        QCOMPARE(lines(w)->rowCount(), 0);

        // A click picks and adds, after the click has been handled.
        QMetaObject::invokeMethod(popup, "cellClicked", Q_ARG(int, rowOf.value(QStringLiteral("WA"))), Q_ARG(int, 1));
        // The line comes only after control is back in the event loop, so a plain comparison right
        // after the click would still see no rows.
        QTRY_COMPARE(lines(w)->rowCount(), 1);
        enterSearch(w, QStringLiteral("WB"));
        QCOMPARE(lines(w)->rowCount(), 2);

        // A wholesale customer re-prices every line; a wholesale price of nearly 0 falls back.
        chooseCustomer(w, QStringLiteral("C-9"));
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 90.0);
        // Widget B's wholesale price of 0.00005 counts as not set, so its line keeps the retail
        // price of 100 instead of being given away.
        QCOMPARE(cell<QDoubleSpinBox>(w, 1, 1, "linePrice")->value(), 100.0);
        // The customer's own price of a product comes first, as on an invoice: on the lines
        // and in the search list.
        exec(QStringLiteral("INSERT INTO customer_product_prices (customer_id, item_id, price) VALUES ('C-9', %1, 77)")
                 .arg(widgetA));
        // Choosing the customer already shown would change nothing in the combo box and set off no
        // re-pricing. Going through walk-in first makes the form read the new price of 77.
        chooseCustomer(w, QString());
        chooseCustomer(w, QStringLiteral("C-9"));
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 77.0);
        QCOMPARE(cell<QDoubleSpinBox>(w, 1, 1, "linePrice")->value(), 100.0);
        search->setText(QStringLiteral("Widget"));
        QTRY_VERIFY(!popup->isHidden());
        for (int r = 0; r < popup->rowCount(); ++r) {
            if (popup->item(r, 1)->text() == QLatin1String("WA"))
                QCOMPARE(popup->item(r, 3)->text(), UiStyle::money(77));
        }
        popup->hide();
        QCOMPARE(child<QLineEdit>(w, "editCustName")->text(), QStringLiteral("Big Buyer"));
        // Back to walk-in: retail prices, and the name stays as it was.
        cell<QDoubleSpinBox>(w, 1, 1, "linePrice")->setValue(55);
        chooseCustomer(w, QString());
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 100.0);
        // The 55 typed by hand is gone: a change of customer prices every line anew, and a manual
        // price is not kept.
        QCOMPARE(cell<QDoubleSpinBox>(w, 1, 1, "linePrice")->value(), 100.0);
        QCOMPARE(child<QLineEdit>(w, "editCustName")->text(), QStringLiteral("Big Buyer"));
    }

    // The stock tooltips of a search list come from one grouped read of what open orders
    // hold, however many products are listed; converted orders hold nothing.
    void searchReadsReservedStockOnce()
    {
        // The ids are kept in order, so ids.at(1) is "Gadget 1" with SKU G1, the only product the
        // two orders below refer to.
        QList<int> ids;
        for (int i = 0; i < 6; ++i)
            ids.append(skuProduct(QStringLiteral("Gadget %1").arg(i), QStringLiteral("G%1").arg(i), 20));
        const int branch = dm().currentBranchId();
        exec(QStringLiteral("INSERT INTO sale_orders (order_id, branch_id, customer_name, order_date, total, status) "
                            "VALUES ('SO-OPEN', ?, 'Karim', '2026-02-01', 0, 'Confirmed'), "
                            "('SO-DONE', ?, 'Karim', '2026-02-01', 0, 'Converted')"),
             {branch, branch});
        // The open order holds 3 sold plus 1 bonus, so 4 are reserved. The 5 on the converted
        // order must not be added; a result of 9 would mean the order's status was ignored.
        exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, item_name, qty, bonus_qty, unit_price, "
                            "line_total) VALUES ('SO-OPEN', ?, 'Gadget 1', 3, 1, 10, 30), "
                            "('SO-DONE', ?, 'Gadget 1', 5, 0, 10, 50)"),
             {ids.at(1), ids.at(1)});
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        openNew(w);
        auto* popup = child<QTableWidget>(w, "itemResults");
        // Attached after the form is open, so statements from building it are not counted. The
        // check that it is attached matters, because a counter that sees nothing could not tell
        // one read from six.
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        // No SKU equals "Gadget" and there are six matches, so Return fills the list and adds no
        // line. The search has run when the call returns, which is why the row count needs no
        // waiting.
        enterSearch(w, QStringLiteral("Gadget"));
        QCOMPARE(popup->rowCount(), 6);
        // Counts statements that mention the order lines table. A read for each product would give
        // 6 here, and the number would grow with the length of the list.
        QCOMPARE(counter.count(QStringLiteral("sale_order_lines")), 1);
        for (int r = 0; r < popup->rowCount(); ++r) {
            const bool held = popup->item(r, 1)->text() == QLatin1String("G1");
            QVERIFY2(popup->item(r, 2)->toolTip().contains(
                         QStringLiteral("Reserved / Booked: %1").arg(UiStyle::stockQty(held ? 4 : 0, QString(), 0, QString()))),
                     qPrintable(popup->item(r, 2)->toolTip()));
        }
    }

    void storedDocumentOpensAsStored()
    {
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        exec(QStringLiteral("INSERT INTO units (id, name, short_name) VALUES (73,'Piece','pc')"));
        // There is no WHERE because the pen is the only item the test creates. The stored line
        // itself has no unit, so what it gets on saving can only come from the item.
        exec(QStringLiteral("UPDATE items SET unit_id=73"));
        customer(QStringLiteral("C-1"), QStringLiteral("Mina Now"));
        // The stored values differ from the current ones on purpose: the name and phone from the
        // customer's record, and the line price of 97 from the item's 100. The checks can then
        // tell which source the form used.
        storedQuotation(QStringLiteral("Q-1"), QStringLiteral("Cancelled"), 0.009, 0, QStringLiteral("C-1"));
        storedLine(QStringLiteral("Q-1"), pen, {{QStringLiteral("bonus"), -2}, {QStringLiteral("price"), 97},
                                                {QStringLiteral("total"), 194}});
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        // The lists are filled before the document is loaded, so its customer can be found in the
        // combo box.
        w.refreshData();
        QVERIFY(QMetaObject::invokeMethod(&w, "loadDocument", Q_ARG(QString, QStringLiteral("Q-1"))));
        QVERIFY(w.isFormVisible());
        QCOMPARE(child<QLabel>(w, "formTitle")->text(), QStringLiteral("Edit Quotation"));
        QCOMPARE(child<QLabel>(w, "lblDocNo")->text(), QStringLiteral("Q-1"));
        QCOMPARE(child<QDateEdit>(w, "dateDoc")->date(), QDate(2026, 2, 3));
        QCOMPARE(child<QDateEdit>(w, "dateExtra")->date(), QDate(2026, 2, 20));
        QCOMPARE(child<QComboBox>(w, "comboCustomer")->currentData().toString(), QStringLiteral("C-1"));
        // The document's own name and phone, not the customer's current record.
        QCOMPARE(child<QLineEdit>(w, "editCustName")->text(), QStringLiteral("Stored Name"));
        QCOMPARE(child<QLineEdit>(w, "editCustPhone")->text(), QStringLiteral("0199"));
        QVERIFY(child<QDoubleSpinBox>(w, "spinAdvance")->isEnabled()); // 0.009 is no advance
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 97.0); // stored price kept
        QCOMPARE(lines(w)->item(0, 3)->text(), UiStyle::money(194));

        // An edit keeps a cancelled quotation cancelled and fills the line's missing unit.
        QCOMPARE(save(w, dialogs), QStringLiteral("Quotation updated."));
        QCOMPARE(dialogs.requests(Kind::Question).last().text,
                 QStringLiteral("Quotation updated successfully. Print it now?"));
        const QVariantMap q = dm().getQuotation(QStringLiteral("Q-1"));
        QCOMPARE(q.value(QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        QCOMPARE(q.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Stored Name"));
        // The spin box does not round 0.009 up into an advance nobody paid.
        QCOMPARE(q.value(QStringLiteral("advance_amount")).toDouble(), 0.009);
        const QVariantMap line = dm().getQuotationLines(QStringLiteral("Q-1")).value(0);
        // Saving tidies what the line lacked: a bonus of -2 becomes 0, a rate of 0 becomes 1, and
        // the unit is taken from the item.
        QCOMPARE(line.value(QStringLiteral("bonus_qty")).toDouble(), 0.0);
        QCOMPARE(line.value(QStringLiteral("conversion_rate")).toDouble(), 1.0);
        QCOMPARE(line.value(QStringLiteral("sale_unit_id")).toInt(), 73);
        QCOMPARE(line.value(QStringLiteral("sale_unit_short")).toString(), QStringLiteral("pc"));

        // A missing document.
        QVERIFY(QMetaObject::invokeMethod(&w, "loadDocument", Q_ARG(QString, QStringLiteral("Q-404"))));
        // Loading an unknown number gives a message and leaves the form closed, so no empty
        // document is left open for editing.
        QCOMPARE(dialogs.last().text, QStringLiteral("Document not found."));
        QVERIFY(!w.isFormVisible());
    }

    void recordedAdvanceIsLockedAndLeftAlone()
    {
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        customer(QStringLiteral("C-1"), QStringLiteral("Mina"));
        // The advance went to an account this form does not list.
        storedQuotation(QStringLiteral("Q-2"), QStringLiteral("Confirmed"), 0.01, 9999, QStringLiteral("C-1"));
        // One line with the default figures is enough: the document has to hold a product, or the
        // save below would be refused.
        storedLine(QStringLiteral("Q-2"), pen, {});
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        w.refreshData();
        QVERIFY(QMetaObject::invokeMethod(&w, "loadDocument", Q_ARG(QString, QStringLiteral("Q-2"))));
        // An advance of 0.01 is the smallest that counts; 0.009 in the test before left the field
        // open. The customer is locked together with the money fields, because the advance was
        // taken in that customer's name.
        for (const char* name : {"spinAdvance", "comboAdvanceMethod", "comboAdvanceAccount", "comboCustomer"})
            QVERIFY2(!w.findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
        QCOMPARE(save(w, dialogs), QStringLiteral("Quotation updated."));
        const QVariantMap q = dm().getQuotation(QStringLiteral("Q-2"));
        // Account 9999 is not in the combo box, so saving what the box shows would replace or lose
        // it. The recorded account, method and reference must come through an edit unchanged.
        QCOMPARE(q.value(QStringLiteral("advance_account_id")).toInt(), 9999);
        QCOMPARE(q.value(QStringLiteral("advance_payment_method")).toString(), QStringLiteral("Bank"));
        QCOMPARE(q.value(QStringLiteral("advance_reference")).toString(), QStringLiteral("REF-1"));

        // A converted document opens read-only; New gives an editable form again.
        exec(QStringLiteral("UPDATE quotations SET status='Converted' WHERE quotation_id='Q-2'"));
        QVERIFY(QMetaObject::invokeMethod(&w, "loadDocument", Q_ARG(QString, QStringLiteral("Q-2"))));
        // The line count is compared before and after the scan, because a disabled Save button
        // alone would not show that the search box also refuses products.
        QVERIFY(!saveButton(w)->isEnabled());
        // Nor does it take new lines by a scanned code.
        const int before = lines(w)->rowCount();
        enterSearch(w, QStringLiteral("PEN-1"));
        QCOMPARE(lines(w)->rowCount(), before);
        // The same widget is used again, so the read-only state and the locked advance of the last
        // document have to be undone explicitly. The caption is checked for the same reason.
        QVERIFY(QMetaObject::invokeMethod(&w, "onNew"));
        QVERIFY(saveButton(w)->isEnabled());
        QCOMPARE(saveButton(w)->text(), QStringLiteral("💾  Save Quotation"));
        QVERIFY(child<QDoubleSpinBox>(w, "spinAdvance")->isEnabled());
    }

    // The quotation's advance and prices carry over; saving the order marks the quotation.
    void saleOrderFromQuotationCarriesTheAdvance()
    {
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        customer(QStringLiteral("C-1"), QStringLiteral("Mina"));
        // This quotation is made through the data layer and not by a direct insert, so its advance
        // is processed as a real one would be before the order takes it over.
        QVariantMap header{{QStringLiteral("customer_id"), QStringLiteral("C-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Mina as quoted")},
                           {QStringLiteral("customer_phone"), QStringLiteral("0188")},
                           {QStringLiteral("status"), QStringLiteral("Confirmed")},
                           {QStringLiteral("subtotal"), 180},
                           {QStringLiteral("total"), 180},
                           {QStringLiteral("advance_amount"), 50},
                           {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                           {QStringLiteral("advance_account_id"), m_cash},
                           {QStringLiteral("advance_reference"), QStringLiteral("R-7")}};
        QString err;
        const QString qid = dm().createQuotation(header, {line(pen, 2, 90)}, &err);
        QVERIFY2(!qid.isEmpty(), qPrintable(err));
        // Counted after the quotation exists, so whatever its advance posted is already included.
        // The comparison after saving the order then shows only what the order itself would add.
        const int postings = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));

        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        w.refreshData();
        w.startSaleOrderFromQuotation(qid);
        QVERIFY(w.isFormVisible());
        // A placeholder stands in for the number until the order is saved.
        QCOMPARE(child<QLabel>(w, "lblDocNo")->text(), QStringLiteral("SO-NEW"));
        QCOMPARE(child<QLabel>(w, "formTitle")->text(), QStringLiteral("Create Sale Order from Quotation — %1").arg(qid));
        QCOMPARE(saveButton(w)->text(), QStringLiteral("💾  Create Sale Order"));
        QCOMPARE(child<QComboBox>(w, "comboCustomer")->currentData().toString(), QStringLiteral("C-1"));
        QCOMPARE(child<QLineEdit>(w, "editCustName")->text(), QStringLiteral("Mina as quoted"));
        QCOMPARE(child<QDoubleSpinBox>(w, "spinAdvance")->value(), 50.0);
        QCOMPARE(child<QComboBox>(w, "comboAdvanceAccount")->currentData().toInt(), m_cash);
        for (const char* name : {"spinAdvance", "comboAdvanceMethod", "comboAdvanceAccount", "comboCustomer"})
            QVERIFY2(!w.findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
        // The line keeps the 90 agreed in the quotation although the customer is set on the form
        // as well, which would otherwise price the lines anew.
        QCOMPARE(cell<QDoubleSpinBox>(w, 0, 1, "linePrice")->value(), 90.0); // quoted, not today's 100
        QCOMPARE(child<QDateEdit>(w, "dateExtra")->date(), QDate::currentDate().addDays(7));
        // Opening the form must not mark the quotation. Someone may close it without saving, and
        // the quotation has to stay usable then.
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM quotations WHERE quotation_id=?"), {qid}).toString(),
                 QStringLiteral("Confirmed"));

        const QString savedText = save(w, dialogs);
        const QString oid = scalar(QStringLiteral("SELECT order_id FROM sale_orders")).toString();
        QVERIFY(oid.contains(QLatin1String("-SO-")));
        QCOMPARE(savedText, QStringLiteral("Sale Order %1 saved.").arg(oid));
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        QVERIFY(!w.isFormVisible());
        const QVariantMap order = dm().getSaleOrder(oid);
        QCOMPARE(order.value(QStringLiteral("source_quotation")).toString(), qid);
        QCOMPARE(order.value(QStringLiteral("advance_amount")).toDouble(), 50.0);
        QCOMPARE(order.value(QStringLiteral("total")).toDouble(), 180.0);
        // Only now, with the order stored and pointing back to it, does the quotation change its
        // status.
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM quotations WHERE quotation_id=?"), {qid}).toString(),
                 QStringLiteral("Converted"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), postings); // no new money

        // Once converted it cannot be prepared again.
        w.startSaleOrderFromQuotation(qid);
        QCOMPARE(dialogs.last().title, QStringLiteral("Already Converted"));
        QVERIFY(!w.isFormVisible());
    }

    // The order is saved but the quotation cannot be marked: the form shows the saved order,
    // so a second Save edits it rather than creating another.
    void failedMarkingReopensTheSavedOrder()
    {
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        // No customer and no advance, so nothing but the marking can go wrong when the order is
        // saved.
        storedQuotation(QStringLiteral("Q-1"), QStringLiteral("Confirmed"), 0, 0);
        storedLine(QStringLiteral("Q-1"), pen, {});
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        w.refreshData();
        w.startSaleOrderFromQuotation(QStringLiteral("Q-1"));
        // The first answer closes the "saved" message. The second is a function, which runs while
        // the print question is open: the order is stored by then but the quotation is not yet
        // marked, and that is the gap the test needs.
        dialogs.answerButton(QMessageBox::Ok);
        // While the print question is open, another document takes the quotation over.
        dialogs.answer([](const Dialogs::Request&) {
            exec(QStringLiteral("UPDATE quotations SET status='Converted', converted_to='INV-9'"));
            Dialogs::Reply r;
            r.button = QMessageBox::No;
            return r;
        });
        saveButton(w)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Conversion warning"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Quotation has already been converted to another document."));
        // The order exists despite the warning: the failed marking does not undo the save. That is
        // why the form must now show this order's number and no longer "SO-NEW".
        const QString oid = scalar(QStringLiteral("SELECT order_id FROM sale_orders")).toString();
        QVERIFY(!oid.isEmpty());
        QVERIFY(w.isFormVisible());
        QCOMPARE(child<QLabel>(w, "lblDocNo")->text(), oid);
        QCOMPARE(child<QLabel>(w, "formTitle")->text(), QStringLiteral("Edit Sale Order"));
        QCOMPARE(save(w, dialogs), QStringLiteral("Sale Order updated."));
        // The second save reports an update, and there is still one order. Had the form kept its
        // unsaved state, this would be 2.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_orders")), 1);
    }

    void preparationRefusals_data()
    {
        // The mode is given as a number and cast in the test: 0 is the quotation page, 1 the sale
        // order page. The first row uses a quotation that is also converted already, yet the
        // message is about the page, so that check comes first.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("quotation page") << 0 << "Q-1" << "Conversion failed"
                                        << "Sale Order page is required for this conversion.";
        // Two blanks count as an empty number, so the text is trimmed before the quotation is
        // looked up.
        QTest::newRow("blank number") << 1 << "  " << "Conversion failed" << "Quotation ID is empty.";
        QTest::newRow("missing") << 1 << "Q-404" << "Conversion failed"
                                 << "Quotation was not found or has no products.";
        // A quotation that exists without lines gives the same answer as one that does not exist,
        // since neither offers anything to order.
        QTest::newRow("no lines") << 1 << "Q-EMPTY" << "Conversion failed"
                                  << "Quotation was not found or has no products.";
        QTest::newRow("converted, small letters") << 1 << "Q-1" << "Already Converted"
                                                  << "Quotation Q-1 has already been converted.";
    }

    void preparationRefusals()
    {
        QFETCH(int, mode);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const int pen = skuProduct(QStringLiteral("Pen"), QStringLiteral("PEN-1"));
        // The status is in small letters here, while the form writes "Converted". A comparison
        // that minds letter case would let this quotation be used a second time.
        storedQuotation(QStringLiteral("Q-1"), QStringLiteral("converted"), 0, 0);
        storedLine(QStringLiteral("Q-1"), pen, {});
        storedQuotation(QStringLiteral("Q-EMPTY"), QStringLiteral("Confirmed"), 0, 0);
        Dialogs::ScriptedHandler dialogs;
        // The braces are needed: with round brackets C++ would read this line as the declaration
        // of a function named w that takes a parameter called mode.
        SalesDocumentWidget w{SalesDocumentWidget::Mode(mode)};
        w.startSaleOrderFromQuotation(id);
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QVERIFY(!w.isFormVisible());
    }

    void legacyReview()
    {
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        auto* review = child<QPushButton>(w, "btnReviewLegacy");
        QVERIFY(review);
        // The first click finds nothing to review and must answer with a message and not with an
        // empty dialog.
        review->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Legacy Sale Orders"));
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no unassigned legacy sale orders to review."));

        exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_name, order_date, total, status) "
                            "VALUES ('OLD-1', 'Karim', '2025-01-02', 500, 'Confirmed')"));
        // A branch of 0 is what marks an order as unassigned here. It is set in a second step, so
        // the test does not depend on the column's default.
        exec(QStringLiteral("UPDATE sale_orders SET branch_id=0 WHERE order_id='OLD-1'"));
        // The branches offered are the ones the user works in that are still open: the
        // closed second branch is left out.
        exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch});
        // The status was changed directly in the database, so the branch list has to be told to
        // read it again; otherwise the closed branch might still be offered.
        BranchContext::instance().refreshBranches();
        QString orderText;
        QList<int> branches;
        dialogs.clear();
        // The dialog exists only while this function runs, so what it shows is copied out and
        // compared afterwards. The QtTest macros could not be used inside anyway: they return
        // without a value, and this function must return an int.
        dialogs.answerDialog([&](QDialog* d) {
            auto* orders = d->findChild<QComboBox*>(QStringLiteral("legacyOrderBox"));
            auto* branchBox = d->findChild<QComboBox*>(QStringLiteral("legacyBranchBox"));
            orderText = orders->currentText();
            for (int i = 0; i < branchBox->count(); ++i)
                branches.append(branchBox->itemData(i).toInt());
            auto* assign = d->findChild<QPushButton*>(QStringLiteral("legacyAssign"));
            // A disabled button would ignore the click and leave the dialog without a decision.
            // Rejecting it lets the test go on and fail at the title check below.
            if (!assign->isEnabled())
                return int(QDialog::Rejected);
            branchBox->setCurrentIndex(branchBox->findData(dm().currentBranchId()));
            assign->click();
            // The click has already closed the dialog through its own code, so its result is
            // passed on instead of a fixed Accepted.
            return d->result();
        });
        review->click();
        QCOMPARE(orderText, QStringLiteral("OLD-1 — Karim — 2025-01-02"));
        QCOMPARE(branches, QList<int>{m_session.biz.mainBranch});
        QCOMPARE(dialogs.last().title, QStringLiteral("Branch Assigned"));
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sale_orders WHERE order_id='OLD-1'")).toInt(),
                 dm().currentBranchId());
        QCOMPARE(child<QTableWidget>(w, "documentTable")->rowCount(), 1); // the list was refreshed
    }
};

// Supplies main() for this test program. The class with Q_OBJECT is declared in a .cpp file, so
// its generated moc code has to be included after it; without that include the program would not
// link.
ORVANE_TEST_MAIN(TestSalesDocumentForm)
#include "tst_salesdocumentwidget_form.moc"
