/*
 * Checks expense handling from the database calls up to the page the user works with: saving,
 * editing and deleting with their account postings and outbox entries, the catalogue and date
 * helpers, then ExpenseWidget's list, dialog, row menu and CSV export. The tests share one fixture
 * database, which init() empties of expenses and catalogue entries before each of them, so a test
 * creates its own account and rows. Database results are read back with plain SQL rather than
 * through the calls being tested. Where a dialog is expected, its answer is queued on a
 * ScriptedHandler before the call that opens it.
 */
#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/expenses/expensecatalog.h"
#include "pages/expenses/expensewidget.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"
#include "ui/paymentaccountmapping.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableWidget>

namespace {

using DuesFixture::branch;
using DuesFixture::fundedAccount;
using AccountsFixture::dm;
using AccountsFixture::outboxCount;
using SqlTest::exec;
using SqlTest::scalar;

// Only account, amount and title vary between tests. The default title is the same text that the
// tests hand to deleteExpense, so a test that passes another title here has to keep the two in
// step.
DatabaseManager::ExpenseInput expenseOf(int account, double amount, const QString& title = QStringLiteral("Shop Rent"))
{
    DatabaseManager::ExpenseInput in;
    in.title = title;
    in.category = QStringLiteral("Rent & Property");
    in.amount = amount;
    in.date = QStringLiteral("2024-05-02");
    in.paymentMethod = QStringLiteral("Cash");
    in.accountId = account;
    return in;
}

// "reference|type|debit|credit" of every posting of the expense, oldest first.
QStringList postingsOf(int expenseId)
{
    QStringList out;
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT reference, type, debit, credit FROM account_transactions "
                             "WHERE reference LIKE ? ORDER BY id"));
    // The trailing % brings in the suffixed references as well: for expense 4 the pattern takes
    // EXP-4, EXP-4-REV and EXP-4-DEL, so a posting and its reversals come back in one list.
    q.addBindValue(QStringLiteral("EXP-%1%").arg(expenseId));
    q.exec();
    // The two strings go in with a single arg() call, so a % sign inside a reference could not be
    // taken for a placeholder. Doubles use Qt's default format, which drops empty decimals: 300.0
    // becomes "300", the form the expected lists are written in.
    while (q.next())
        out.append(QStringLiteral("%1|%2|%3|%4")
                       .arg(q.value(0).toString(), q.value(1).toString())
                       .arg(q.value(2).toDouble())
                       .arg(q.value(3).toDouble()));
    return out;
}

// Counts over all branches, so a row that belongs to another branch is included in
// before-and-after comparisons.
int expenseCount()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM expenses")).toInt();
}

// Fills the open entry dialog and presses Save; the dialog's own check decides the result.
int fillAndSave(QDialog* d, const QString& category, const QString& title, double amount, int accountId)
{
    auto* categoryBox = d->findChild<QComboBox*>(QStringLiteral("expenseCategory"));
    categoryBox->setCurrentIndex(categoryBox->findText(category));
    d->findChild<QComboBox*>(QStringLiteral("expenseTitle"))->setEditText(title);
    d->findChild<QDoubleSpinBox*>(QStringLiteral("expenseAmount"))->setValue(amount);
    // The account is picked by the id stored as item data, not by its shown name. An id that no
    // entry carries gives index -1, which leaves the box with no selection.
    auto* account = d->findChild<QComboBox*>(QStringLiteral("expenseAccount"));
    account->setCurrentIndex(account->findData(accountId));
    // click() runs the connected slots before it returns, so the result read next already reflects
    // the dialog's check. It stays 0 (Rejected) while the dialog refuses to close, which lets a
    // handler call this function again on the same open dialog.
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    return d->result();
}

} // namespace

// Qt Test calls the private slots by itself: a slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row.
class TstExpenseWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // Runs before every test function and again before every data row. If a check fails here, the
    // test it prepares is not run, so no test works on leftovers of the one before.
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM expenses"), QStringLiteral("DELETE FROM expense_catalog")}));
    }

    void savingPostsOutOfTheAccountWithItsRecord()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString title, err;
        // Id 0 asks for a new expense; a positive id changes that one. The return value is the
        // expense's id, or 0 when the save is refused, with the reason in title and err.
        const int id = dm().saveExpense(0, branch(), expenseOf(cash, 300), &title, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QCOMPARE(postingsOf(id), QStringList{QStringLiteral("EXP-%1|Expense|300|0").arg(id)});
        QCOMPARE(dm().getAccountBalance(cash), 700.0);
        // Kept in a local because the row is gone by the time the delete entry in the outbox is
        // compared with it.
        const QString identity = scalar(QStringLiteral("SELECT firestore_id FROM expenses WHERE id=?"), {id}).toString();
        QVERIFY(identity.startsWith(QLatin1String("exp_")));
        QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='expenses' AND operation='upsert'"))
                     .toString(),
                 identity);
        // The paying account travels by its sync id, so the expense comes in whole elsewhere.
        const QJsonObject sent =
            QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='expenses' "
                                                          "AND operation='upsert'"))
                                        .toString()
                                        .toUtf8())
                .object();
        const QString cashSyncId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=?"), {cash}).toString();
        QVERIFY(!cashSyncId.isEmpty());
        QCOMPARE(sent.value(QStringLiteral("account_firestore_id")).toString(), cashSyncId);

        // A change gives the old posting back first, then posts the new amount; 1000 - 300
        // leaves 700, and with the 300 given back 950 is covered.
        QVERIFY(dm().saveExpense(id, branch(), expenseOf(cash, 950), &title, &err) == id);
        // Order matters in this list: the -REV line must stand before the second EXP line. With
        // only 700 in the account, posting 950 first would find too little money.
        QCOMPARE(postingsOf(id), (QStringList{QStringLiteral("EXP-%1|Expense|300|0").arg(id),
                                              QStringLiteral("EXP-%1-REV|Expense Reversal|0|300").arg(id),
                                              QStringLiteral("EXP-%1|Expense|950|0").arg(id)}));
        QCOMPARE(dm().getAccountBalance(cash), 50.0);
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM expenses WHERE id=?"), {id}).toString(), identity);
        // Two saves of the same expense leave one outbox entry, not one per save.
        QCOMPARE(outboxCount(QStringLiteral("expenses")), 1);

        // The delete gives the money back and names the expense by its stored identity.
        QVERIFY(dm().deleteExpense(id, branch(), QStringLiteral("Shop Rent"), &title, &err));
        // The delete adds a credit of the current amount, 950, and takes no earlier posting away:
        // 50 + 950 brings the account back to 1000.
        QCOMPARE(postingsOf(id).last(), QStringLiteral("EXP-%1-DEL|Expense Reversal|0|950").arg(id));
        QCOMPARE(dm().getAccountBalance(cash), 1000.0);
        QCOMPARE(expenseCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='expenses' AND operation='delete'"))
                     .toString(),
                 identity);
    }

    void refusedSavesWriteNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("errTitle");
        // The first column is a keyword that the test body branches on, and the second is the
        // exact error title, so a save refused for some other reason fails the row.
        QTest::newRow("balance too low") << "low" << "Insufficient Balance";
        QTest::newRow("closed account") << "closed" << "Account";
        QTest::newRow("other branch's expense") << "branch" << "Error";
        QTest::newRow("loan repayment") << "loan" << "Loan interest / fee";
    }

    void refusedSavesWriteNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, errTitle);
        // 400 covers the 100 that three of the rows ask for, so those can only be refused for
        // their own reason. The "low" row asks for 500.
        const int cash = fundedAccount(QStringLiteral("Cash"), 400);
        int editId = 0;
        if (situation == QLatin1String("closed"))
            QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cash}));
        if (situation == QLatin1String("branch") || situation == QLatin1String("loan")) {
            // Written by SQL so that the row exists without a posting. The two cases differ in one
            // thing each: the loan row is in the current branch but has a LOAN-PAY- note, while
            // the other has no note and sits in the other branch.
            QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, notes, branch_id) VALUES ('Interest', 50, ?, ?)"),
                         {situation == QLatin1String("loan") ? QStringLiteral("LOAN-PAY-7") : QString(),
                          situation == QLatin1String("loan") ? branch() : DuesFixture::world().otherBranch}));
            // init() emptied the table, so the highest id is the row just inserted.
            editId = scalar(QStringLiteral("SELECT MAX(id) FROM expenses")).toInt();
        }
        // Both counts are taken after the situation is set up; otherwise the inserted row would
        // look like something the refused save had written.
        const int before = expenseCount();
        const int postings = scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt();
        QString title, err;
        QCOMPARE(dm().saveExpense(editId, branch(), expenseOf(cash, situation == QLatin1String("low") ? 500 : 100),
                                  &title, &err),
                 0);
        QCOMPARE(title, errTitle);
        QCOMPARE(expenseCount(), before);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), postings);
        QCOMPARE(outboxCount(QStringLiteral("expenses")), 0);
        // Only the branch and loan rows have an existing expense. Deleting it must be refused
        // under the same title as changing it.
        if (editId > 0) {
            QVERIFY(!dm().deleteExpense(editId, branch(), QStringLiteral("Interest"), &title, &err));
            QCOMPARE(title, errTitle);
            QCOMPARE(expenseCount(), before);
        }
    }

    void aFailingPostingUndoesTheDelete()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 400);
        QString title, err;
        const int id = dm().saveExpense(0, branch(), expenseOf(cash, 100), &title, &err);
        QVERIFY(id > 0);
        // Clears the entry left by the save above, so that the zero at the end speaks for the
        // failed delete alone.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // The account is closed only after the expense was posted, so the save succeeds and it is
        // the reversal that cannot be written.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cash}));
        QVERIFY(!dm().deleteExpense(id, branch(), QStringLiteral("Shop Rent"), &title, &err));
        QCOMPARE(title, QStringLiteral("Account"));
        // Only the beginning is compared, because the reason for the failed reversal follows after
        // the line break.
        QVERIFY(err.startsWith(QLatin1String("Expense was not deleted because reversal failed:\n")));
        // The expense is still there although its delete had begun: removing the row, posting the
        // reversal and queueing the sync entry succeed or fail as one.
        QCOMPARE(expenseCount(), 1);
        QCOMPARE(outboxCount(), 0);
    }

    // The count and total without a search come from the kept per-branch figures; every
    // kind of write keeps them equal to the expenses themselves.
    void keptFiguresFollowEveryWrite()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        // An empty search text is what selects the kept figures. Two fixed decimals turn the sum
        // into text that compares exactly, without floating-point noise: 120.10 + 80.25 reads
        // "200.35".
        auto figures = [] {
            const auto page = dm().expenseListPage(QString(), QString(), 0, 0);
            return QStringLiteral("%1|%2").arg(page.total).arg(page.sum, 0, 'f', 2);
        };
        // The same text worked out afresh from the rows of the current branch, as the measure for
        // the kept figures.
        auto summed = [] {
            return QStringLiteral("%1|%2")
                .arg(scalar(QStringLiteral("SELECT COUNT(*) FROM expenses WHERE branch_id=?"), {branch()}).toInt())
                .arg(scalar(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM expenses WHERE branch_id=?"), {branch()})
                         .toDouble(),
                     0, 'f', 2);
        };
        QString title, err;
        const int a = dm().saveExpense(0, branch(), expenseOf(cash, 120.10), &title, &err);
        const int b = dm().saveExpense(0, branch(), expenseOf(cash, 80.25), &title, &err);
        QVERIFY(a > 0 && b > 0);
        QCOMPARE(figures(), QStringLiteral("2|200.35"));
        // The old amount has to leave the sum as the new one enters: 200.35 - 120.10 + 20 =
        // 100.25, with the count still 2.
        QVERIFY(dm().saveExpense(a, branch(), expenseOf(cash, 20), &title, &err) == a);
        QCOMPARE(figures(), QStringLiteral("2|100.25"));
        // Moves an expense with plain SQL, past saveExpense. The figures must still drop by one
        // row and 80.25, so keeping them up to date cannot be left to the save and delete calls
        // alone.
        QVERIFY(exec(QStringLiteral("UPDATE expenses SET branch_id=? WHERE id=?"), {DuesFixture::world().otherBranch, b}));
        QCOMPARE(figures(), QStringLiteral("1|20.00"));
        QVERIFY(dm().deleteExpense(a, branch(), QStringLiteral("Shop Rent"), &title, &err));
        QCOMPARE(figures(), QStringLiteral("0|0.00"));
        QCOMPARE(figures(), summed());
    }

    void catalogueMergesTheUsersEntries()
    {
        // Spaces around the name and its letter case are ignored, and the established spelling is
        // returned. The pair is already known to the catalogue, so no row is stored for it.
        QCOMPARE(saveExpenseCatalogEntry(QStringLiteral("  rent & property "), QStringLiteral("Shop Rent")),
                 QStringLiteral("Rent & Property"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM expense_catalog")).toInt(), 0);
        saveExpenseCatalogEntry(QStringLiteral("rent & property"), QStringLiteral("Gate Pass"));
        saveExpenseCatalogEntry(QStringLiteral("Rent & Property"), QStringLiteral("Gate Pass"));
        saveExpenseCatalogEntry(QStringLiteral("Donations"), QString());
        saveExpenseCatalogEntry(QStringLiteral("utilities"), QStringLiteral("Gas Bill"));
        // Four calls give three rows: the repeated Gate Pass is stored once, Donations is stored
        // as a category without a title, and Gas Bill is the third.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM expense_catalog")).toInt(), 3);

        const QStringList categories = expenseCategories();
        // The user's own category is placed at index 11 of 13, just before "Other Expenses", which
        // keeps the last place.
        QCOMPARE(categories.size(), 13);
        QCOMPARE(categories.at(11), QStringLiteral("Donations"));
        QCOMPARE(categories.last(), QStringLiteral("Other Expenses"));
        QCOMPARE(expenseTitlesForCategory(QStringLiteral("Rent & Property")).last(), QStringLiteral("Gate Pass"));
        QCOMPARE(expenseTitlesForCategory(QStringLiteral("Utilities")).last(), QStringLiteral("Gas Bill"));
        // The built-in lookup finds nothing under the lower-case name, so Gas Bill reaching
        // "Utilities" above is the work of the merging functions and not of this one.
        QVERIFY(builtinExpenseTitles(QStringLiteral("utilities")).isEmpty());
    }

    void dateSearchText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Day-first dates become the year-first form in which expense dates are stored, with day
        // and month padded to two digits: 5.1.2024 gives 2024-01-05. Whatever is not a complete,
        // real date comes back exactly as typed, so ordinary words and 31-02-2024 are still
        // searched as text.
        QTest::newRow("slashes") << "25/12/2024" << "2024-12-25";
        QTest::newRow("dashes") << "25-12-2024" << "2024-12-25";
        QTest::newRow("dots, short") << "5.1.2024" << "2024-01-05";
        QTest::newRow("no such day") << "31-02-2024" << "31-02-2024";
        QTest::newRow("already stored form") << "2024-12-25" << "2024-12-25";
        QTest::newRow("month only") << "12/2024" << "12/2024";
        QTest::newRow("a word") << "rent" << "rent";
    }

    void dateSearchText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(expenseDateSearchText(typed), expected);
    }

    void pagesCountAndTotalCoverEveryMatch()
    {
        // A zero balance is enough, since the rows are inserted directly and nothing is posted.
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        // One expense a day from 2024-12-01 to 2024-12-26, each of 10. The day is padded to two
        // digits so that dates kept as text sort in date order, and the last one alone is called
        // "Shop Rent" so it can be recognised as the newest.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method, "
                                        "account_id, branch_id) VALUES (?, 'Utilities', 10, ?, 'Cash', ?, ?)"),
                         {i == 26 ? QStringLiteral("Shop Rent") : QStringLiteral("Bill %1").arg(i),
                          QStringLiteral("2024-12-%1").arg(i, 2, 10, QLatin1Char('0')), cash, branch()}));
        // Another branch's expense is not this page's.
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, branch_id) VALUES ('Far', 99, "
                                    "'2024-12-31', ?)"),
                     {DuesFixture::world().otherBranch}));

        ExpenseWidget page;
        page.refresh();
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("expenseTable"));
        QPushButton* next = nullptr;
        const auto labels = page.findChildren<QLabel*>();
        // The label pointers are collected once but their text is read at each call, so the same
        // lambda also sees what the labels say after a page change or a search.
        auto labelText = [&](const QString& start) {
            for (QLabel* l : labels)
                if (l->text().startsWith(start))
                    return l->text();
            return QString();
        };
        QCOMPARE(table->rowCount(), 25);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Shop Rent")); // newest first
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("Cash"));
        QCOMPARE(labelText(QStringLiteral("1–")), QStringLiteral("1–25 of 26"));
        QCOMPARE(labelText(QStringLiteral("Page")), QStringLiteral("Page 1 of 2"));
        // 26 x 10 = 260: the total covers the row on the second page too, and leaves out the 99 of
        // the other branch.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("expenseTotal"))->text(), UiStyle::money(260));

        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Next ›"))
                next = b;
        QVERIFY(next);
        next->click();
        QCOMPARE(table->rowCount(), 1);
        // Row numbers run on across pages: the only row of page two is 26, not 1.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("26"));
        QCOMPARE(labelText(QStringLiteral("26")), QStringLiteral("26–26 of 26"));
        QVERIFY(!next->isEnabled());

        // Typing goes back to the first page; a day-month-year date finds the stored date.
        page.findChild<QLineEdit*>(QStringLiteral("expenseSearch"))->setText(QStringLiteral("26/12/2024"));
        // The page was on its second part when the text was typed. Had it stayed there, the single
        // match would lie before the rows shown and the table would miss it.
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Shop Rent"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("expenseTotal"))->text(), UiStyle::money(10));
        page.findChild<QLineEdit*>(QStringLiteral("expenseSearch"))->setText(QStringLiteral("nothing like it"));
        // An empty result is shown as a message in the first cell, so the table still has a row 0
        // to read.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No expenses found"));
        QCOMPARE(labelText(QStringLiteral("0 ")), QStringLiteral("0 expenses"));

        // Suggestions: each value once per kind.
        auto* model = qobject_cast<QStandardItemModel*>(page.findChild<QStandardItemModel*>());
        QVERIFY(model);
        // All 26 expenses share "Cash" and "Utilities", yet each must turn up once, with its kind
        // in the item's data and the category ahead of the payment method.
        QStringList kinds;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->text() == QLatin1String("Cash") || model->item(r)->text() == QLatin1String("Utilities"))
                kinds.append(model->item(r)->data(ExpenseWidget::kSuggestKindRole).toString());
        QCOMPARE(kinds, (QStringList{QStringLiteral("Category"), QStringLiteral("Payment")}));
    }

    void theDialogChecksThenSavesAndTheRowMenuDeletes()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        ExpenseWidget page;
        page.refresh();
        Dialogs::ScriptedHandler dialogs;
        // First Save without an account: the check keeps the dialog open; then with one.
        dialogs.answerDialog([&](QDialog* d) {
            fillAndSave(d, QStringLiteral("Utilities"), QStringLiteral("Electricity Bill"), 300, 0);
            return fillAndSave(d, QStringLiteral("Utilities"), QStringLiteral("Electricity Bill"), 300, cash);
        });
        // Blocks until the scripted handler has answered, which is why the answer is queued first.
        // Id 0 opens the dialog for a new expense.
        QVERIFY(page.showExpenseDialog(0));
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        // Exactly one warning for two presses of Save: the first was stopped for its missing
        // account, the second went through.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().text, missingPaymentAccountText());
        QCOMPARE(dialogs.last().text, QStringLiteral("Expense added. ৳ 300.00 has been deducted from the account."));
        QCOMPARE(dm().getAccountBalance(cash), 700.0);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("expenseTable"));
        // The test does not refresh the page here; a successful save has to reload the list by
        // itself.
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Electricity Bill"));

        // The row menu's Delete asks first; Yes gives the money back.
        auto* actions = qobject_cast<QPushButton*>(table->cellWidget(0, 7));
        QVERIFY(actions && actions->menu());
        // Must be queued before the trigger, because the confirmation is asked while trigger() is
        // still running.
        dialogs.answerButton(QMessageBox::Yes);
        for (QAction* a : actions->menu()->actions())
            if (a->text() == QLatin1String("Delete"))
                a->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Expense deleted. The account balance has been restored."));
        QCOMPARE(dm().getAccountBalance(cash), 1000.0);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No expenses found"));
    }

    // In Bangla the window's language pass rewrites every entry's shown text once the dialog
    // is on screen: an expense being edited keeps its title, and its category is stored by
    // its English name, not by the Bengali one shown.
    void editingInBanglaKeepsTheTitleAndTheStoredCategory()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString errTitle, err;
        DatabaseManager::ExpenseInput in = expenseOf(cash, 200, QStringLiteral("Electricity Bill"));
        in.category = QStringLiteral("Utilities");
        const int id = dm().saveExpense(0, branch(), in, &errTitle, &err);
        QVERIFY2(id > 0, qPrintable(err));
        ExpenseWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString shownCategory;
        dialogs.answerDialog([&](QDialog* d) {
            auto* category = d->findChild<QComboBox*>(QStringLiteral("expenseCategory"));
            const LanguageManager phrases;
            // Does by hand what the language pass does on screen. setItemText changes the shown
            // text only and leaves the item's data alone, so a save that read the category from
            // the visible text would store Bengali here.
            for (int i = 0; i < category->count(); ++i)
                category->setItemText(i, phrases.translate(QStringLiteral("bn"), category->itemText(i)));
            // Noted while the dialog is open; nothing is read from it after showExpenseDialog
            // returns.
            shownCategory = category->currentText();
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        QVERIFY(page.showExpenseDialog(id));
        QCOMPARE(shownCategory, LanguageManager().translate(QStringLiteral("bn"), QStringLiteral("Utilities")));
        // Makes sure there is a translation at all. If Bengali and English were the same text, the
        // checks on the stored values would prove nothing.
        QVERIFY(shownCategory != QLatin1String("Utilities"));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).size(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT title FROM expenses WHERE id=?"), {id}).toString(),
                 QStringLiteral("Electricity Bill"));
        QCOMPARE(scalar(QStringLiteral("SELECT category FROM expenses WHERE id=?"), {id}).toString(),
                 QStringLiteral("Utilities"));
    }

    // The list's count and its empty line are written after the window's language pass: in
    // Bangla they are Bengali, with the figures as they are.
    void listLinesFollowTheLanguage()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // A failing QCOMPARE returns from the function at once. The guard removes the setting on
        // that path as well, so the tests that follow are not run in Bangla.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        ExpenseWidget page;
        page.refresh();
        auto* count = page.findChild<QLabel*>(QStringLiteral("expenseCount"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("expenseTable"));
        QCOMPARE(count->text(), QStringLiteral("কোনো খরচ নেই"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("কোনো খরচ পাওয়া যায়নি"));
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString errTitle, err;
        QVERIFY2(dm().saveExpense(0, branch(), expenseOf(cash, 100), &errTitle, &err) > 0, qPrintable(err));
        // The expense was saved through the database and not through the page's dialog, so the
        // page is told to reload.
        page.refresh();
        QCOMPARE(count->text(), QStringLiteral("1–1, মোট 1"));
    }

    void allBranchesModeRefusesWrites()
    {
        BranchContext::instance().setAllBranchesMode(true);
        ExpenseWidget page;
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.showExpenseDialog(0));
        QCOMPARE(dialogs.last().title, QStringLiteral("Branch required"));
        // The refusal comes before the entry dialog is opened: the message is shown, but no dialog
        // is ever executed.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    void exportWritesEveryExpenseSafely()
    {
        // One row with several awkward values: a title that a spreadsheet would run as a formula,
        // an amount with three decimals, a note containing a comma, and no payment method.
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, notes, branch_id) "
                                    "VALUES ('=HYPERLINK(1)', 'Utilities', 12345.678, '2024-01-02', 'a, b', ?)"),
                     {branch()}));
        ExpenseWidget page;
        page.refresh();
        // The search leaves the visible list empty, yet the row must be in the file: the export
        // does not follow the filter.
        page.findChild<QLineEdit*>(QStringLiteral("expenseSearch"))->setText(QStringLiteral("no match"));
        Dialogs::ScriptedHandler dialogs;
        const QString path = DuesFixture::world().env->path(QStringLiteral("out.csv"));
        dialogs.answerText(path);
        // Called by name, so onExport must stay a slot or invokable method under that name; a
        // rename would compile and fail only here. The page lives in the calling thread, so the
        // export has finished when the call returns.
        QMetaObject::invokeMethod(&page, "onExport");
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("SL,Date,Title,Category,Amount,Payment,Notes")));
        // The title gets a leading apostrophe so that a spreadsheet reads it as text, 12345.678 is
        // rounded to 12345.68 without a thousands separator, the absent payment method leaves two
        // commas in a row, and the note is quoted because of its own comma.
        QVERIFY2(text.contains(QStringLiteral("1,2024-01-02,'=HYPERLINK(1),Utilities,12345.68,,\"a, b\"")), qPrintable(text));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would not be linked in.
ORVANE_TEST_MAIN(TstExpenseWidget)
#include "tst_expensewidget.moc"
