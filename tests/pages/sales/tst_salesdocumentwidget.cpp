// The quotation and sale order pages' list: the rows and their badges, the count beyond the
// 200 shown, the pause before a search reloads, the row menu with its permission gates,
// deleting, the conversion questions that hand a document to the receiving page, and
// opening and leaving the menuAction form.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/salefixture.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/shared/paintedcells.h"
#include "support/rolemanagertestaccess.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace SaleFixture;
using Dialogs::Kind;

namespace {

// The keys read from v are name, date, total, status and converted; a missing key takes its
// default here. QVariantMap::value falls back only when the key is absent, so a status passed as
// an empty string is stored empty and does not become Confirmed, which the list test relies on for
// Q-2.
bool addQuotation(const QString& id, const QVariantMap& v = {})
{
    // The values must stay in the order of the column list. The row gets the branch current at the
    // time of the call, so a test that switches branch or employee has to settle that before
    // adding documents.
    return exec(QStringLiteral("INSERT INTO quotations (quotation_id, branch_id, customer_name, customer_phone, "
                               "quotation_date, total, status, converted_to) VALUES (?,?,?,?,?,?,?,?)"),
                {id, dm().currentBranchId(), v.value(QStringLiteral("name"), QStringLiteral("Karim")),
                 QStringLiteral("01711000000"),
                 v.value(QStringLiteral("date"), QStringLiteral("2026-03-10 10:00:00")),
                 v.value(QStringLiteral("total"), 100), v.value(QStringLiteral("status"), QStringLiteral("Confirmed")),
                 v.value(QStringLiteral("converted"), QString())});
}

// Only status and converted are read from v; name, date and total are fixed, and any other key is
// ignored. The default status is Draft where a quotation's is Confirmed, and the conversion test
// compares against both defaults.
bool addSaleOrder(const QString& id, const QVariantMap& v = {})
{
    return exec(QStringLiteral("INSERT INTO sale_orders (order_id, branch_id, customer_name, customer_phone, "
                               "order_date, total, status, converted_sale) VALUES (?,?,?,?,?,?,?,?)"),
                {id, dm().currentBranchId(), QStringLiteral("Karim"), QStringLiteral("01711000000"),
                 QStringLiteral("2026-03-11 09:00:00"), 250, v.value(QStringLiteral("status"), QStringLiteral("Draft")),
                 v.value(QStringLiteral("converted"), QString())});
}

QTableWidget* table(SalesDocumentWidget& w)
{
    return w.findChild<QTableWidget*>(QStringLiteral("documentTable"));
}

QString countText(SalesDocumentWidget& w)
{
    return w.findChild<QLabel*>(QStringLiteral("documentCountLabel"))->text();
}

// Menus are asked for by row index, so a caller needs the row's position in the list as it stands
// now; the delete and conversion tests ask again before each trigger.
QMenu* rowMenu(SalesDocumentWidget& w, int row)
{
    return w.rowActionsMenu(row);
}

using WidgetProbe::menuAction;

// Flattens a menu into texts with "-" for each separator, so one comparison checks wording, order
// and grouping together. A draft sale order gives Edit / View, Print, Convert → Edit Sale Invoice,
// -, Delete.
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Matches on the start of the text, so "+ New" finds the button whatever follows it, on either
// page. The first match among all descendants wins, and nullptr means there is none.
QPushButton* buttonWithText(SalesDocumentWidget& w, const QString& prefix)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text().startsWith(prefix))
            return b;
    }
    return nullptr;
}

// The status cell, painted as a badge of its text on the colours it keeps.
QTableWidgetItem* badge(SalesDocumentWidget& w, int row)
{
    return table(w)->item(row, 6);
}

// The colour is read from the cell's data role and not from painted pixels, so it compares as a
// text such as #dbeafe.
QString badgeBackground(SalesDocumentWidget& w, int row)
{
    return badge(w, row)->data(PaintedCells::PillBackgroundRole).toString();
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, init before every test and every
// data row, cleanupTestCase last. The tests share one session, but each starts from a reset one
// and adds the documents it needs itself.
class TestSalesDocumentWidget : public QObject
{
    Q_OBJECT

private:
    SaleSession m_session;

private slots:
    // When this check fails Qt Test runs none of the test functions, so the tests may take an open
    // session for granted.
    void initTestCase() { QVERIFY(m_session.open()); }
    // The owner is set again here although tests that become a clerk switch back at their end: a
    // failed check returns from the test early and would skip that last line, leaving the next
    // test with a clerk's rights.
    void init()
    {
        m_session.reset();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // The three rows cover a status with its own colours, an empty one and an unknown one. Name
    // and status also carry markup, to show that the cells hold it as plain text.
    void listShowsRowsWithBadges()
    {
        QVERIFY(addQuotation(QStringLiteral("Q-1"), {{QStringLiteral("name"), QStringLiteral("<b>Mina</b>")},
                                                    {QStringLiteral("date"), QStringLiteral("2026-03-01 08:30:00")}}));
        // Both values are deliberately blank: the total of 0 is to show as a dash in column 5, and
        // the empty status is to read Draft in the badge.
        QVERIFY(addQuotation(QStringLiteral("Q-2"), {{QStringLiteral("status"), QString()},
                                                    {QStringLiteral("total"), 0},
                                                    {QStringLiteral("date"), QStringLiteral("2026-03-02 08:30:00")}}));
        QVERIFY(addQuotation(QStringLiteral("Q-3"), {{QStringLiteral("status"), QStringLiteral("<i>cancelled</i>")},
                                                    {QStringLiteral("date"), QStringLiteral("2026-03-03 08:30:00")}}));
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        w.refreshData();
        QCOMPARE(table(w)->rowCount(), 3);
        QCOMPARE(countText(w), QStringLiteral("3 document(s)"));
        // Rows are found by the document number in column 1, so the test does not depend on how
        // the list is sorted.
        QHash<QString, int> rowOf;
        for (int r = 0; r < 3; ++r)
            rowOf.insert(table(w)->item(r, 1)->text(), r);
        const int q1 = rowOf.value(QStringLiteral("Q-1"));
        // The stored 2026-03-01 08:30:00 is cut to its day in the list.
        QCOMPARE(table(w)->item(q1, 2)->text(), QStringLiteral("2026-03-01"));
        QCOMPARE(table(w)->item(q1, 3)->text(), QStringLiteral("<b>Mina</b>"));
        QCOMPARE(badge(w, q1)->text(), QStringLiteral("Confirmed"));
        QCOMPARE(badgeBackground(w, q1), QStringLiteral("#dbeafe"));
        QCOMPARE(table(w)->item(rowOf.value(QStringLiteral("Q-2")), 5)->text(), QStringLiteral("–"));
        QCOMPARE(badge(w, rowOf.value(QStringLiteral("Q-2")))->text(), QStringLiteral("Draft"));
        // Stored status text is shown as it is (painted as text, never markup), on the grey
        // default colours.
        QCOMPARE(badge(w, rowOf.value(QStringLiteral("Q-3")))->text(), QStringLiteral("<i>cancelled</i>"));
        QCOMPARE(badgeBackground(w, rowOf.value(QStringLiteral("Q-3"))), QStringLiteral("#e2e8f0"));
    }

    // In Bangla a quotation's and an order's state pill is drawn in Bengali, whatever state it
    // is in; the cell keeps the stored word the row's actions read.
    void statePillsDrawnInBangla()
    {
        const QStringList states{QStringLiteral("Draft"), QStringLiteral("Confirmed"), QStringLiteral("Converted"),
                                 QStringLiteral("Cancelled")};
        // One quotation and one order are added for each state, Q-0 to Q-3 and SO-0 to SO-3, so
        // both pages show four rows and every state is met in both modes.
        for (int i = 0; i < states.size(); ++i) {
            QVERIFY(addQuotation(QStringLiteral("Q-%1").arg(i), {{QStringLiteral("status"), states.at(i)}}));
            QVERIFY(addSaleOrder(QStringLiteral("SO-%1").arg(i), {{QStringLiteral("status"), states.at(i)}}));
        }
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // The guard puts English back even when a check below returns early. It is declared after
        // the language manager, so it runs before that object is destroyed.
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        for (const SalesDocumentWidget::Mode mode : {SalesDocumentWidget::Quotation, SalesDocumentWidget::SaleOrder}) {
            // Each page is built after the switch to Bangla, so this covers a page opened in that
            // language and not one already open when the language changes.
            SalesDocumentWidget w(mode);
            w.refreshData();
            QCOMPARE(table(w)->rowCount(), states.size());
            QStringList stored;
            for (int r = 0; r < table(w)->rowCount(); ++r) {
                // The stored word and the drawn word are taken from the same model index:
                // cell.data() gives what the row holds, shownWord what the delegate draws for it.
                const QModelIndex cell = table(w)->model()->index(r, 6);
                stored << cell.data().toString();
                const QString shown = PaintedCells::PillDelegate::shownWord(cell);
                QVERIFY2(WidgetProbe::readsInBengaliOnly(shown),
                         qPrintable(cell.data().toString() + QStringLiteral(" drawn as ") + shown));
            }
            // The documents of one page share the same default date, so their order in the list is
            // not relied on; both sides are sorted before comparing.
            stored.sort();
            QStringList expected = states;
            expected.sort();
            QCOMPARE(stored, expected);
        }
    }

    void countCoversMatchesBeyondTheShownRows()
    {
        // The numbers are padded to three digits, SO-001 to SO-205, five more than the list shows.
        // The table must then stop at 200 while the label still counts 205.
        for (int i = 1; i <= 205; ++i)
            QVERIFY(addSaleOrder(QStringLiteral("SO-%1").arg(i, 3, 10, QLatin1Char('0'))));
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        w.refreshData();
        QCOMPARE(table(w)->rowCount(), 200);
        QCOMPARE(countText(w), QStringLiteral("205 document(s)"));
        // The rows are painted: no status label, button or menu is made for each of them.
        QVERIFY(table(w)->viewport()->findChildren<QWidget*>().isEmpty());
        // Columns 6 and 7 are the badge and the row's actions; a null cellWidget means that
        // nothing was placed in the cell.
        QVERIFY(!table(w)->cellWidget(0, 6) && !table(w)->cellWidget(0, 7));
        QVERIFY(table(w)->findChildren<QMenu*>().isEmpty());
    }

    void searchWaitsForAPause()
    {
        QVERIFY(addQuotation(QStringLiteral("Q-1")));
        QVERIFY(addQuotation(QStringLiteral("Q-2"), {{QStringLiteral("name"), QStringLiteral("Rahim")}}));
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        w.refreshData();
        auto* timer = w.findChild<QTimer*>(QStringLiteral("documentSearchTimer"));
        QCOMPARE(timer->interval(), 250);
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("documentSearch"));
        // Two texts follow each other without a return to the event loop, so the timer cannot fire
        // between them and the table must still hold both rows afterwards.
        search->setText(QStringLiteral("Rah"));
        search->setText(QStringLiteral("Rahim"));
        QCOMPARE(table(w)->rowCount(), 2); // nothing reloaded while typing
        QVERIFY(timer->isActive());
        // QTRY_COMPARE runs the event loop until the value fits or its own time limit passes,
        // which lets the 250 ms timer fire and the list reload.
        QTRY_COMPARE(table(w)->rowCount(), 1);
        QCOMPARE(table(w)->item(0, 1)->text(), QStringLiteral("Q-2"));
        // Blanks alone search for everything.
        search->setText(QStringLiteral("   "));
        QTRY_COMPARE(table(w)->rowCount(), 2);
    }

    // The mode column is an int cast to SalesDocumentWidget::Mode in the test, 0 for the quotation
    // page and 1 for the sale order page; changing the enum's values would break these rows.
    void rowMenusFollowModeAndStatus_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("expected");
        const QStringList common{"Edit / View", "Print"};
        QTest::newRow("open quotation") << 0 << "Confirmed"
                                        << common + QStringList{"Convert → Edit Sale Invoice",
                                                                "Convert → Edit Sale Order", "-", "Delete"};
        QTest::newRow("open sale order")
            << 1 << "Draft" << common + QStringList{"Convert → Edit Sale Invoice", "-", "Delete"};
        // A converted document keeps the two common entries but loses the conversions, the
        // separator and Delete; in their place comes one entry naming what it became.
        QTest::newRow("converted quotation") << 0 << "Converted" << common + QStringList{"Converted: INV-9"};
        QTest::newRow("converted sale order") << 1 << "Converted" << common + QStringList{"Converted: INV-9"};
    }

    void rowMenusFollowModeAndStatus()
    {
        QFETCH(int, mode);
        QFETCH(QString, status);
        QFETCH(QStringList, expected);
        // INV-9 is stored on the open documents too. They must still offer conversion and Delete,
        // so the test shows that the status decides the menu and not the presence of a converted
        // number.
        const QVariantMap v{{QStringLiteral("status"), status}, {QStringLiteral("converted"), QStringLiteral("INV-9")}};
        QVERIFY(mode == 0 ? addQuotation(QStringLiteral("D-1"), v) : addSaleOrder(QStringLiteral("D-1"), v));
        SalesDocumentWidget w{SalesDocumentWidget::Mode(mode)};
        w.refreshData();
        QMenu* menu = rowMenu(w, 0);
        QVERIFY(menu);
        QCOMPARE(entries(menu), expected);
        // The Converted entry only informs, so it has to be disabled.
        if (status == QLatin1String("Converted"))
            QVERIFY(!menu->actions().last()->isEnabled());
    }

    void deniedEntriesAreGreyedOut()
    {
        // The branch is kept before the session changes hands and set again after the clerk is
        // loaded, so that the quotation is added and listed in the same branch.
        const int branch = dm().currentBranchId();
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("clerk-1")}},
                                           QStringLiteral("clerk-1"), QStringLiteral("biz1"),
                                           QStringLiteral("php_api"), true);
        // The records have to agree with each other: uid and business_id repeat those of the
        // session, and role_id names the id of the role below.
        const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("clerk-1")},
                                   {QStringLiteral("business_id"), QStringLiteral("biz1")},
                                   {QStringLiteral("name"), QStringLiteral("Rahim")},
                                   {QStringLiteral("status"), QStringLiteral("active")},
                                   {QStringLiteral("role_id"), QStringLiteral("clerk")},
                                   {QStringLiteral("branch_id"), branch}};
        // sales.view is the only right given, so Edit / View stays enabled while printing,
        // creating and deleting are refused.
        const QVariantMap role{{QStringLiteral("id"), QStringLiteral("clerk")},
                               {QStringLiteral("name"), QStringLiteral("Clerk")},
                               {QStringLiteral("permissions"), QVariantMap{{QStringLiteral("sales.view"), true}}}};
        RoleManager::instance().loadCurrentEmployee(false);
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee, role));
        RoleManager::instance().loadCurrentEmployee(false);
        // Confirms that the clerk's rights are in force before any menu is built; under the owner
        // the greyed entries could not be tested.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("sales.delete")));
        BranchContext::instance().setCurrentBranch(branch);
        QCOMPARE(dm().currentBranchId(), branch);
        QVERIFY(addQuotation(QStringLiteral("Q-1")));
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("btnReviewLegacy"))); // not for a clerk
        SalesDocumentWidget q(SalesDocumentWidget::Quotation);
        q.refreshData();
        QCOMPARE(table(q)->rowCount(), 1);
        QMenu* menu = rowMenu(q, 0);
        QVERIFY(menu);
        QVERIFY(menuAction(menu, QStringLiteral("Edit / View"))->isEnabled());
        // Each entry is paired with the right it needs, and the tooltip must name that right:
        // Print gives sales.print, while both conversions give sales.create.
        const QList<QPair<QString, QString>> gated{{"Print", "print"},
                                                   {"Convert → Edit Sale Invoice", "create"},
                                                   {"Convert → Edit Sale Order", "create"},
                                                   {"Delete", "delete"}};
        for (const auto& [text, action] : gated) {
            QAction* a = menuAction(menu, text);
            QVERIFY2(a, qPrintable(text));
            QVERIFY2(!a->isEnabled(), qPrintable(text));
            QCOMPARE(a->toolTip(), QStringLiteral("You do not have permission (sales.%1)").arg(action));
        }
        QVERIFY(!buttonWithText(q, QStringLiteral("+ New"))->isEnabled());
        // The delete checks again at its menuAction (as from a menu built before the rights changed).
        Dialogs::ScriptedHandler dialogs;
        QAction* del = menuAction(menu, QStringLiteral("Delete"));
        // A disabled QAction ignores trigger(), so the entry is enabled by hand to reach the check
        // behind it.
        del->setEnabled(true);
        del->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        // No question may have been asked: the refusal comes before the confirmation, and the
        // quotation is still in the table.
        QCOMPARE(dialogs.count(Kind::Question), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM quotations")).toInt(), 1);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
    }

    // Run as the owner, this is the counterpart of the clerk's test, where even the sale order
    // page has no such button.
    void reviewButtonOnlyOnTheSaleOrderPage()
    {
        SalesDocumentWidget orders(SalesDocumentWidget::SaleOrder);
        SalesDocumentWidget quotes(SalesDocumentWidget::Quotation);
        QVERIFY(orders.findChild<QPushButton*>(QStringLiteral("btnReviewLegacy")));
        QVERIFY(!quotes.findChild<QPushButton*>(QStringLiteral("btnReviewLegacy")));
    }

    void deleteAsksThenDeletes()
    {
        QVERIFY(addSaleOrder(QStringLiteral("SO-1")));
        SalesDocumentWidget w(SalesDocumentWidget::SaleOrder);
        w.refreshData();
        // The handler answers the page's dialogs in place of a user, so it must exist, with its
        // answer set, before an entry is triggered.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        menuAction(rowMenu(w, 0), QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete this document?"));
        QCOMPARE(table(w)->rowCount(), 1);
        dialogs.answerButton(QMessageBox::Yes);
        menuAction(rowMenu(w, 0), QStringLiteral("Delete"))->trigger();
        // The test does not call refreshData after Yes, so the page has to reload its own list
        // once the document is gone.
        QCOMPARE(table(w)->rowCount(), 0);
        QCOMPARE(countText(w), QStringLiteral("0 document(s)"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_orders")).toInt(), 0);
    }

    void deleteRefusedByTheDataLayerWarns()
    {
        QVERIFY(addQuotation(QStringLiteral("Q-1")));
        // The quotation is given an advance of 50 and a customer, the state in which its deletion
        // is expected to be refused. The update needs no WHERE because this is the only quotation.
        QVERIFY(exec(QStringLiteral("UPDATE quotations SET advance_amount=50, customer_id='C-1'")));
        SalesDocumentWidget w(SalesDocumentWidget::Quotation);
        w.refreshData();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        menuAction(rowMenu(w, 0), QStringLiteral("Delete"))->trigger();
        // The last dialog is the warning that follows the answered question. Its wording belongs
        // to the data layer, so the test only asks that it is not empty.
        QCOMPARE(dialogs.last().kind, Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY(!dialogs.last().text.isEmpty());
        QCOMPARE(table(w)->rowCount(), 1);
    }

    // There is no row for a sale order turned into a sale order, as its menu has no such entry.
    void conversionsAskThenHandOver_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<QString>("title");
        QTest::newRow("quotation to invoice") << 0 << "Convert → Edit Sale Invoice" << "Convert to Sale Invoice";
        QTest::newRow("sale order to invoice") << 1 << "Convert → Edit Sale Invoice" << "Convert to Sale Invoice";
        QTest::newRow("quotation to sale order") << 0 << "Convert → Edit Sale Order" << "Convert to Sale Order";
    }

    void conversionsAskThenHandOver()
    {
        QFETCH(int, mode);
        QFETCH(QString, entryText);
        QFETCH(QString, title);
        QVERIFY(mode == 0 ? addQuotation(QStringLiteral("D-1")) : addSaleOrder(QStringLiteral("D-1")));
        SalesDocumentWidget w{SalesDocumentWidget::Mode(mode)};
        w.refreshData();
        // Both signals are watched in every case, so a sum of 0 after No proves that neither was
        // sent.
        QSignalSpy toSale(&w, &SalesDocumentWidget::requestSaleInvoiceConversion);
        QSignalSpy toOrder(&w, &SalesDocumentWidget::requestSaleOrderConversion);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        menuAction(rowMenu(w, 0), entryText)->trigger();
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(toSale.count() + toOrder.count(), 0);
        dialogs.answerButton(QMessageBox::Yes);
        menuAction(rowMenu(w, 0), entryText)->trigger();
        // The order signal carries the document number alone, while the invoice signal puts the
        // kind of source first, Quotation or SaleOrder, and the number second.
        if (title == QLatin1String("Convert to Sale Order")) {
            QCOMPARE(toOrder.count(), 1);
            QCOMPARE(toOrder.first().first().toString(), QStringLiteral("D-1"));
        } else {
            QCOMPARE(toSale.count(), 1);
            QCOMPARE(toSale.first().at(0).toString(), mode == 0 ? QStringLiteral("Quotation") : QStringLiteral("SaleOrder"));
            QCOMPARE(toSale.first().at(1).toString(), QStringLiteral("D-1"));
        }
        // Nothing is written when a conversion starts.
        const QString table = mode == 0 ? QStringLiteral("quotations") : QStringLiteral("sale_orders");
        // The status must still be the one the add helpers stored, even though Yes was answered
        // and the signal sent.
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM %1").arg(table)).toString(),
                 mode == 0 ? QStringLiteral("Confirmed") : QStringLiteral("Draft"));
    }
    void newDocumentOpensAnEmptyForm_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("save");
        QTest::newRow("quotation") << 0 << "New Quotation" << "💾  Save Quotation";
        QTest::newRow("sale order") << 1 << "New Sale Order" << "💾  Save Sale Order";
    }

    void newDocumentOpensAnEmptyForm()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, save);
        // The account is made before the page so that the form can list it; it is expected at
        // index 1, right after the placeholder at 0.
        const int cash = account(QStringLiteral("Cash box"), dm().currentBranchId());
        Dialogs::ScriptedHandler dialogs;
        SalesDocumentWidget w{SalesDocumentWidget::Mode(mode)};
        w.refreshData();
        QSignalSpy form(&w, &SalesDocumentWidget::formModeChanged);
        buttonWithText(w, QStringLiteral("+ New"))->click();
        QVERIFY(w.isFormVisible());
        QCOMPARE(form.count(), 1);
        QCOMPARE(form.first().first().toBool(), true);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("formTitle"))->text(), title);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblDocNo"))->text(), QStringLiteral("(Auto generated on save)"));
        // The second date starts a week ahead: a form opened on 10 March proposes 17 March.
        QCOMPARE(w.findChild<QDateEdit*>(QStringLiteral("dateExtra"))->date(), QDate::currentDate().addDays(7));
        auto* accounts = w.findChild<QComboBox*>(QStringLiteral("comboAdvanceAccount"));
        QCOMPARE(accounts->itemText(0), QStringLiteral("— Select Account —"));
        QCOMPARE(accounts->findData(cash), 1);
        // The placeholder stays selected even when there is just one account, so the user has to
        // choose where an advance goes.
        QCOMPARE(accounts->currentIndex(), 0);
        QPushButton* saveButton = buttonWithText(w, save);
        QVERIFY(saveButton);
        QCOMPARE(saveButton->objectName(), QStringLiteral("btnPrimary"));
        // An empty form is not saved.
        saveButton->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Add at least one product."));
        // The counts of both tables are added, so the same check serves either mode and would also
        // notice a document saved in the wrong table.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM quotations")).toInt()
                     + scalar(QStringLiteral("SELECT COUNT(*) FROM sale_orders")).toInt(),
                 0);
        // Leaving the form drops what was entered and returns to the list.
        w.findChild<QLineEdit*>(QStringLiteral("editCustName"))->setText(QStringLiteral("Mina"));
        w.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        QVERIFY(!w.isFormVisible());
        // The spy has seen two signals in all: true when the form opened and false when it closed.
        QCOMPARE(form.count(), 2);
        QCOMPARE(form.last().first().toBool(), false);
        QVERIFY(w.findChild<QLineEdit*>(QStringLiteral("editCustName"))->text().isEmpty());
    }

    void customerBoxListsOnePageAndShowsTheNameInTheChip()
    {
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,?,?)"),
                     {QStringLiteral("C-1"), QStringLiteral("Mina"), QStringLiteral("01700000001")}));
        SalesDocumentWidget w{SalesDocumentWidget::Quotation};
        w.refreshData();
        // The form, and its customer box, are made when a document is first opened.
        QVERIFY(!w.findChild<QComboBox*>(QStringLiteral("comboCustomer")));
        // The slot is called by name through the meta-object; invokeMethod returns false if no
        // such slot is found, so renaming onNew fails here at run time and not when compiling.
        QVERIFY(QMetaObject::invokeMethod(&w, "onNew"));
        auto* combo = w.findChild<QComboBox*>(QStringLiteral("comboCustomer"));
        QVERIFY(combo);
        QCOMPARE(combo->itemText(0), QStringLiteral("— Walk-in / New —"));
        const int mina = combo->findData(QStringLiteral("C-1"));
        // findData gives -1 for a missing customer and 0 is the walk-in entry, so only an index
        // above 0 means that Mina is listed.
        QVERIFY(mina > 0);
        QCOMPARE(combo->itemText(mina), QStringLiteral("Mina — 01700000001"));
        combo->setCurrentIndex(mina);
        // The box shows name and phone together, but the chip takes the name alone.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("customerChip"))->text(), QStringLiteral("Mina"));
        // A reload keeps the chosen customer chosen.
        w.refreshData();
        // The combo pointer taken before the reload is used again here, so refreshData has to
        // refill the same box and not replace it.
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-1"));
        combo->setCurrentIndex(0);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("customerChip"))->text(), QStringLiteral("Walk-in"));
    }

    void newDocumentNeedsTheCreateRight()
    {
        // The page is built while the owner is signed in and the rights change afterwards, so
        // onNew has to check at the moment it is called.
        SalesDocumentWidget w{SalesDocumentWidget::SaleOrder};
        RoleManager::instance().setCurrentEmployee(QStringLiteral("clerk-9"), QStringLiteral("nobody"),
                                                   dm().currentBranchId());
        QVERIFY(!canDo(QStringLiteral("sales"), QStringLiteral("create")));
        Dialogs::ScriptedHandler dialogs;
        // The result is true although the form is refused: it tells only that the slot was found
        // and called. The refusal shows in the dialog and in the form staying hidden.
        QVERIFY(QMetaObject::invokeMethod(&w, "onNew"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QVERIFY(!w.isFormVisible());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
    }
};

ORVANE_TEST_MAIN(TestSalesDocumentWidget)
#include "tst_salesdocumentwidget.moc"
