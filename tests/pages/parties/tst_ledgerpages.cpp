/*
 * Drives the customer and the supplier ledger page as a user would, by clicking buttons, choosing
 * tabs and answering dialogs, then checks what the page shows and what the database holds. Each
 * test first writes its sales, purchases or jobs through the fixture, then builds a page, opens a
 * party and reads labels and table cells back. The wrapper picks the customer or supplier call, so
 * one test body can run on both pages. Dialogs are answered by a scripted handler, which has to
 * exist before the click that opens one. All tests share one database, so the per-test setup puts
 * it back to one customer and one supplier.
 */
#include "data/duesfixture.h"
#include "support/testmain.h"

#include "core/documentdue.h"
#include "data/repairs/repairjobs.h"

#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/printing/ledgerstatementdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

using AccountsFixture::signInOwner;
using DuesFixture::addCustomer;
using DuesFixture::addOrderAdvance;
using DuesFixture::addPurchase;
using DuesFixture::addSale;
using DuesFixture::addSupplier;
using DuesFixture::branch;
using Dialogs::Kind;
using SqlTest::exec;
using SqlTest::scalar;

// Both ledger pages behind one face, so every check runs on the twins alike.
struct LedgerUnderTest
{
    // Owns the page under its base type. The unchecked casts in open() and refresh() rely on
    // customer telling which of the two classes it really is, so the two fields have to be set
    // together, as makeLedger() does.
    std::unique_ptr<QWidget> page;
    bool customer = true;

    // Selects a party by its id, as another page would when it sends the user here. Tests also
    // call it a second time to have the page read the database again after a direct SQL change.
    void open(const QString& id)
    {
        if (customer)
            static_cast<CustomerLedgerWidget*>(page.get())->openForCustomer(id, QString());
        else
            static_cast<SupplierLedgerWidget*>(page.get())->openForSupplier(id, QString());
    }
    void refresh()
    {
        if (customer)
            static_cast<CustomerLedgerWidget*>(page.get())->refresh();
        else
            static_cast<SupplierLedgerWidget*>(page.get())->refresh();
    }
    // Finds a button by its whole caption, emoji and line breaks included, so a caption changed in
    // the page must change in the tests too. The search covers the whole page, hidden tabs as
    // well, but a button on a tab that is built on first choice gives nullptr until that tab has
    // been chosen.
    QPushButton* button(const QString& text) const
    {
        const auto buttons = page->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Compares the whole text, not a part of it, and looks at every label in the page whether it
    // is visible or not.
    bool hasLabel(const QString& text) const
    {
        const auto labels = page->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text; });
    }
    // For labels whose ending is an amount the test does not pin, such as the "Due: " badge.
    // Returns the first match, or nullptr, which the tests also use to prove that a badge is gone.
    QLabel* labelStartingWith(const QString& prefix) const
    {
        const auto labels = page->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->text().startsWith(prefix))
                return l;
        }
        return nullptr;
    }
    QTabWidget* tabs() const { return page->findChild<QTabWidget*>(); }
    // The first table inside the given tab, or nullptr while that tab has not been built. Choose
    // tabs 1 to 3 before using the result; tab 0 has its table from the start.
    QTableWidget* table(int tab) const { return tabs()->widget(tab)->findChild<QTableWidget*>(); }
    QString actionCaption() const
    {
        return customer ? QStringLiteral("💰  Collect Payment") : QStringLiteral("💸  Pay Due");
    }
    // The heading shown while no party is chosen. It is worded differently from the selector's own
    // first entry, "— Select customer —", so the two cannot be swapped in a check.
    QString nameAtStart() const
    {
        return customer ? QStringLiteral("— Select a customer —") : QStringLiteral("— Select a supplier —");
    }
};

// Builds the page at a fixed size and leaves it without a party. No refresh() is done here,
// because builtPage() checks the state before one; tests that need the refreshed empty state call
// it themselves. The wrapper can only be moved, since it holds a unique_ptr.
LedgerUnderTest makeLedger(bool customer)
{
    LedgerUnderTest l;
    l.customer = customer;
    if (customer)
        l.page = std::make_unique<CustomerLedgerWidget>();
    else
        l.page = std::make_unique<SupplierLedgerWidget>();
    l.page->resize(1280, 720);
    return l;
}

// Rows queued for synchronisation. A test that wants to prove nothing was queued has to empty the
// table after writing its own data.
int outboxRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt();
}

} // namespace

// The sales and purchases below are written as id, party, date, total, paid and discount, the last
// two being left out when nothing was paid or allowed. So 100.0, 60.0, 40.0 is a document of 100
// that is fully settled, 60 in money and 40 by discount.
class TstLedgerPages : public QObject
{
    Q_OBJECT

private slots:
    // If this check fails, Qt Test runs none of the test functions, so later failures are never
    // just a missing database.
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // Runs before every test function and again before every data row. Signing the owner in here
    // also undoes the change of employee made by gatedWithoutRights(), and deleting the parties
    // removes the 60 extra customers of selectorPagesParties(). What remains is Karim as C-1 and
    // Rahman Traders as P-1.
    void init()
    {
        signInOwner();
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(exec(QStringLiteral("DELETE FROM customers")));
        QVERIFY(exec(QStringLiteral("DELETE FROM suppliers")));
        QVERIFY(addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim")));
        QVERIFY(addSupplier(QStringLiteral("P-1"), QStringLiteral("Rahman Traders")));
    }

    void builtPage_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("documentsTab");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("customer") << true << "Customer Ledger / Partner View" << "⬆ Sales" << "— Select customer —";
        QTest::newRow("supplier") << false << "Supplier Ledger / Partner View" << "⬇ Purchases"
                                  << "— Select supplier —";
    }

    // Built, not loaded: the layout with its four tabs and starting values; the three later
    // tabs' tables are made when the tab is first chosen.
    void builtPage()
    {
        QFETCH(bool, customer);
        QFETCH(QString, title);
        QFETCH(QString, documentsTab);
        QFETCH(QString, placeholder);
        LedgerUnderTest l = makeLedger(customer);
        QVERIFY(l.hasLabel(title));
        QVERIFY(l.hasLabel(l.nameAtStart()));
        QTabWidget* tabs = l.tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList captions{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3)};
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the list would otherwise split it into several macro arguments.
        QCOMPARE(captions, (QStringList{"📜 Ledger", documentsTab, "💰 Payments", "📝 Activities"}));
        QCOMPARE(tabs->currentIndex(), 0);
        // The first tab's table exists but has no columns yet. They come with the layout that is
        // drawn for a party, 12 or 6 of them, as ledgerFormats() shows.
        QCOMPARE(l.table(0)->columnCount(), 0);
        QVERIFY(!l.table(1) && !l.table(2) && !l.table(3));
        // Choosing each tab once is what creates its table. The page goes back to the first tab
        // afterwards, because the wheel check below starts from there.
        for (int tab : {1, 2, 3})
            tabs->setCurrentIndex(tab);
        tabs->setCurrentIndex(0);
        QCOMPARE(l.table(1)->columnCount(), 10);
        QCOMPARE(l.table(1)->horizontalHeaderItem(9)->text(), QStringLiteral("Action"));
        QCOMPARE(l.table(1)->columnWidth(9), 190);
        QCOMPARE(l.table(2)->columnCount(), 6);
        QCOMPARE(l.table(2)->columnWidth(5), 90);
        QCOMPARE(l.table(3)->columnCount(), 4);

        auto* combo = l.page->findChild<QComboBox*>();
        // The placeholder and the one party that init() added.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), placeholder);
        QCOMPARE(combo->currentIndex(), 0);

        // Found in the order the page created them: the start of the range first, its end second.
        // The other tests that set a range depend on the same order.
        const auto dates = l.page->findChildren<QDateEdit*>();
        QCOMPARE(dates.size(), 2);
        const QDate today = QDate::currentDate();
        // A new page covers the current year up to today. Tests with documents from 2024 therefore
        // choose "All Time" or set the dates before they read rows.
        QCOMPARE(dates.at(0)->date(), QDate(today.year(), 1, 1));
        QCOMPARE(dates.at(1)->date(), today);
        QVERIFY(l.button(QStringLiteral("This Year"))->isChecked());
        QVERIFY(l.button(QStringLiteral("Format 1"))->isChecked());
        // Enabled on a page that has only been built. After the first refresh() without a party it
        // is disabled, which partyShownAndCleared() checks.
        QVERIFY(l.button(l.actionCaption())->isEnabled());

        // The wheel never switches tabs.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The event is one notch downwards, the direction in which a tab bar that follows the
        // wheel would go from the first tab to the second. An upward notch would prove nothing
        // here, as there is no tab before the first.
        QCoreApplication::sendEvent(tabs->tabBar(), &wheel);
        QCOMPARE(tabs->currentIndex(), 0);

        // A preset sets both dates.
        l.button(QStringLiteral("All Time"))->click();
        // "All Time" means from the start of 2000; it is a fixed date and not taken from the
        // party's oldest document.
        QCOMPARE(dates.at(0)->date(), QDate(2000, 1, 1));
        QCOMPARE(dates.at(1)->date(), today);
    }

    void partyShownAndCleared_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::newRow("customer") << true << "C-1" << "Karim, Customer" << "Due: ";
        QTest::newRow("supplier") << false << "P-1" << "Rahman Traders, Supplier" << "Due: ";
    }

    void partyShownAndCleared()
    {
        QFETCH(bool, customer);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, badge);
        // 500 less 200 paid leaves 300 open for either party, so the badge checked below has to be
        // a due.
        if (customer)
            QVERIFY(addSale({QStringLiteral("S-1"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        else
            QVERIFY(addPurchase({QStringLiteral("PU-1"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        LedgerUnderTest l = makeLedger(customer);
        // Refreshing with nobody chosen is what puts the action button into its disabled state.
        l.refresh();
        QVERIFY(!l.button(l.actionCaption())->isEnabled());
        QVERIFY(l.hasLabel(l.nameAtStart()));

        l.open(id);
        QVERIFY(l.hasLabel(name));
        QVERIFY(l.hasLabel(QStringLiteral("ID: ") + id));
        // The party was added with an id and a name only, and a missing address is shown as a dash
        // instead of being left empty.
        QVERIFY(l.hasLabel(QStringLiteral("📍 Address: —")));
        QVERIFY(l.labelStartingWith(badge));
        QVERIFY(l.button(l.actionCaption())->isEnabled());

        // Back to the placeholder: the empty state, the action disabled, the quick button not.
        l.page->findChild<QComboBox*>()->setCurrentIndex(0);
        QVERIFY(l.hasLabel(l.nameAtStart()));
        QVERIFY(!l.labelStartingWith(badge));
        QVERIFY(!l.button(l.actionCaption())->isEnabled());
        // The caption is spread over three lines and button() compares all of it, so the line
        // breaks belong to the text searched for.
        const QString quick = customer ? QStringLiteral("💰\nCollect Due\nPayment") : QStringLiteral("💸\nPay Due\nPayment");
        QVERIFY(l.button(quick)->isEnabled());

        // A party without a due gets the green badge.
        QVERIFY(exec(customer ? QStringLiteral("UPDATE sales SET paid=total") : QStringLiteral("UPDATE purchases SET paid=total")));
        // The UPDATE above goes straight to the database and not through the page, so the party is
        // opened again before the badge is read.
        l.open(id);
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
    }

    // Showing a customer applies nothing and queues nothing: unapplied advances stay where
    // they are, and are already counted in the due shown.
    void refreshNeverWrites()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), QStringLiteral("C-1"), 120.0));
        // Writing the sale and the advance may itself have queued rows. Clearing the queue here
        // makes the zero below speak only for what the page did.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        LedgerUnderTest l = makeLedger(true);
        l.refresh();
        l.open(QStringLiteral("C-1"));
        l.refresh();
        QCOMPARE(outboxRows(), 0);
        // The advance of 120 has not been moved onto the sale, although the ledger was shown and
        // refreshed with an open invoice of 500 it could have gone to.
        QCOMPARE(DuesFixture::saleAdvance(QStringLiteral("S-1")), 0.0);
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
    }

    void paymentsDialog_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    // No party: nothing opens. A party: its payments dialog, and one refresh when it closes.
    void paymentsDialog()
    {
        QFETCH(bool, customer);
        LedgerUnderTest l = makeLedger(customer);
        l.refresh();
        // From here on the page's dialogs are counted and answered by this object instead of
        // waiting for a user. It stays in scope to the end of the test, so the counts cover both
        // clicks.
        Dialogs::ScriptedHandler dialogs;
        l.tabs()->setCurrentIndex(2); // the button is on the payments tab, made when first chosen
        QPushButton* manage = l.button(QStringLiteral("✏  Edit / Delete payments"));
        // Without a party the button is still enabled; it is the click that has no effect. The
        // right to edit payments decides whether it is enabled, as gatedWithoutRights() shows.
        QVERIFY(manage->isEnabled());
        manage->click();
        QCOMPARE(dialogs.count(Kind::Exec), 0);

        const QString id = customer ? QStringLiteral("C-1") : QStringLiteral("P-1");
        l.open(id);
        // Fixes the starting point: nothing is owed yet, so a due seen at the end can only come
        // from the document added while the dialog is open.
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
        QString dialogClass;
        // The callback runs in the middle of manage->click() and writes to locals by reference, so
        // they must be declared before it and outlive the click.
        dialogs.answerDialog([&](QDialog* dialog) {
            // Reading the class name from the meta object identifies the dialog without including
            // its header.
            dialogClass = QString::fromLatin1(dialog->metaObject()->className());
            // A change made while the dialog is open shows once it closes.
            if (customer)
                addSale({QStringLiteral("S-9"), id, QStringLiteral("2024-01-01 10:00:00"), 80.0});
            else
                addPurchase({QStringLiteral("PU-9"), id, QStringLiteral("2024-01-01 10:00:00"), 80.0});
            // The dialog is closed as rejected on purpose: the page has to refresh after any
            // close, since payments may have been changed while it was open.
            return int(QDialog::Rejected);
        });
        manage->click();
        QCOMPARE(dialogs.count(Kind::Exec), 1);
        QCOMPARE(dialogClass, QStringLiteral("PartyPaymentsDialog"));
        // The 80 written from inside the dialog is now owed. The test did not call refresh() or
        // open() itself, so the page has read it again on its own.
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
    }

    void gatedWithoutRights_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    // Print and payment editing follow the user's rights while the page is open.
    void gatedWithoutRights()
    {
        QFETCH(bool, customer);
        // Signed in before the page is built, so the first two checks cover the rights a page
        // starts with.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("waiter"), branch());
        LedgerUnderTest l = makeLedger(customer);
        l.tabs()->setCurrentIndex(2); // the payments tab, made when first chosen
        QPushButton* print = l.button(QStringLiteral("🖨  Print / PDF"));
        QPushButton* manage = l.button(QStringLiteral("✏  Edit / Delete payments"));
        QVERIFY(!print->isEnabled());
        QVERIFY(!manage->isEnabled());
        // The role changes while the page is open and no refresh follows, so the buttons can only
        // become enabled if the page reacts to the change itself. The employee id stays the same:
        // a new role alone must be enough.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("accountant"), branch());
        QVERIFY(print->isEnabled());
        QVERIFY(manage->isEnabled());
    }

    // The selector lists a page of parties; a party beyond it is still opened, and typing
    // finds the others.
    void selectorPagesParties()
    {
        // With Karim there are 61 customers. The Bulk names come before his in the alphabet, so a
        // list that ends after 50 leaves him out, which makes C-1 the party to open from beyond
        // the list.
        for (int i = 0; i < 60; ++i)
            QVERIFY(addCustomer(QStringLiteral("C-X%1").arg(i), QStringLiteral("Bulk %1").arg(i)));
        LedgerUnderTest l = makeLedger(true);
        auto* combo = l.page->findChild<QComboBox*>();
        // The placeholder does not count towards the 50 parties.
        QCOMPARE(combo->count(), 1 + 50);
        QVERIFY(combo->findData(QStringLiteral("C-1")) < 0);
        l.open(QStringLiteral("C-1"));
        // The party was not among the entries a moment ago, yet its id is now the current entry's
        // data, so opening it also makes it selectable.
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-1"));
        QVERIFY(l.hasLabel(QStringLiteral("Karim, Customer")));

        // Back to the placeholder with an empty edit field, so that the keys typed next are the
        // whole search text.
        combo->setCurrentIndex(0);
        combo->lineEdit()->clear();
        // Key presses are sent one by one because a line edit reports text as edited only when a
        // user types it; setText() would not start a search that listens for that.
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("Bulk 5"));
        // "Bulk 5" and "Bulk 50" to "Bulk 59" are offered, read for the typed text.
        QCompleter* completer = combo->lineEdit()->completer();
        QAbstractItemModel* matches = completer->model();
        QCOMPARE(matches->rowCount(), 11);
        // The offers are loaded while the user types, and loading them must not overwrite what has
        // been typed so far.
        QCOMPARE(combo->lineEdit()->text(), QStringLiteral("Bulk 5"));
        // Searched by the id in the user role, so the test does not depend on the order of the
        // offers. The id is needed to single out C-X5, as all eleven names begin with the same
        // text.
        int bulk5 = -1;
        for (int r = 0; r < matches->rowCount(); ++r) {
            if (matches->index(r, 0).data(Qt::UserRole).toString() == QLatin1String("C-X5"))
                bulk5 = r;
        }
        QVERIFY(bulk5 >= 0);
        // Has the same effect as picking the row in the popup, which the test does not open.
        emit completer->activated(matches->index(bulk5, 0));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-X5"));
        QVERIFY(l.hasLabel(QStringLiteral("Bulk 5, Customer")));
        // A text that names no party gives way to the chosen party's entry when editing ends;
        // the ledger on screen stays.
        combo->lineEdit()->setText(QStringLiteral("nobody"));
        // Neither setText() nor the unshown page makes the field report the end of editing, so the
        // signal is sent by hand.
        emit combo->lineEdit()->editingFinished();
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-X5"));
        QCOMPARE(combo->lineEdit()->text(), combo->currentText());
        QVERIFY(l.hasLabel(QStringLiteral("Bulk 5, Customer")));
    }

    // A customer's running account over a range: the opening row brings forward what stood
    // before it, the rows carry their side, and the compact layout drops the opening row.
    void ledgerFormats()
    {
        // What stands on the first day of the range is worked out from two sources: 300 from the
        // opening balance, and 500 less 200 paid on S-1, together 600. That is the figure the
        // opening row has to show.
        QVERIFY(DuesFixture::setCustomerOpening(QStringLiteral("C-1"), 300.0));
        // Dates the opening balance before S-1 and before the range, so that it belongs to what is
        // brought forward.
        QVERIFY(exec(QStringLiteral("UPDATE customer_branch_balances SET opening_balance_date='2023-12-31'")));
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-05 10:00:00"), 500.0, 200.0}));
        QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-02-10 10:00:00"), 300.0, 300.0}));
        QVERIFY(addSale({QStringLiteral("S-3"), QStringLiteral("C-1"), QStringLiteral("2024-03-20 10:00:00"), 400.0}));
        // Paid 1,200 on a total of 100, so this sale takes 1,100 off the account. With 1,000 owed
        // after S-3 the balance passes zero and ends at 100 on the other side, which tests the
        // change from DR to CR.
        QVERIFY(addSale({QStringLiteral("S-4"), QStringLiteral("C-1"), QStringLiteral("2024-04-01 10:00:00"), 100.0, 1200.0}));
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        const auto dates = l.page->findChildren<QDateEdit*>();
        dates.at(0)->setDate(QDate(2024, 2, 1));
        dates.at(1)->setDate(QDate(2024, 12, 31));
        // The table is kept when the range changes and only its contents are replaced, so the
        // pointer stays good through both layouts. The wait below lets the event loop run until
        // the redraw has happened.
        QTableWidget* ledger = l.table(0);
        // The opening row, then S-2, S-3 and S-4; the opening balance and S-1 lie before the range.
        QTRY_COMPARE(ledger->rowCount(), 4);
        QCOMPARE(ledger->columnCount(), 12);
        QCOMPARE(ledger->item(0, 2)->text(), QStringLiteral("Opening Balance"));
        // The row carries the first day of the range, not the date stored with the opening
        // balance.
        QCOMPARE(ledger->item(0, 0)->text(), QStringLiteral("2024-02-01"));
        QCOMPARE(ledger->item(0, 8)->text(), UiStyle::money(600) + QStringLiteral(" DR"));
        // Gives the row with this reference, or -1. The test for a null item comes first because a
        // row may have no item in that column.
        auto rowOf = [&](const QString& ref) {
            for (int r = 0; r < ledger->rowCount(); ++r) {
                if (ledger->item(r, 1) && ledger->item(r, 1)->text() == ref)
                    return r;
            }
            return -1;
        };
        const int s3 = rowOf(QStringLiteral("S-3"));
        // Row 0 is the opening row, so a sale has to be found below it; this also rules out the -1
        // of a failed search.
        QVERIFY(s3 > 0);
        QCOMPARE(ledger->item(s3, 4)->text(), QStringLiteral("Due"));
        // S-2 was paid in full and leaves the 600 as it was; S-3 adds its unpaid 400.
        QCOMPARE(ledger->item(s3, 8)->text(), UiStyle::money(1000) + QStringLiteral(" DR"));
        // Only direct children of the cell widget count, so the button has to sit in the cell
        // itself and not in something nested deeper.
        QVERIFY(ledger->cellWidget(s3, 11)->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly));
        const int s4 = rowOf(QStringLiteral("S-4"));
        // The amount is written without a minus sign; the side alone says that the customer is
        // ahead.
        QCOMPARE(ledger->item(s4, 8)->text(), UiStyle::money(100) + QStringLiteral(" CR"));
        QCOMPARE(ledger->item(rowOf(QStringLiteral("S-2")), 4)->text(), QStringLiteral("Paid"));

        l.button(QStringLiteral("Format 2"))->click();
        QCOMPARE(ledger->columnCount(), 6);
        // The three sales without the opening row, which moves S-3 from row 2 to row 1. Its
        // balance is still 1,000: dropping the row must not drop the amount it brought forward.
        QCOMPARE(ledger->rowCount(), 3);
        QCOMPARE(ledger->item(1, 1)->text(), QStringLiteral("Sale  S-3"));
        QCOMPARE(ledger->item(1, 4)->text(), UiStyle::money(1000) + QStringLiteral(" DR"));
        // The compact layout's opening figure is the stored 300, not the 600 that stood at the
        // start of the range.
        QCOMPARE(l.page->findChild<QLabel*>(QStringLiteral("lblOpening"))->text(), UiStyle::money(300));
    }

    // A long range is drawn a page at a time, opening on its latest rows; the summary counts
    // the whole range, and the row brought forward heads its first page.
    void longRangeIsPaged_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }
    void longRangeIsPaged()
    {
        QFETCH(bool, customer);
        if (customer)
            QVERIFY(DuesFixture::setCustomerOpening(QStringLiteral("C-1"), 300.0));
        else
            QVERIFY(DuesFixture::setSupplierOpening(QStringLiteral("P-1"), 300.0));
        QVERIFY(exec(customer ? QStringLiteral("UPDATE customer_branch_balances SET opening_balance_date='2023-12-31'")
                              : QStringLiteral("UPDATE supplier_branch_balances SET opening_balance_date='2023-12-31'")));
        // D-01 is dated 2 January and D-30 31 January, one a day, each for 10 and unpaid. The
        // number is padded to two digits. With the opening row the range has 31 rows, and pages
        // are filled from the newest end: 25 on the last page and the remaining 6 on the first.
        for (int i = 1; i <= 30; ++i) {
            const DuesFixture::Invoice doc{QStringLiteral("D-%1").arg(i, 2, 10, QLatin1Char('0')),
                                           customer ? QStringLiteral("C-1") : QStringLiteral("P-1"),
                                           QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate), 10.0};
            QVERIFY(customer ? addSale(doc) : addPurchase(doc));
        }
        LedgerUnderTest l = makeLedger(customer);
        const auto dates = l.page->findChildren<QDateEdit*>();
        dates.at(0)->setDate(QDate(2024, 1, 1));
        dates.at(1)->setDate(QDate(2024, 12, 31));
        // The range is set before the party is opened here, the other way round from
        // ledgerFormats(). The page has to come to the same result in either order.
        l.open(customer ? QStringLiteral("C-1") : QStringLiteral("P-1"));
        QTableWidget* ledger = l.table(0);
        auto* bar = l.page->findChild<QFrame*>(QStringLiteral("ledgerPageBar"));
        QVERIFY(bar);
        auto* info = bar->findChild<QLabel*>(QStringLiteral("pageInfo"));
        QVERIFY(info);
        // Page 2 of 2, full: D-06 to D-30, the last with the whole balance.
        QTRY_COMPARE(ledger->rowCount(), 25);
        QCOMPARE(info->text(), QStringLiteral("Page 2 of 2"));
        QCOMPARE(ledger->item(0, 1)->text(), QStringLiteral("D-06"));
        QCOMPARE(ledger->item(24, 1)->text(), QStringLiteral("D-30"));
        // 300 brought forward and 30 documents of 10 make 600. The sums are the same for both
        // parties and only the side differs: a customer's debt is DR, what is owed to a supplier
        // is CR.
        QCOMPARE(ledger->item(24, 8)->text(),
                 UiStyle::money(600) + (customer ? QStringLiteral(" DR") : QStringLiteral(" CR")));
        // 30 times 10, although 25 documents are on screen. The 300 brought forward is not a
        // document and stays out; that the two figures are equal is chance.
        QCOMPARE(l.page->findChild<QLabel*>(QStringLiteral("lblTotalDocuments"))->text(), UiStyle::money(300));

        // The oldest page: the row brought forward, then D-01 to D-05.
        bar->findChild<QPushButton*>(QStringLiteral("pagePrev"))->click();
        // Checked without waiting: a turned page has to be on screen when the click returns.
        QCOMPARE(info->text(), QStringLiteral("Page 1 of 2"));
        QCOMPARE(ledger->rowCount(), 6);
        QCOMPARE(ledger->item(0, 2)->text(), QStringLiteral("Opening Balance"));
        QCOMPARE(ledger->item(0, 8)->text(),
                 UiStyle::money(300) + (customer ? QStringLiteral(" DR") : QStringLiteral(" CR")));
        QCOMPARE(ledger->item(1, 1)->text(), QStringLiteral("D-01"));
        QCOMPARE(ledger->item(5, 1)->text(), QStringLiteral("D-05"));
        // 300 and five documents of 10, which is where the balance on page 2 goes on from.
        QCOMPARE(ledger->item(5, 8)->text(),
                 UiStyle::money(350) + (customer ? QStringLiteral(" DR") : QStringLiteral(" CR")));

        // The documents tab pages too, newest first.
        l.tabs()->setCurrentIndex(1);
        QTableWidget* documents = l.table(1);
        auto* documentsBar = l.page->findChild<QFrame*>(QStringLiteral("documentsPageBar"));
        QVERIFY(documentsBar);
        // This tab has no opening row, so the 30 documents split into 25 and 5. It starts on the
        // page with the newest ones, and the older ones are reached with "next", not "previous" as
        // in the ledger.
        QTRY_COMPARE(documents->rowCount(), 25);
        QCOMPARE(documents->item(0, 1)->text(), QStringLiteral("D-30"));
        documentsBar->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(documents->rowCount(), 5);
        QCOMPARE(documents->item(4, 1)->text(), QStringLiteral("D-01"));

        // So do the activities, and the payments (here what the documents say was paid).
        l.tabs()->setCurrentIndex(3);
        QTableWidget* activities = l.table(3);
        QTRY_COMPARE(activities->rowCount(), 25);
        QCOMPARE(activities->item(0, 1)->text(), (customer ? QStringLiteral("Sale ") : QStringLiteral("Purchase "))
                                                     + QStringLiteral("D-30"));
        l.page->findChild<QFrame*>(QStringLiteral("activitiesPageBar"))->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(activities->rowCount(), 5);
        QVERIFY(activities->item(4, 1)->text().endsWith(QStringLiteral("D-01")));
        // Leaves out one document, so 29 payments exist and the payments tab splits into 25 and 4,
        // a different split from the documents tab. This shows that a document with nothing paid
        // gives no payment row. It is done before the tab is first chosen, so its first load
        // already sees the amounts.
        QVERIFY(exec(customer ? QStringLiteral("UPDATE sales SET paid = 4 WHERE sale_id <> 'D-07'")
                              : QStringLiteral("UPDATE purchases SET paid = 4 WHERE purchase_id <> 'D-07'")));
        l.tabs()->setCurrentIndex(2);
        QTableWidget* payments = l.table(2);
        auto* paymentsBar = l.page->findChild<QFrame*>(QStringLiteral("paymentsPageBar"));
        QVERIFY(paymentsBar);
        QTRY_COMPARE(payments->rowCount(), 25);
        QCOMPARE(paymentsBar->findChild<QLabel*>(QStringLiteral("pageInfo"))->text(), QStringLiteral("Page 1 of 2"));
        // The payment's reference is the document's id with a prefix, SP for a sale and PP for a
        // purchase.
        QCOMPARE(payments->item(0, 1)->text(), (customer ? QStringLiteral("SP") : QStringLiteral("PP"))
                                                   + QStringLiteral("D-30"));
        paymentsBar->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(payments->rowCount(), 4);
        // D-01 is the 29th and oldest payment, the fourth row of the second page.
        QCOMPARE(payments->item(3, 1)->text(), (customer ? QStringLiteral("SP") : QStringLiteral("PP"))
                                                   + QStringLiteral("D-01"));
        QCOMPARE(payments->item(3, 2)->text(), UiStyle::money(4));
        // Puts every document back to unpaid before the ledger is read again for another range.
        QVERIFY(exec(customer ? QStringLiteral("UPDATE sales SET paid = 0") : QStringLiteral("UPDATE purchases SET paid = 0")));
        l.tabs()->setCurrentIndex(0);

        // Another range opens on its latest page again.
        dates.at(1)->setDate(QDate(2024, 1, 11));
        // D-10 is dated 11 January, the last day of the range, and is included. With the opening
        // row and ten documents the table has 11 rows, so there is a single page and D-10 stands
        // in row 10.
        QTRY_COMPARE(ledger->rowCount(), 11);
        QCOMPARE(info->text(), QStringLiteral("Page 1 of 1"));
        QCOMPARE(ledger->item(10, 1)->text(), QStringLiteral("D-10"));
    }

    // A customer with nothing before the range (a new one) has no opening row: the ledger
    // starts with the first sale.
    void aNewCustomersLedgerHasNoOpeningRow()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-03-05 10:00:00"), 500.0, 200.0}));
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        const auto dates = l.page->findChildren<QDateEdit*>();
        dates.at(0)->setDate(QDate(2024, 1, 1));
        dates.at(1)->setDate(QDate(2024, 12, 31));
        QTableWidget* ledger = l.table(0);
        // Everything is tested in one condition because it is polled while the table may still be
        // changing. The order matters: the item is only read once the row count and the pointer
        // have been checked.
        QTRY_VERIFY(ledger->rowCount() == 1 && ledger->item(0, 1) && ledger->item(0, 1)->text() == QLatin1String("S-1"));
        // 500 less 200 paid. With no opening row the running balance starts from zero.
        QCOMPARE(ledger->item(0, 8)->text(), UiStyle::money(300) + QStringLiteral(" DR"));
    }

    // The rows sit on both sides of every limit. A limit belongs to the younger group: 30 days is
    // still in lblAge1_30 and 31 is the first in lblAge30_60, and in the same way 60 and 61, 90
    // and 91. Only an invoice of today is current.
    void agingEdges_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("bucket");
        QTest::newRow("today") << 0 << "lblAgeCurrent";
        QTest::newRow("30 days") << 30 << "lblAge1_30";
        QTest::newRow("31 days") << 31 << "lblAge30_60";
        QTest::newRow("60 days") << 60 << "lblAge30_60";
        QTest::newRow("61 days") << 61 << "lblAge60_90";
        QTest::newRow("90 days") << 90 << "lblAge60_90";
        QTest::newRow("91 days") << 91 << "lblAge90p";
    }

    // An open invoice is aged by its own date, in whole days up to today.
    void agingEdges()
    {
        QFETCH(int, days);
        QFETCH(QString, bucket);
        // Letters for day, month and year are filled in, while the digits and colons of the time
        // are copied as they stand. The fixed hour must not matter, as age is counted by calendar
        // day.
        const QString date = QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd 09:00:00"));
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), date, 100.0}));
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        // An invoice 91 days old can lie in the previous year, before the range a new page starts
        // with.
        l.button(QStringLiteral("All Time"))->click();
        // All five groups are read, so the amount has to be in the expected one and zero in the
        // others. Being counted twice at a limit would fail here.
        for (const char* name : {"lblAgeCurrent", "lblAge1_30", "lblAge30_60", "lblAge60_90", "lblAge90p"}) {
            const QString expected = QLatin1String(name) == bucket ? UiStyle::money(100) : UiStyle::money(0);
            QCOMPARE(l.page->findChild<QLabel*>(QLatin1String(name))->text(), expected);
        }
        QCOMPARE(l.page->findChild<QLabel*>(QStringLiteral("lblAgeTotal"))->text(), UiStyle::money(100));
    }

    // The whole due with a discount: settled oldest first, one incoming posting under the
    // customer's due reference, and the badge clears.
    // A job's collection discount is in its paid total already: 1,000 less 300 collected
    // and 50 allowed leaves 650, as the job sheet reads it; the ledger credits the job that
    // once, in its own rows and in the balance it brings forward from the kept months.
    void aJobsCollectionDiscountCountsOnce()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, branch_id) "
                                    "VALUES ('J-1', 'C-1', '2024-01-05', 1000, ?)"),
                     {branch()}));
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QString err;
        // 300 is the money and 50 the discount, both dated the day after the job. Should the call
        // fail, its own message is printed with the failed check.
        QVERIFY2(RepairJobs::collectJobPayment(QStringLiteral("J-1"), 300, QStringLiteral("Cash"), cash, &err, 50,
                                               QStringLiteral("2024-01-06")),
                 qPrintable(err));
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-03-01"), 100.0}));
        const QVariantMap job = DatabaseManager::instance().getJob(QStringLiteral("J-1"));
        QCOMPARE(DocumentDue::ofJob(job.value(QStringLiteral("estimated_cost")).toDouble(),
                                    job.value(QStringLiteral("paid_amount")).toDouble(),
                                    job.value(QStringLiteral("advance")).toDouble()),
                 650.0);

        LedgerUnderTest l = makeLedger(true);
        const auto dates = l.page->findChildren<QDateEdit*>();
        dates.at(0)->setDate(QDate(2024, 1, 1));
        dates.at(1)->setDate(QDate(2024, 12, 31));
        l.open(QStringLiteral("C-1"));
        QTableWidget* ledger = l.table(0);
        QTRY_COMPARE(ledger->rowCount(), 2);
        // The cells that tell the job's story: what the row is, the amount charged, the amount
        // credited, the discount and the running balance.
        const auto cells = [ledger](int row) {
            return QStringList{ledger->item(row, 2)->text(), ledger->item(row, 5)->text(), ledger->item(row, 6)->text(),
                               ledger->item(row, 7)->text(), ledger->item(row, 8)->text()};
        };
        // The 350 credited already includes the 50 shown in the discount column, so the balance is
        // 1,000 less 350. Taking the discount off again would give 600.
        QCOMPARE(cells(0), (QStringList{QStringLiteral("Repair"), UiStyle::money(1000), UiStyle::money(350),
                                        UiStyle::money(50), UiStyle::money(650) + QStringLiteral(" DR")}));
        // The job's 650 and the unpaid sale of 100.
        QCOMPARE(ledger->item(1, 8)->text(), UiStyle::money(750) + QStringLiteral(" DR"));

        // From a day after the job: what stood before comes from the kept months.
        dates.at(0)->setDate(QDate(2024, 2, 1));
        // The row count alone would not do here: the table had two rows before the range changed
        // and has two afterwards. The first row's text is what tells the new contents from the
        // old.
        QTRY_VERIFY(ledger->rowCount() == 2 && ledger->item(0, 2)
                    && ledger->item(0, 2)->text() == QLatin1String("Opening Balance"));
        QCOMPARE(ledger->item(0, 8)->text(), UiStyle::money(650) + QStringLiteral(" DR"));
        // The same 750 as over the longer range. Where the range starts must not change where the
        // account ends.
        QCOMPARE(ledger->item(1, 8)->text(), UiStyle::money(750) + QStringLiteral(" DR"));
    }

    // Two open sales, 500 and 300, are settled in one go from the page's main button. Of the 800
    // due, 50 is allowed as discount and 750 comes in as money, so both sales end up settled by a
    // single posting.
    void collectWholeDue()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-02-01 10:00:00"), 300.0}));
        const int account = DuesFixture::fundedAccount(QStringLiteral("Till"), 0);
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            // Only the discount and the account are filled in; amount and date stay as the dialog
            // offers them.
            d->findChild<QDoubleSpinBox*>(QStringLiteral("dueDiscount"))->setValue(50);
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            // The account is looked up by its id, so its place in the list does not matter.
            accounts->setCurrentIndex(accounts->findData(account));
            return int(QDialog::Accepted);
        });
        l.button(l.actionCaption())->click();
        QCOMPARE(dialogs.count(Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Kind::Exec).first().title, QStringLiteral("Collect Payment — Karim"));
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        QCOMPARE(dialogs.requests(Kind::Information).last().title, QStringLiteral("Collected"));
        // The oldest sale is closed completely, whatever part of the 50 it took.
        QCOMPARE(DuesFixture::salePaid(QStringLiteral("S-1")) + DuesFixture::saleDiscount(QStringLiteral("S-1")), 500.0);
        // The money on the two sales adds up to what was received. How the discount is spread
        // between them is left open.
        QCOMPARE(DuesFixture::salePaid(QStringLiteral("S-1")) + DuesFixture::salePaid(QStringLiteral("S-2")), 750.0);
        // One posting for both sales, not one for each.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'C-1-DUE%'")).toInt(), 1);
        const int tx = DuesFixture::postingByReference(QStringLiteral("C-1-DUE"));
        // The reference ends with the posting's own id, which is not known beforehand. It is
        // therefore looked up by its beginning and compared in full afterwards.
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE id=?"), {tx}).toString(),
                 QStringLiteral("C-1-DUE-%1").arg(tx));
        // Only the money reaches the account; the discount of 50 is not posted there.
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE id=?"), {tx}).toDouble(), 750.0);
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
    }

    // A refused posting takes the settlement back with it: no success, the due untouched.
    void failedPostingKeepsDue()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        const int account = DuesFixture::fundedAccount(QStringLiteral("Till"), 0);
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            accounts->setCurrentIndex(accounts->findData(account));
            // Closed only after it has been chosen, while the dialog is still open. The choice is
            // thus valid when it is made, and the refusal comes at the point of posting, after the
            // dialog was accepted.
            exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {account});
            return int(QDialog::Accepted);
        });
        l.button(l.actionCaption())->click();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Kind::Warning).first().title, QStringLiteral("Collection failed"));
        QCOMPARE(dialogs.count(Kind::Information), 0);
        QCOMPARE(DuesFixture::salePaid(QStringLiteral("S-1")), 0.0);
        // The record of the settlement has to be gone too, not only the amount on the sale.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")).toInt(), 0);
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
    }

    // One invoice's Collect from the sales tab, posted against the invoice on the chosen date;
    // an invoice settled by a discount counts as paid and offers nothing to collect.
    void collectOneInvoice()
    {
        // S-1 is settled by 60 and 40, which makes 100, and S-2 has 200 open. The two rows
        // therefore show a finished invoice next to one that can still be collected.
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 100.0, 60.0, 40.0}));
        QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-02-01 10:00:00"), 300.0, 100.0}));
        const int account = DuesFixture::fundedAccount(QStringLiteral("Till"), 0);
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        l.button(QStringLiteral("All Time"))->click();
        l.tabs()->setCurrentIndex(1);
        QTableWidget* sales = l.table(1);
        QCOMPARE(sales->rowCount(), 2);
        // Latest first.
        QCOMPARE(sales->item(0, 1)->text(), QStringLiteral("S-2"));
        QCOMPARE(sales->item(0, 5)->text(), QStringLiteral("Partial"));
        QCOMPARE(sales->item(1, 5)->text(), QStringLiteral("Paid"));
        // The one button left on a settled invoice; the Collect button is the second and exists
        // only while something is open.
        QCOMPARE(sales->cellWidget(1, 9)->findChildren<QPushButton*>().size(), 1);
        const auto buttons = sales->cellWidget(0, 9)->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("💰 Collect"));

        Dialogs::ScriptedHandler dialogs;
        double offered = 0;
        dialogs.answerDialog([&](QDialog* d) {
            // Kept in a variable and compared after the click. A check macro leaves the function
            // with a plain return when it fails, which does not compile in a lambda that returns
            // an int.
            offered = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueAmount"))->value();
            d->findChild<QDateEdit*>(QStringLiteral("dueDate"))->setDate(QDate(2024, 6, 1));
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            accounts->setCurrentIndex(accounts->findData(account));
            return int(QDialog::Accepted);
        });
        buttons.at(1)->click();
        // 300 less 100 paid: the dialog proposes the rest of this invoice, and the test accepts it
        // unchanged.
        QCOMPARE(offered, 200.0);
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        QCOMPARE(dialogs.requests(Kind::Information).last().title, QStringLiteral("Collected"));
        QCOMPARE(DuesFixture::salePaid(QStringLiteral("S-2")), 300.0);
        // Money taken on one invoice is posted under the invoice's id, while collectWholeDue()
        // finds its posting under the customer's id.
        const int tx = DuesFixture::postingByReference(QStringLiteral("S-2-DUE"));
        QVERIFY(tx > 0);
        // Only the day is compared, as the stored time of day is not fixed by the dialog's date
        // field.
        QVERIFY(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE id=?"), {tx})
                    .toString()
                    .startsWith(QStringLiteral("2024-06-01")));
        QCOMPARE(scalar(QStringLiteral("SELECT invoice_ref FROM payment_links WHERE pay_ref LIKE 'S-2-DUE%'")).toString(),
                 QStringLiteral("S-2"));
        // Read from the same table after the dialog closed, without opening the customer again.
        QCOMPARE(sales->item(0, 5)->text(), QStringLiteral("Paid"));
    }

    // Records made on two devices apart paid her invoice 600 beyond its total (her goods all
    // taken back on one, collections taken on the other): her account says she is owed it,
    // her balance below nothing by as much, and nothing to collect.
    void whatACustomerIsOwedShowsInHerAccount()
    {
        // A total of 0 with 600 paid puts the account at 600 below zero. S-2 is paid exactly and
        // changes nothing.
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 0.0, 600.0}));
        QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-01-02 10:00:00"), 500.0, 500.0}));
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        l.button(QStringLiteral("All Time"))->click();
        QVERIFY(l.hasLabel(QStringLiteral("Owed to the customer: ") + UiStyle::money(600)));
        QVERIFY(!l.hasLabel(QStringLiteral("No Due ✓")));
        QVERIFY(l.hasLabel(UiStyle::money(-600)));
        // Once she has a due again, the badge is her due.
        QVERIFY(addSale({QStringLiteral("S-3"), QStringLiteral("C-1"), QStringLiteral("2024-01-03 10:00:00"), 900.0, 0.0}));
        // The new 900 outweighs the 600 she was owed. Just the kind of badge is checked, not its
        // amount.
        l.open(QStringLiteral("C-1"));
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
        QVERIFY(!l.labelStartingWith(QStringLiteral("Owed to the customer: ")));
    }

    // An invoice returned whole keeps the discount its collection gave: it owes nothing, and
    // its row says so rather than a due below nothing.
    void anInvoiceReturnedWholeOwesNothing()
    {
        // A total of 0 with a discount of 10 would come to 10 below zero if it were simply
        // subtracted.
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 0.0, 0.0, 10.0}));
        LedgerUnderTest l = makeLedger(true);
        l.open(QStringLiteral("C-1"));
        l.button(QStringLiteral("All Time"))->click();
        l.tabs()->setCurrentIndex(1);
        QTableWidget* sales = l.table(1);
        QCOMPARE(sales->rowCount(), 1);
        // This column shows what was paid and what is due, separated by a slash. The due is held
        // at zero here.
        QCOMPARE(sales->item(0, 8)->text(), UiStyle::money(0) + QStringLiteral(" / ") + UiStyle::money(0));
        QCOMPARE(sales->cellWidget(0, 9)->findChildren<QPushButton*>().size(), 1);
    }

    // The supplier's purchase paid from its row, on the chosen date, with the money posted out.
    void payOnePurchase()
    {
        QVERIFY(addPurchase({QStringLiteral("PU-1"), QStringLiteral("P-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        // The account holds more than the 500 to be paid; payWithoutFunds() covers the case where
        // it does not.
        const int account = DuesFixture::fundedAccount(QStringLiteral("Till"), 1000);
        LedgerUnderTest l = makeLedger(false);
        l.open(QStringLiteral("P-1"));
        l.button(QStringLiteral("All Time"))->click();
        QTableWidget* ledger = l.table(0);
        // Nothing before all time: no opening row, the purchase first.
        QCOMPARE(ledger->rowCount(), 1);
        // For a supplier an unpaid purchase stands on the CR side, as it is money the business
        // owes.
        QCOMPARE(ledger->item(0, 8)->text(), UiStyle::money(500) + QStringLiteral(" CR"));
        l.tabs()->setCurrentIndex(1);
        QTableWidget* purchases = l.table(1);
        QCOMPARE(purchases->rowCount(), 1);
        QCOMPARE(purchases->item(0, 5)->text(), QStringLiteral("Due"));
        const auto buttons = purchases->cellWidget(0, 9)->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QDateEdit*>(QStringLiteral("dueDate"))->setDate(QDate(2024, 6, 1));
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            accounts->setCurrentIndex(accounts->findData(account));
            return int(QDialog::Accepted);
        });
        buttons.at(1)->click();
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        // The message is compared as a whole, with its currency sign and two decimals written out
        // instead of built by UiStyle::money().
        QCOMPARE(dialogs.requests(Kind::Information).last().text, QStringLiteral("৳ 500.00 paid on purchase PU-1."));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='PU-1'")).toDouble(), 500.0);
        const int tx = DuesFixture::postingByReference(QStringLiteral("PU-1-DUE"));
        // Money going out is a debit on the account here, where a collection from a customer is a
        // credit.
        QCOMPARE(scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE id=?"), {tx}).toDouble(), 500.0);
        QVERIFY(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE id=?"), {tx})
                    .toString()
                    .startsWith(QStringLiteral("2024-06-01")));
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
    }

    // The purchases tab's pages run on from the purchases, newest first, into the material
    // purchases, oldest first, each with what was returned against it.
    void purchasesPagesRunOnIntoMaterialPurchases()
    {
        // Cleared at the start and again at the end, so that rows from elsewhere do not change the
        // counts here and these rows do not reach later tests.
        QVERIFY(DuesFixture::clearMaterialRows());
        // 24 purchases leave exactly one place on the first page of 25, so the change to the
        // material purchases falls inside a page and the other two open the next one. They are
        // paid in full so that only the material rows vary in status.
        for (int i = 1; i <= 24; ++i)
            QVERIFY(addPurchase({QStringLiteral("D-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("P-1"),
                                 QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate), 10.0, 10.0}));
        // The rows are inserted out of order, so the order seen later comes from their dates. They
        // name the supplier by text and not by id; MP-1 has it in small letters with a trailing
        // space and must still be found for P-1.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "paid_amount, due_amount, status, branch_id) VALUES "
                                    "('MP-2','Rahman Traders','2024-03-02',100,0,100,'Posted',?), "
                                    "('MP-1','rahman traders ','2024-03-01',50,50,0,'Posted',?), "
                                    "('MP-3','Rahman Traders','2024-03-03',70,0,70,'Posted',?)"),
                     {branch(), branch(), branch()}));
        // Takes 40 off the 100 of MP-2, although that purchase's own due_amount still says 100.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, "
                                    "total_amount, refund_amount, adjusted, branch_id) "
                                    "VALUES ('MR-1','MP-2','Rahman Traders','2024-03-05',40,0,0,?)"),
                     {branch()}));
        LedgerUnderTest l = makeLedger(false);
        l.open(QStringLiteral("P-1"));
        l.button(QStringLiteral("All Time"))->click();
        l.tabs()->setCurrentIndex(1);
        QTableWidget* purchases = l.table(1);
        QTRY_COMPARE(purchases->rowCount(), 25);
        QCOMPARE(purchases->item(0, 1)->text(), QStringLiteral("D-24"));
        QCOMPARE(purchases->item(23, 1)->text(), QStringLiteral("D-01"));
        QCOMPARE(purchases->item(24, 1)->text(), QStringLiteral("MP-1"));
        QCOMPARE(purchases->item(24, 5)->text(), QStringLiteral("Paid"));
        auto* bar = l.page->findChild<QFrame*>(QStringLiteral("documentsPageBar"));
        bar->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(purchases->rowCount(), 2);
        QCOMPARE(purchases->item(0, 1)->text(), QStringLiteral("MP-2"));
        // Nothing was paid on MP-2, yet the return alone makes it partly settled. 100 less 40
        // leaves the 60 shown below.
        QCOMPARE(purchases->item(0, 5)->text(), QStringLiteral("Partial"));
        QCOMPARE(purchases->item(0, 8)->text(), UiStyle::money(0) + QStringLiteral(" / ") + UiStyle::money(60));
        QCOMPARE(purchases->item(1, 1)->text(), QStringLiteral("MP-3"));
        QCOMPARE(purchases->item(1, 5)->text(), QStringLiteral("Due"));

        // The activities list the same documents in the same order.
        l.tabs()->setCurrentIndex(3);
        QTableWidget* activities = l.table(3);
        QTRY_COMPARE(activities->rowCount(), 25);
        QCOMPARE(activities->item(24, 1)->text(), QStringLiteral("Purchase MP-1"));
        l.page->findChild<QFrame*>(QStringLiteral("activitiesPageBar"))->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(activities->rowCount(), 2);
        QCOMPARE(activities->item(1, 1)->text(), QStringLiteral("Purchase MP-3"));
        QVERIFY(DuesFixture::clearMaterialRows());
    }

    // A return against a purchase lowers its due on both tabs; a payment's discount settles
    // the rest of another purchase.
    void supplierReturnsAndDiscounts()
    {
        // PU-1 owes 1,000 less 200 paid and less 300 returned, so 500. PU-2 owes nothing, as 70
        // and 30 cover its 100.
        QVERIFY(addPurchase({QStringLiteral("PU-1"), QStringLiteral("P-1"), QStringLiteral("2024-01-01 10:00:00"), 1000.0, 200.0}));
        QVERIFY(addPurchase({QStringLiteral("PU-2"), QStringLiteral("P-1"), QStringLiteral("2024-01-02 10:00:00"), 100.0, 70.0, 30.0}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, return_date, "
                                    "total_amount, branch_id) VALUES ('PR-1', 'PU-1', 'P-1', '2024-01-03', 300, ?)"),
                     {branch()}));
        LedgerUnderTest l = makeLedger(false);
        l.open(QStringLiteral("P-1"));
        l.button(QStringLiteral("All Time"))->click();
        l.tabs()->setCurrentIndex(1);
        QTableWidget* purchases = l.table(1);
        QCOMPARE(purchases->rowCount(), 2);
        // Newest row first.
        QCOMPARE(purchases->item(0, 1)->text(), QStringLiteral("PU-2"));
        QCOMPARE(purchases->item(0, 5)->text(), QStringLiteral("Paid"));
        QCOMPARE(purchases->item(1, 5)->text(), QStringLiteral("Partial"));
        // The return lowers the due but is not counted as paid, so the two amounts do not add up
        // to the total of 1,000.
        QCOMPARE(purchases->item(1, 8)->text(), UiStyle::money(200) + QStringLiteral(" / ") + UiStyle::money(500));

        l.tabs()->setCurrentIndex(0);
        QTableWidget* ledger = l.table(0);
        // Looked up by reference, because the return may have a row of its own in the ledger.
        int row = -1;
        for (int r = 0; r < ledger->rowCount(); ++r) {
            if (ledger->item(r, 1)->text() == QStringLiteral("PU-1"))
                row = r;
        }
        QVERIFY(row >= 0);
        QCOMPARE(ledger->item(row, 4)->text(), QStringLiteral("Partial"));
        const auto buttons = ledger->cellWidget(row, 11)->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("💸 Pay"));
        // The supplier's whole aged amount is the rest of PU-1, so the return and the discount are
        // counted in the ageing as well.
        QCOMPARE(l.page->findChild<QLabel*>(QStringLiteral("lblAgeTotal"))->text(), UiStyle::money(500));
    }

    // Paying more than the account holds is refused before anything is written.
    void payWithoutFunds()
    {
        QVERIFY(addPurchase({QStringLiteral("PU-1"), QStringLiteral("P-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        // 100 in the account against a due of 500, which the dialog offers in full.
        const int account = DuesFixture::fundedAccount(QStringLiteral("Till"), 100);
        LedgerUnderTest l = makeLedger(false);
        l.open(QStringLiteral("P-1"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            accounts->setCurrentIndex(accounts->findData(account));
            return int(QDialog::Accepted);
        });
        l.button(l.actionCaption())->click();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Kind::Warning).first().title, QStringLiteral("Insufficient Balance"));
        // The purchase is still unpaid, so the accepted dialog has left no trace on it.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='PU-1'")).toDouble(), 0.0);
    }

    void statement_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    // Without a party the page says so; with one, the statement goes to the print dialog.
    void statement()
    {
        QFETCH(bool, customer);
        const QString id = customer ? QStringLiteral("C-1") : QStringLiteral("P-1");
        const QString name = customer ? QStringLiteral("Karim") : QStringLiteral("Rahman Traders");
        if (customer)
            QVERIFY(addSale({QStringLiteral("S-77"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        else
            QVERIFY(addPurchase({QStringLiteral("PU-77"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        QString html;
        QString title;
        // Receives the statement's HTML and title when one is produced, so the test can read them
        // without printing. It is set for the whole program and writes to the two strings above.
        LedgerPrint::setStatementObserver([&](const QString& h, const QString& t) {
            html = h;
            title = t;
        });
        LedgerUnderTest l = makeLedger(customer);
        l.refresh();
        Dialogs::ScriptedHandler dialogs;
        l.button(QStringLiteral("🖨  Print / PDF"))->click();
        QCOMPARE(dialogs.count(Kind::Information), 1);
        QCOMPARE(dialogs.requests(Kind::Information).first().title, QStringLiteral("Print"));
        // Without a party the click ends in the message; no statement is built that could reach
        // the observer.
        QVERIFY(html.isEmpty());

        l.open(id);
        // The document is from 2024 and the page starts with the current year, so the range is
        // widened before the statement is made.
        l.button(QStringLiteral("All Time"))->click();
        l.button(QStringLiteral("🖨  Print / PDF"))->click();
        // Taken off again before the test returns, since the observer refers to locals that end
        // with this function.
        LedgerPrint::setStatementObserver({});
        QCOMPARE(title, QStringLiteral("Print / Save PDF — ") + name);
        QVERIFY(html.contains(name));
        QVERIFY(html.contains(customer ? QStringLiteral("S-77") : QStringLiteral("PU-77")));
        // The print dialog itself was asked for, and cancelling it printed nothing.
        QCOMPARE(dialogs.count(Kind::Exec), 1);
    }
};

// The generated meta-object code is included after this line because the test class is declared in
// a .cpp file; it needs the full class above it.
ORVANE_TEST_MAIN(TstLedgerPages)
#include "tst_ledgerpages.moc"
