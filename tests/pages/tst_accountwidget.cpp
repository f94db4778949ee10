/*
 * Drives the Accounts page and its table helpers against a database that is reset before each
 * test, and checks both what the user reads and what is stored afterwards. Accounts and postings
 * are seeded first; the page is then built, a tab is opened by its index in "accountTabs" (chart
 * 0, types 1, balance sheet 2, trial balance 3, ledger 4, payment report 5) and widgets are found
 * by object name. Dialogs are answered by a ScriptedHandler, whose answer must be queued before
 * the click that asks for it. The ledger is read in the background, so its checks wait with QTRY
 * macros, or hold the reads back where the moment of arrival matters.
 */
#include "data/accountsfixture.h"
#include "data/branches/branchcontext.h"
#include "data/reports/reportjob.h"
#include "support/heldbackgroundreads.h"
#include "support/widgetprobe.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/accounts/accountwidget.h"
#include "support/testmain.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTextEdit>

#include <algorithm>

using Dialogs::Kind;

namespace {

// The chart is the tab a visit opens on, so its table exists as soon as the page is built. The
// other tabs' tables can be found only after their tab was opened.
QTableWidget* chartTable(AccountWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("accountsTable"));
}

// Finds an entry in the menu of a row's action button, which sits inside a cell widget in the last
// column. Null when the row has no button, no menu or no entry with exactly this text; an empty
// chart's message row is such a case.
QAction* chartRowAction(QTableWidget* table, int row, const QString& text)
{
    QWidget* cell = table->cellWidget(row, table->columnCount() - 1);
    auto* button = cell ? cell->findChild<QPushButton*>() : nullptr;
    if (!button || !button->menu())
        return nullptr;
    for (QAction* a : button->menu()->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// The chart's and the types tab's add buttons share both object name and caption. The "typesAdd"
// property is what tells them apart, so it has to stay set on the types tab's button.
QPushButton* chartAddButton(AccountWidget& page)
{
    const auto buttons = page.findChildren<QPushButton*>(QStringLiteral("btnPrimary"));
    for (QPushButton* b : buttons) {
        if (!b->property("typesAdd").toBool() && b->text() == QLatin1String("+ Add"))
            return b;
    }
    return nullptr;
}

// Fills the account form and presses Save; the dialog's own result is returned.
std::function<int(QDialog*)> fillAccountForm(const QString& name, double opening)
{
    // Captured by value because the handler calls the function later, when the arguments of
    // fillAccountForm are gone.
    return [name, opening](QDialog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("accountName"))->setText(name);
        dlg->findChild<QDoubleSpinBox*>(QStringLiteral("accountOpening"))->setValue(opening);
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            // If the form refuses the input, Save leaves it open and the result returned below is
            // not Accepted.
            if (b->text().contains(QStringLiteral("Save")))
                b->click();
        }
        return dlg->result();
    };
}

} // namespace

// A slot ending in _data supplies the rows for the test of the same name, which then runs once per
// row.
class TstAccountWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before each test and also before each data row, so the 205 postings of one ledger row
    // are not still there for the next. If the reset fails, Qt Test does not run the test body.
    void init() { QVERIFY(AccountsFixture::reset()); }

    // Pins the export's exact bytes: a UTF-8 byte order mark, CRLF line ends, quoted text with
    // inner quotes doubled, and plain amounts with two decimals and no quotes.
    void csvBytes()
    {
        using namespace AccountTableKit;
        // The table is made without a parent, so the test owns it and frees it through the
        // unique_ptr.
        std::unique_ptr<QTableWidget> t(
            makeTable({QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Blank"),
                       QStringLiteral("Hidden"), QStringLiteral("Action")}));
        // A hidden column is left out of the file altogether, caption included; the word "secret"
        // in its cell must not appear.
        t->setColumnHidden(3, true);
        t->setRowCount(2);
        t->setItem(0, 0, textItem(QStringLiteral("Say \"hi\", now")));
        t->setItem(0, 1, moneyItem(-12.5));
        // With the second argument true, a zero amount is written as a blank, which the file shows
        // as "". The plain zero in the next row's Amount column is written as 0.00.
        t->setItem(0, 2, moneyItem(0.0, true));
        t->setItem(0, 3, textItem(QStringLiteral("secret")));
        // The action column holds widgets instead of items. It has a caption but must not become a
        // column of the file.
        t->setCellWidget(0, 4, wrapCentered(actionsButton(nullptr)));
        t->setItem(1, 0, textItem(QStringLiteral("Zero")));
        t->setItem(1, 1, moneyItem(0.0));
        t->setItem(1, 2, moneyItem(0.0, true));
        t->setCellWidget(1, 4, wrapCentered(actionsButton(nullptr)));
        // On screen the zero carries the app's money format; the file has the bare number. The
        // export therefore cannot simply copy the cells' texts.
        QCOMPARE(t->item(1, 1)->text(), UiStyle::money(0.0));
        const QByteArray expected = QByteArray("\xEF\xBB\xBF")
            + "\"Name\",\"Amount\",\"Blank\"\r\n"
              "\"Say \"\"hi\"\", now\",-12.50,\"\"\r\n"
              "\"Zero\",0.00,\"\"\r\n";
        QCOMPARE(tableCsv(t.get()), expected);
    }

    void exportWritesTheFileOrSaysWhy()
    {
        using namespace AccountTableKit;
        QTemporaryDir dir;
        std::unique_ptr<QTableWidget> t(makeTable({QStringLiteral("Name")}));
        Dialogs::ScriptedHandler dialogs;
        // The message fills a row of its own, so rowCount() is not 0 here. Export and print must
        // recognise the table as empty all the same, instead of writing the message out as data.
        showEmpty(t.get(), QStringLiteral("No accounts"));
        exportTableToCsv(nullptr, t.get(), QStringLiteral("accounts"));
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no rows to export."));
        printTableAsPdf(nullptr, t.get(), QStringLiteral("Accounts"), QString(), QStringLiteral("accounts"));
        QCOMPARE(dialogs.last().text, QStringLiteral("There is nothing to print."));

        // Takes the table out of the empty state that caused both refusals, before real rows are
        // put in.
        beginFill(t.get());
        t->setRowCount(1);
        t->setItem(0, 0, textItem(QStringLiteral("Cash")));
        // The answer has no extension, yet the file opened below is chart.csv, so the export adds
        // the suffix itself.
        dialogs.answerText(dir.filePath(QStringLiteral("chart")));
        // Answers the question that follows a successful export. It has to be queued first,
        // because the export asks it before returning.
        dialogs.answerButton(QMessageBox::No);
        exportTableToCsv(nullptr, t.get(), QStringLiteral("Trial Balance: 2024/25"));
        // The request keeps the name that was proposed. "Trial Balance: 2024/25" becomes
        // Trial_Balance_2024_25, followed by today's date as yyyyMMdd and the suffix.
        const Dialogs::Request save = dialogs.requests(Kind::GetSaveFileName).last();
        QVERIFY2(save.value.endsWith(QStringLiteral("/Trial_Balance_2024_25_")
                                     + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv")),
                 qPrintable(save.value));
        QFile file(dir.filePath(QStringLiteral("chart.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must hold the same bytes as tableCsv(), so the format pinned in csvBytes holds
        // for saved files too.
        QCOMPARE(file.readAll(), tableCsv(t.get()));
        QCOMPARE(dialogs.last().title, QStringLiteral("Export completed"));
    }

    void kitTexts_data()
    {
        // "kind" picks the function under test, so one table of rows serves four helpers.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The stored 14:07 is shown on a 12-hour clock, day before month. The next row gives the
        // same moment with a T between date and time.
        QTest::newRow("stored time") << "date" << "2024-03-05 14:07:00" << "05/03/2024 02:07 PM";
        QTest::newRow("iso time") << "date" << "2024-03-05T14:07:00" << "05/03/2024 02:07 PM";
        // Text that cannot be read as a date comes back unchanged.
        QTest::newRow("no date") << "date" << "opening" << "opening";
        // A run of unsuitable characters becomes a single underscore: the colon and the space
        // after it give one, not two.
        QTest::newRow("file name runs") << "file" << "Trial Balance: 2024/25" << "Trial_Balance_2024_25";
        // Blank text counts as no category and falls back to Asset.
        QTest::newRow("empty category") << "category" << "   " << "Asset";
        QTest::newRow("income") << "category" << " Income " << "Revenue";
        QTest::newRow("current liability") << "category" << "Current Liability" << "Asset";
        QTest::newRow("cost of sales") << "category" << "Cost of Sales" << "Revenue";
        QTest::newRow("credit card") << "category" << "Credit Card" << "Liability";
        QTest::newRow("debit card") << "category" << "Debit Card" << "Asset";
        QTest::newRow("owner drawings") << "category" << "Owner Drawings" << "Equity";
        QTest::newRow("no keyword") << "category" << "Mobile Wallet" << "Asset";
        // Spaces around the name and its letter case do not matter when sub-types are looked up.
        QTest::newRow("asset sub-types") << "subtypes" << "ASSET " << "8";
        QTest::newRow("no sub-types for revenue") << "subtypes" << "Revenue" << "0";
    }

    void kitTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString got;
        if (kind == QLatin1String("date"))
            got = AccountTableKit::fmtDate(input);
        else if (kind == QLatin1String("file"))
            got = AccountTableKit::safeFileName(input);
        else if (kind == QLatin1String("category"))
            got = AccountCategories::normalizeAccountCategory(input);
        else
            got = QString::number(AccountCategories::subTypesFor(input).size());
        QCOMPARE(got, expected);
    }

    void subTypeFollowsTheType()
    {
        QComboBox type;
        // "Wallet" is not one of the known categories, so there are no sub-types to suggest for
        // it.
        type.addItems({QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Wallet")});
        // The new combo follows the type combo. It is declared after it and so destroyed first,
        // while the type combo still exists.
        std::unique_ptr<QComboBox> sub(AccountCategories::makeSubTypeCombo(&type, QString()));
        QCOMPARE(sub->currentText(), QStringLiteral("Cash"));
        type.setCurrentText(QStringLiteral("Liability"));
        QCOMPARE(sub->currentText(), QStringLiteral("Accounts Payable"));
        // Entries are looked up by the stored word, not by the shown text, so the lookup also
        // works in another language.
        sub->setCurrentIndex(ComboKeys::indexOf(sub.get(), QStringLiteral("Business Loan")));
        QCOMPARE(ComboKeys::key(sub.get()), QStringLiteral("Business Loan"));
        type.setCurrentText(QStringLiteral("Wallet"));
        // An empty list must leave nothing selected. A leftover "Business Loan" would otherwise be
        // saved with a type it does not belong to.
        QCOMPARE(sub->currentText(), QString());
        QCOMPARE(sub->currentIndex(), -1);
    }

    // The sub-type is picked from a list, never typed: no text cursor in it. In Bangla its
    // entries show Bengali words and still store the English ones; a stored sub-type the type
    // does not suggest is offered and kept.
    void subTypeIsAListOfStoredWords()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // Removes the setting however the test ends, since a failed QVERIFY returns early and
        // later tests compare English texts. The guard needs a name: as a temporary it would run
        // at once.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        QComboBox type;
        type.addItems({QStringLiteral("Asset"), QStringLiteral("Liability")});
        std::unique_ptr<QComboBox> sub(AccountCategories::makeSubTypeCombo(&type, QString()));
        QVERIFY(!sub->isEditable());
        QVERIFY(!sub->lineEdit());
        QCOMPARE(sub->count(), AccountCategories::subTypesFor(QStringLiteral("Asset")).size());
        const int receivable = ComboKeys::indexOf(sub.get(), QStringLiteral("Accounts Receivable"));
        // Above 0 means that the entry exists and is not the one selected at the start, so
        // choosing it below is a real change.
        QVERIFY(receivable > 0);
        QCOMPARE(sub->itemText(receivable), QStringLiteral("পাওনা হিসাব"));
        sub->setCurrentIndex(receivable);
        QCOMPARE(ComboKeys::key(sub.get()), QStringLiteral("Accounts Receivable"));

        // "Petty Cash" is not among the suggestions for Asset. An account already stored with it
        // must keep it when its form is opened, so it is added to the list.
        std::unique_ptr<QComboBox> own(AccountCategories::makeSubTypeCombo(&type, QStringLiteral("Petty Cash")));
        QVERIFY(!own->isEditable());
        QCOMPARE(ComboKeys::key(own.get()), QStringLiteral("Petty Cash"));
        // Exactly one entry more than the suggestions: the stored word itself.
        QCOMPARE(own->count(), AccountCategories::subTypesFor(QStringLiteral("Asset")).size() + 1);
    }

    void emptyChartThenAnAccountWithItsOpening()
    {
        AccountWidget page;
        QTableWidget* table = chartTable(page);
        // The property tells the message row from real data. Without it, a row count of 1 would
        // look like one account.
        QVERIFY(table->property(AccountTableKit::kEmptyProp).toBool());
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No accounts yet — click \"+ Add\" to create one"));
        // No flags means that the message cannot be selected or edited like an account.
        QCOMPARE(table->item(0, 0)->flags(), Qt::NoItemFlags);

        Dialogs::ScriptedHandler dialogs;
        // An empty name is refused with a warning, and the count below shows that nothing was
        // written.
        dialogs.answerDialog(fillAccountForm(QString(), 0));
        chartAddButton(page)->click();
        QCOMPARE(dialogs.requests(Kind::Warning).last().text, QStringLiteral("Account name is required."));
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 0);

        dialogs.answerDialog(fillAccountForm(QStringLiteral("Cash"), 1000));
        chartAddButton(page)->click();
        // Compared without waiting: the chart must already be filled again when the click returns.
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Cash"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Asset"));
        // The form was given no sub-type, so this "Cash" is the first suggestion for Asset and not
        // the account's name.
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Cash"));
        QCOMPARE(table->item(0, 5)->data(AccountTableKit::kAmountRole).toDouble(), 1000.0);
        // The opening balance is kept as a posting, and that posting is queued in the outbox once.
        QCOMPARE(AccountsFixture::outboxCount(QStringLiteral("account_transactions")), 1);

        // A search without a hit has its own message, so the user is not told that there are no
        // accounts at all.
        page.findChild<QLineEdit*>(QStringLiteral("accountsSearch"))->setText(QStringLiteral("zzz"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No accounts match your search"));
    }

    void depositThroughTheDialog()
    {
        const int id = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Presses Submit and returns the result so far. A refused form stays open, which lets one
        // scripted answer try twice.
        auto submit = [](QDialog* dlg) {
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Submit"))
                    b->click();
            }
            return dlg->result();
        };
        // Copied inside the answer, because the success message later takes its place as the
        // handler's last request.
        QString firstRefusal;
        dialogs.answerDialog([&](QDialog* dlg) {
            // Only the amount is filled in, so the first Submit has to stop at the missing method.
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("depositAmount"))->setValue(120);
            submit(dlg);
            firstRefusal = dialogs.last().text;
            dlg->findChild<QComboBox*>(QStringLiteral("depositMethod"))->setCurrentText(QStringLiteral("Cheque"));
            // A note made of spaces only is trimmed to nothing, which the stored row below
            // confirms.
            dlg->findChild<QTextEdit*>(QStringLiteral("depositNote"))->setPlainText(QStringLiteral("  "));
            return submit(dlg);
        });
        QAction* deposit = chartRowAction(chartTable(page), 0, QStringLiteral("Deposit"));
        QVERIFY(deposit);
        deposit->trigger();
        QCOMPARE(firstRefusal, QStringLiteral("Please select Deposit From."));
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        // The three columns are joined with "|", so an empty note shows as "||". It must be stored
        // as empty text and not as NULL, since joining with NULL in SQL makes the whole result
        // NULL.
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT payment_method || '|' || note || '|' || description "
                                                        "FROM account_transactions WHERE account_id=?"),
                                         {id})
                     .toString(),
                 QStringLiteral("Cheque||Deposit\nAdded By: Rahim"));
        // The chart is read again after the dialog has closed, so the new balance is waited for.
        QTRY_COMPARE(chartTable(page)->item(0, 5)->data(AccountTableKit::kAmountRole).toDouble(), 120.0);
    }

    // The destination list leaves out the source and follows it; Submit moves the money and
    // says so; with one account only there is nowhere to send it.
    void fundTransferThroughTheDialog()
    {
        const int bank = AccountsFixture::addAccount(QStringLiteral("Bank"));
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        const int wallet = AccountsFixture::addAccount(QStringLiteral("Wallet"));
        // A credit raises an account's balance and a debit lowers it throughout these tests. Only
        // Cash has money to send.
        AccountsFixture::addPosting({.account = cash, .credit = 100.0});
        AccountWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Collects the account ids kept as the entries' data, in the order offered, so the check
        // does not depend on how names are shown.
        auto destinations = [](QDialog* dlg) {
            QList<int> ids;
            auto* to = dlg->findChild<QComboBox*>(QStringLiteral("transferTo"));
            for (int i = 0; i < to->count(); ++i)
                ids << to->itemData(i).toInt();
            return ids;
        };
        QList<int> fromCash;
        QList<int> fromBank;
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* from = dlg->findChild<QComboBox*>(QStringLiteral("transferFrom"));
            fromCash = destinations(dlg);
            // Switching the source must refill the other list: Bank leaves it and Cash comes in.
            // The source is then set back to Cash for the transfer itself.
            from->setCurrentIndex(from->findData(bank));
            fromBank = destinations(dlg);
            from->setCurrentIndex(from->findData(cash));
            auto* to = dlg->findChild<QComboBox*>(QStringLiteral("transferTo"));
            to->setCurrentIndex(to->findData(wallet));
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("transferAmount"))->setValue(40);
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Submit"))
                    b->click();
            }
            return dlg->result();
        });
        // Row 1 is Cash, the second of the three accounts in the chart.
        chartRowAction(chartTable(page), 1, QStringLiteral("Fund Transfer"))->trigger();
        QCOMPARE(fromCash, (QList<int>{bank, wallet}));
        QCOMPARE(fromBank, (QList<int>{cash, wallet}));
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("\u09F3 40.00 transferred from Cash to Wallet."));
        // 40 of the 100 leave Cash, so 60 remain there and Wallet goes from 0 to 40.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), 60.0);
        QCOMPARE(DatabaseManager::instance().getAccountBalance(wallet), 40.0);

        // With both others closed, Cash is the only open account and the destination list has
        // nothing to offer.
        QVERIFY(AccountsFixture::exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id IN (?,?)"), {bank, wallet}));
        dialogs.answerDialog([&](QDialog* dlg) {
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("transferAmount"))->setValue(10);
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Submit"))
                    b->click();
            }
            return dlg->result();
        });
        // Called directly instead of through the row's menu. The dialog still opens, and it is
        // Submit that refuses.
        page.showFundTransferDialog(cash, QStringLiteral("Cash"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Validation"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Please select a different destination account."));
    }

    // "View Book" opens the statement from the account's first day; a later From brings the
    // earlier net forward and the running balance continues from it; a delete asks first
    // and the book reloads without the row.
    void accountBookShowsBroughtForwardAndRunningBalance()
    {
        // One posting lies before 1 May and two on or after it, so moving From to that day turns
        // the first into the balance brought forward.
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 100.0, .time = QStringLiteral("2024-04-30 10:00:00")});
        AccountsFixture::addPosting({.account = cash, .credit = 50.0, .time = QStringLiteral("2024-05-01 10:00:00")});
        AccountsFixture::addPosting({.account = cash, .debit = 30.0, .type = QStringLiteral("Expense"),
                                     .time = QStringLiteral("2024-05-02 10:00:00"), .description = QStringLiteral("Rent\nMay")});
        AccountWidget page;
        Dialogs::ScriptedHandler dialogs;
        QDate openedFrom;
        QStringList captions;
        QList<double> balances;
        QString summary;
        QString countText;
        int rowsAfterDelete = -1;
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* table = dlg->findChild<QTableWidget*>(QStringLiteral("bookTable"));
            auto* from = dlg->findChild<QDateEdit*>(QStringLiteral("bookFrom"));
            // Read before it is changed: the book opens on the day of the account's first posting,
            // 30 April.
            openedFrom = from->date();
            // Setting the date reloads the book, and the rows are read directly afterwards.
            from->setDate(QDate(2024, 5, 1));
            for (int r = 0; r < table->rowCount(); ++r) {
                captions << table->item(r, 1)->text();
                balances << table->item(r, 8)->data(AccountTableKit::kAmountRole).toDouble();
            }
            summary = dlg->findChild<QLabel*>(QStringLiteral("bookSummary"))->text();
            countText = dlg->findChild<QLabel*>(QStringLiteral("bookCount"))->text();
            // Queued before the delete button is pressed, since the question is asked during that
            // click.
            dialogs.answerButton(QMessageBox::Yes);
            // Row 0 is the balance brought forward and row 1 the posting of 50, so row 2 is the
            // rent. Delete is the last button in its action cell.
            auto buttons = table->cellWidget(2, 9)->findChildren<QPushButton*>();
            buttons.last()->click();
            // Lets pending events run, so that a reload that was queued has happened before the
            // rows are counted.
            QCoreApplication::processEvents();
            rowsAfterDelete = table->rowCount();
            return int(QDialog::Rejected);
        });
        // Column 6 of the chart holds the View Book button.
        QWidget* bookCell = chartTable(page)->cellWidget(0, 6);
        QVERIFY(bookCell);
        bookCell->findChild<QPushButton*>()->click();
        QCOMPARE(openedFrom, QDate(2024, 4, 30));
        // The caption is the first line of the description, so "Rent\nMay" is listed as "Rent".
        QCOMPARE(captions, (QStringList{QStringLiteral("Balance brought forward"), QStringLiteral("Posting"), QStringLiteral("Rent")}));
        // 100 is brought forward, + 50 gives 150, - 30 gives 120. The column shows the balance
        // after each posting.
        QCOMPARE(balances, (QList<double>{100.0, 150.0, 120.0}));
        QVERIFY2(summary.contains(QStringLiteral("Closing Balance: ") + UiStyle::money(120.0)), qPrintable(summary));
        // The line brought forward is worked out, not a posting, so it is not counted as an entry.
        QCOMPARE(countText, QStringLiteral("Showing 2 entries"));
        QVERIFY(dialogs.requests(Kind::Question).last().text.startsWith(QStringLiteral("Delete this transaction?\n\nRent\n")));
        // What is left is the line brought forward and the posting of 50. The account's balance
        // goes back to 100 + 50 = 150.
        QCOMPARE(rowsAfterDelete, 2);
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), 150.0);
    }

    // Export writes the book's whole chosen range, not the page on screen: a chunk at a time,
    // the running balance carried across chunks from the balance brought forward; pressed
    // again while it runs, it stops and leaves no file.
    void accountBookExportsTheWholeRange()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 100.0, .time = QStringLiteral("2024-04-30 10:00:00")});
        // One statement inserts 4100 postings of 1 each, a minute apart from 08:01 on 1 May. That
        // is more than two chunks of 2,000, so the balance has to be carried over twice.
        QVERIFY(AccountsFixture::exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4100) "
                           "INSERT INTO account_transactions (account_id, transaction_time, type, description, debit, "
                           "credit, branch_id) SELECT ?, datetime('2024-05-01 08:00:00', '+' || i || ' minutes'), 'Sell', "
                           "'Sale ' || i, 0, 1, ? FROM n"),
            {cash, AccountsFixture::world().mainBranch}));
        QTemporaryDir dir;
        const QString stopped = dir.filePath(QStringLiteral("stopped.csv"));
        const QString whole = dir.filePath(QStringLiteral("book.csv"));
        AccountWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString progress;
        dialogs.answerDialog([&](QDialog* dlg) -> int {
            // Leaves the 100 of 30 April before the range, so the export starts from a balance
            // brought forward.
            dlg->findChild<QDateEdit*>(QStringLiteral("bookFrom"))->setDate(QDate(2024, 5, 1));
            auto* exportButton = dlg->findChild<QPushButton*>(QStringLiteral("bookExport"));
            auto* count = dlg->findChild<QLabel*>(QStringLiteral("bookCount"));
            // The file name is queued before the press, because the export asks for it at once.
            dialogs.answerFiles({stopped});
            exportButton->click();
            // The progress text shows that a chunk has been written and the export is still
            // running; only then does the next press count as a stop.
            if (QTest::qWaitFor([&] { return count->text().startsWith(QStringLiteral("Exporting ")); }))
                progress = count->text();
            exportButton->click(); // stops it
            dialogs.answerFiles({whole});
            dialogs.answerButton(QMessageBox::No);
            // Started right after the stop: an interrupted export must not get in the way of a new
            // one.
            exportButton->click();
            // The stopped export asks nothing, so the first question belongs to the completed one.
            QTest::qWaitFor([&] { return dialogs.count(Kind::Question) == 1; });
            return int(QDialog::Rejected);
        });
        chartTable(page)->cellWidget(0, 6)->findChild<QPushButton*>()->click();
        // The total is the number of postings in the range, without the line brought forward.
        QCOMPARE(progress, QStringLiteral("Exporting 2,000 of 4,100 entries\u2026"));
        QVERIFY(!QFile::exists(stopped));
        QCOMPARE(dialogs.requests(Kind::Question).last().title, QStringLiteral("Export completed"));
        QVERIFY(dialogs.requests(Kind::Question).last().text.startsWith(QStringLiteral("Exported 4100 row(s) to:")));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The caption line, the line brought forward and one line for each of the 4100 postings.
        QCOMPARE(lines.size(), 1 + 1 + 4100);
        QVERIFY(lines.at(0).contains(QStringLiteral("\"Balance\"")));
        QVERIFY2(lines.at(1).contains(QStringLiteral("\"Balance brought forward\"")) && lines.at(1).endsWith(QStringLiteral(",100.00")),
                 qPrintable(lines.at(1)));
        // The first posting continues from the balance brought forward: 100 + 1 = 101.
        QVERIFY2(lines.at(2).contains(QStringLiteral("\"Sale 1\"")) && lines.at(2).endsWith(QStringLiteral(",101.00")),
                 qPrintable(lines.at(2)));
        // 100 + 4100 x 1 = 4200. A balance restarted at a chunk border would end lower.
        QVERIFY2(lines.last().contains(QStringLiteral("\"Sale 4100\"")) && lines.last().endsWith(QStringLiteral(",4200.00")),
                 qPrintable(lines.last()));
    }

    // In the page's room at 1280x720 the chart shows a nine-digit balance whole, and every
    // caption, in English and in Bengali as the window's pass writes them, without the list
    // scrolling sideways.
    void chartReadsWholeAtTheSmallScreen_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }
    void chartReadsWholeAtTheSmallScreen()
    {
        QFETCH(bool, bengali);
        // Nine digits make this a wide amount, so a column that is too narrow would cut it off.
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 987654321.0});
        AccountWidget page;
        page.resize(1000, 600);
        page.show();
        // Column widths are settled only once the page is on screen, so measuring earlier would
        // give other figures.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget* table = chartTable(page);
        // The item may still be missing while the chart fills, so it is checked before its text is
        // read.
        QTRY_VERIFY(table->item(0, 5) && table->item(0, 5)->text() == UiStyle::money(987654321.0));
        if (bengali) {
            // There is no main window here to run the language pass, so the captions are
            // translated by hand in the same way.
            const LanguageManager phrases;
            for (int c = 0; c < table->columnCount(); ++c)
                table->horizontalHeaderItem(c)->setText(phrases.translate(QStringLiteral("bn"), table->horizontalHeaderItem(c)->text()));
            // Makes sure that the captions really changed; otherwise the Bangla row would measure
            // the English ones again.
            QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("উপ-ধরন"));
        }
        // Lets the table lay itself out again for the new captions before it is measured.
        QCoreApplication::processEvents();
        QHeaderView* header = table->horizontalHeader();
        const QFontMetrics captions(header->font());
        // Starts at 1, so the name column's caption is not measured.
        for (int c = 1; c < table->columnCount(); ++c) {
            const QString caption = table->horizontalHeaderItem(c)->text();
            // The text needs 8 pixels to spare inside the section, or the header would cut the
            // caption short.
            QVERIFY2(captions.horizontalAdvance(caption) + 8 <= header->sectionSize(c),
                     qPrintable(QStringLiteral("%1: %2 px").arg(caption).arg(header->sectionSize(c))));
        }
        QTableWidgetItem* balance = table->item(0, 5);
        const QFontMetrics money(balance->font());
        QVERIFY2(money.horizontalAdvance(balance->text()) + 10 <= table->columnWidth(5),
                 qPrintable(QString::number(table->columnWidth(5))));
        // A scroll bar whose maximum is 0 has nowhere to go, so the columns fit the view together.
        QVERIFY2(table->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QStringLiteral("scrolls %1 px; viewport %2").arg(table->horizontalScrollBar()->maximum()).arg(table->viewport()->width())));
    }

    // In Bangla the statements' own lines, their totals' line and an empty list's line are
    // Bengali, filled in after the window's language pass; an account's line keeps its name.
    void statementLinesAreInBangla()
    {
        // Set before the page is built, since the chart writes its lines while it is being made.
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        {
            // Lives in a block of its own, so this page is gone before the account is added and
            // the next page starts fresh.
            AccountWidget empty;
            QCOMPARE(chartTable(empty)->item(0, 0)->text(),
                     QStringLiteral("এখনো কোনো অ্যাকাউন্ট নেই — তৈরি করতে \"+ যোগ করুন\" চাপুন"));
        }
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 1000.0});
        QSqlQuery sub(DatabaseManager::instance().database());
        // The chart translates the stored sub-type, so the row needs one with a Bengali word.
        QVERIFY(sub.exec(QStringLiteral("UPDATE accounts SET sub_type = 'Cash' WHERE id = %1").arg(cash)));
        AccountWidget page;
        // The chart shows the stored type and sub-type in Bengali; the name is the shop's own.
        QCOMPARE(chartTable(page)->item(0, 1)->text(), QStringLiteral("সম্পদ"));
        QCOMPARE(chartTable(page)->item(0, 2)->text(), QStringLiteral("ক্যাশ"));
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(2);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("balanceTable"));
        QStringList lines;
        for (int r = 0; r < table->rowCount(); ++r) {
            // Columns 0 and 2 hold the names of the two sides, 1 and 3 their amounts. The sides
            // can differ in length, so a cell may have no item.
            for (int c : {0, 2}) {
                if (table->item(r, c))
                    lines << table->item(r, c)->text();
            }
        }
        QVERIFY2(lines.contains(QStringLiteral("মোট সম্পদ")), qPrintable(lines.join(QLatin1Char('|'))));
        // The four spaces are the indent of a line under its heading. The same indent stands
        // before the account's name, which is left untranslated.
        QVERIFY(lines.contains(QStringLiteral("    (কিছু নেই)")));
        QVERIFY(lines.contains(QStringLiteral("    Cash")));
        QVERIFY(!lines.contains(QStringLiteral("Total Assets")));
        const QString total = page.findChild<QLabel*>(QStringLiteral("balanceTotal"))->text();
        QVERIFY2(total.contains(QStringLiteral("সম্পদ: ")) && total.contains(QStringLiteral("মিলেছে")), qPrintable(total));
        // The trial balance's worked-out lines too.
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(3);
        auto* trial = page.findChild<QTableWidget*>(QStringLiteral("trialTable"));
        QStringList names;
        // A row without a name item adds an empty text instead of dereferencing null.
        for (int r = 0; r < trial->rowCount(); ++r)
            names << (trial->item(r, 1) ? trial->item(r, 1)->text() : QString());
        QVERIFY2(names.contains(QStringLiteral("মালিকানা (নিট সম্পদ — হিসাব করা)")), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY(names.contains(QStringLiteral("Cash")));
    }

    // Every open asset, liability and equity account at its balance; the net worth closes
    // the equity side, so assets equal liabilities plus equity.
    void balanceSheetSidesAgree()
    {
        using AccountsFixture::addAccount;
        {
            // The sheet without accounts: an empty section says "(none)", while the asset side
            // still shows its receivable line.
            AccountWidget page;
            page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(2);
            auto* table = page.findChild<QTableWidget*>(QStringLiteral("balanceTable"));
            QCOMPARE(table->item(1, 0)->text(), QStringLiteral("    (none)"));
            QCOMPARE(table->item(1, 2)->text(), QStringLiteral("    Customer Receivable"));
        }
        const int cash = addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 1000.0});
        // The third argument is the opening balance and the fourth the category. A last argument
        // of 1, as for "Old safe", makes the account closed.
        addAccount(QStringLiteral("Loan"), 0, 300.0, QStringLiteral("Liability"));
        addAccount(QStringLiteral("Capital"), 0, 200.0, QStringLiteral("Equity"));
        // Revenue does not belong on a balance sheet: 5000 here would be noticed at once in the
        // totals.
        addAccount(QStringLiteral("Sales income"), 0, 5000.0, QStringLiteral("Revenue"));
        addAccount(QStringLiteral("Old safe"), 0, 70.0, QStringLiteral("Asset"), 1);
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(2);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("balanceTable"));
        // The side is part of the key, so a name that appears on both sides does not overwrite
        // itself.
        QMap<QString, double> amounts;
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c : {0, 2}) {
                if (table->item(r, c) && !table->item(r, c)->text().isEmpty())
                    amounts.insert(table->item(r, c)->text() + (c == 0 ? QStringLiteral("|L") : QStringLiteral("|R")),
                                   table->item(r, c + 1)->data(AccountTableKit::kAmountRole).toDouble());
            }
        }
        QCOMPARE(amounts.value(QStringLiteral("    Cash|R")), 1000.0);
        QCOMPARE(amounts.value(QStringLiteral("    Loan|L")), 300.0);
        QCOMPARE(amounts.value(QStringLiteral("    Capital|L")), 200.0);
        // Assets of 1000 less the loan of 300 and the capital of 200 leave 500, which brings the
        // left side to 1000 as well.
        QCOMPARE(amounts.value(QStringLiteral("    Net Worth (calculated)|L")), 500.0);
        QCOMPARE(amounts.value(QStringLiteral("Total Liabilities + Equity|L")), 1000.0);
        QCOMPARE(amounts.value(QStringLiteral("Total Assets|R")), 1000.0);
        QVERIFY(!amounts.contains(QStringLiteral("    Sales income|R")));
        // A closed account is left out; its 70 would have raised the assets to 1070.
        QVERIFY(!amounts.contains(QStringLiteral("    Old safe|R")));
        QVERIFY(!amounts.contains(QStringLiteral("    Customer Receivable|R")));
        const QString badge = page.findChild<QLabel*>(QStringLiteral("balanceTotal"))->text();
        // Both amounts are written as %1, so one arg() fills the two places with the same figure.
        QCOMPARE(badge, QStringLiteral("Assets: %1   |   Liabilities + Equity: %1   |   \u2713 Balanced")
                            .arg(UiStyle::money(1000.0)));
    }

    // Each account on its side by category and sign; the computed equity row takes the
    // difference, so the totals agree.
    void trialBalanceBalancesWithItsEquityRow()
    {
        using AccountsFixture::addAccount;
        const int cash = addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 500.0});
        const int loan = addAccount(QStringLiteral("Loan"), 0, 300.0, QStringLiteral("Liability"));
        // An asset below zero: it moves to the other side of the trial balance and is shown there
        // as a positive 40.
        addAccount(QStringLiteral("Overdraft"), 0, -40.0, QStringLiteral("Asset"));
        // Without an account number the first column falls back to the account's id, as checked
        // below.
        QVERIFY(AccountsFixture::exec(QStringLiteral("UPDATE accounts SET account_number='' WHERE id=?"), {loan}));
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(3);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("trialTable"));
        // Reads the number behind a cell, so the checks do not depend on the money format. Column
        // 3 is the debit side, column 4 the credit side.
        const auto money = [table](int r, int c) { return table->item(r, c)->data(AccountTableKit::kAmountRole).toDouble(); };
        // Three accounts, the computed equity row and the total.
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Cash"));
        QCOMPARE(money(0, 3), 500.0);
        QCOMPARE(table->item(1, 0)->text(), QString::number(loan));
        QCOMPARE(money(1, 4), 300.0);
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("Overdraft"));
        QCOMPARE(money(2, 4), 40.0);
        QCOMPARE(table->item(3, 1)->text(), QStringLiteral("Owner's Equity (Net Worth \u2014 calculated)"));
        // 500 on the debit side less 300 and 40 on the credit side leaves 160. With it, both
        // totals come to 500.
        QCOMPARE(money(3, 4), 160.0);
        QCOMPARE(table->item(4, 1)->text(), QStringLiteral("Total"));
        QCOMPARE(money(4, 3), 500.0);
        QCOMPARE(money(4, 4), 500.0);
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("trialTotal"))->text().endsWith(QStringLiteral("\u2713 Balanced")));

        // An account row opens its book; the computed and total rows open nothing.
        Dialogs::ScriptedHandler dialogs;
        QStringList opened;
        dialogs.answerDialog([&opened](QDialog* dlg) {
            opened << dlg->windowTitle();
            return int(QDialog::Rejected);
        });
        // The signal is sent directly in place of a double click. Three rows are tried, and only
        // the account's may leave a window title in the list.
        emit table->cellDoubleClicked(3, 1);
        emit table->cellDoubleClicked(4, 0);
        emit table->cellDoubleClicked(0, 3);
        QCOMPARE(opened, (QStringList{QStringLiteral("Account Book \u2014 Cash")}));
        // The PDF is laid out from the table as shown.
        const QString html = AccountTableKit::tableHtml(table, QStringLiteral("Trial Balance"), QStringLiteral("As of"));
        QVERIFY(html.contains(QStringLiteral("Owner's Equity (Net Worth")));
    }

    // A visit opens on the chart; every other tab is made when first opened, and then
    // shows what it always did. The ledger's first page lists the period's postings, each
    // once, with the running balance after it.
    void tabsAreMadeWhenFirstOpened_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("shown");
        QTest::newRow("types, shown") << 1 << QStringLiteral("typesTable") << true;
        QTest::newRow("balance sheet, shown") << 2 << QStringLiteral("balanceTable") << true;
        QTest::newRow("trial balance, shown") << 3 << QStringLiteral("trialTable") << true;
        QTest::newRow("ledger, shown") << 4 << QStringLiteral("cashTable") << true;
        // The ledger is also tried on a page that was never shown, so its read must not depend on
        // the page being visible.
        QTest::newRow("ledger, hidden page") << 4 << QStringLiteral("cashTable") << false;
        QTest::newRow("payment report, shown") << 5 << QStringLiteral("reportTable") << true;
    }

    void tabsAreMadeWhenFirstOpened()
    {
        QFETCH(int, tab);
        QFETCH(QString, table);
        QFETCH(bool, shown);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        const QDate today = QDate::currentDate();
        // The postings are dated the first of this month, which lies in the period the ledger
        // opens with whatever today's date is.
        const QDate first(today.year(), today.month(), 1);
        // 205 postings this month: a full first page and five after it.
        double expected = 0.0;
        QList<double> running;
        for (int i = 0; i < 205; ++i) {
            // Each credit is different (10, 11, 12 and so on), so a row that is swapped or
            // repeated shows up in the comparison.
            const double credit = 10.0 + i;
            const double debit = i % 3 == 0 ? 4.0 : 0.0;
            // Seven seconds apart, so each posting has its own time and the order is fixed. The
            // last one falls at 00:23:48, still on the same day.
            const QDateTime at(first, QTime(0, 0).addSecs(i * 7));
            AccountsFixture::addPosting({.account = cash, .debit = debit, .credit = credit,
                                         .time = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                         .description = QStringLiteral("Posting %1").arg(i)});
            expected += credit - debit;
            // Keeps the balance after each posting for the row checks: 10 - 4 = 6 after the first,
            // 6 + 11 = 17 after the second.
            running << expected;
        }
        AccountWidget page;
        if (shown) {
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
        }
        QVERIFY(chartTable(page));
        QCOMPARE(chartTable(page)->rowCount(), 1);
        // Before a tab is opened its table must not exist, not even hidden, or the visit would
        // already have paid for building it.
        for (const char* other : {"typesTable", "balanceTable", "trialTable", "cashTable", "reportTable"})
            QVERIFY2(!page.findChild<QTableWidget*>(QLatin1String(other)), other);

        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(tab);
        auto* built = page.findChild<QTableWidget*>(table);
        QVERIFY(built);
        QTRY_VERIFY(built->rowCount() > 0);
        // isVisibleTo() asks whether the table would show if the page did, so it also works for
        // the page that was never shown. isVisible() needs a shown page.
        QVERIFY(built->isVisibleTo(&page));
        if (shown)
            QVERIFY(built->isVisible());
        // Opening one tab must not build the others along with it.
        for (const char* other : {"typesTable", "balanceTable", "trialTable", "cashTable", "reportTable"}) {
            if (table != QLatin1String(other))
                QVERIFY2(!page.findChild<QTableWidget*>(QLatin1String(other)), other);
        }
        if (tab != 4)
            return;
        // The ledger: each row a posting in time order, its running balance after it.
        QCOMPARE(built->rowCount(), 200);
        // The rows run from the oldest posting down, so row r is posting r with a credit of 10 +
        // r.
        for (int r = 0; r < 200; ++r) {
            QCOMPARE(built->item(r, 3)->text(), QStringLiteral("Posting %1").arg(r));
            QCOMPARE(built->item(r, 6)->data(AccountTableKit::kAmountRole).toDouble(), 10.0 + r);
            QCOMPARE(built->item(r, 7)->data(AccountTableKit::kAmountRole).toDouble(), running.at(r));
        }
        auto* info = page.findChild<QLabel*>(QStringLiteral("cashPageInfo"));
        auto* summary = page.findChild<QLabel*>(QStringLiteral("cashSummary"));
        QCOMPARE(info->text(), QStringLiteral("Showing 1\u2013200 of 205 transactions"));
        // The split per activity is read separately from the rows. The property turns true once
        // that split is in.
        QTRY_VERIFY(summary->property("flowsRead").toBool());
        // The closing balance covers all 205 postings, not just the 200 on the page.
        QCOMPARE(summary->property("closing").toDouble(), expected);
        page.findChild<QPushButton*>(QStringLiteral("cashNext"))->click();
        QTRY_COMPARE(built->rowCount(), 5);
        for (int r = 0; r < 5; ++r) {
            QCOMPARE(built->item(r, 3)->text(), QStringLiteral("Posting %1").arg(200 + r));
            // The second page carries on from the first page's last balance instead of starting at
            // 0.
            QCOMPARE(built->item(r, 7)->data(AccountTableKit::kAmountRole).toDouble(), running.at(200 + r));
        }
    }

    // The register continues from the balance brought forward; closing minus opening is the
    // period's net cash flow, whatever the type filter leaves out.
    void ledgerClosingMinusOpeningIsNetCashFlow()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 400.0, .type = QStringLiteral("Deposit"),
                                     .time = QStringLiteral("2024-04-10 10:00:00")});
        AccountsFixture::addPosting({.account = cash, .credit = 120.0, .time = QStringLiteral("2024-05-03 10:00:00")});
        // "Fixed Asset Payment" is a type that counts as investing, which the summary's split
        // below relies on.
        AccountsFixture::addPosting({.account = cash, .debit = 70.0, .type = QStringLiteral("Fixed Asset Payment"),
                                     .time = QStringLiteral("2024-05-04 10:00:00"), .description = QStringLiteral("Oven\nsteel")});
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(4);
        page.findChild<QDateEdit*>(QStringLiteral("ledgerTo"))->setDate(QDate(2024, 5, 31));
        page.findChild<QDateEdit*>(QStringLiteral("ledgerFrom"))->setDate(QDate(2024, 5, 1));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("cashTable"));
        auto* summary = page.findChild<QLabel*>(QStringLiteral("cashSummary"));
        // The April posting lies before the period, so it appears only inside the line brought
        // forward; two postings of May follow it.
        QTRY_COMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Balance brought forward"));
        QCOMPARE(table->item(0, 7)->data(AccountTableKit::kAmountRole).toDouble(), 400.0);
        // 400 + 120 = 520, and the payment of 70 then leaves 450.
        QCOMPARE(table->item(1, 7)->data(AccountTableKit::kAmountRole).toDouble(), 520.0);
        QCOMPARE(table->item(2, 3)->text(), QStringLiteral("Oven"));
        // The row shows only the first line of a description; the tooltip keeps the whole of it.
        QCOMPARE(table->item(2, 3)->toolTip(), QStringLiteral("Oven\nsteel"));
        QCOMPARE(table->item(2, 7)->data(AccountTableKit::kAmountRole).toDouble(), 450.0);
        QCOMPARE(summary->property("opening").toDouble(), 400.0);
        // The totals come from the kept day sums at once; the split per activity follows.
        QCOMPARE(summary->property("closing").toDouble(), 450.0);
        // 450 - 400 = 50, the same as 120 in less 70 out.
        QCOMPARE(summary->property("closing").toDouble() - summary->property("opening").toDouble(),
                 summary->property("netCashFlow").toDouble());
        QTRY_VERIFY(summary->property("flowsRead").toBool());
        QCOMPARE(summary->property("closing").toDouble(), 450.0);
        QVERIFY(summary->text().contains(QStringLiteral("<b>Investing:</b> In %1 &nbsp;/&nbsp; Out %2")
                                             .arg(UiStyle::money(0.0), UiStyle::money(70.0))));

        // The search ignores letter case. It leaves the oven's posting and the line brought
        // forward, hence two rows.
        page.findChild<QLineEdit*>(QStringLiteral("cashSearch"))->setText(QStringLiteral("oven"));
        QTRY_COMPARE(table->rowCount(), 2);
        QTRY_VERIFY(summary->property("flowsRead").toBool());
        // The opening stays at 400 while the 120 is filtered out: 400 - 70 = 330. The difference
        // is then -70, the net flow of what is listed.
        QCOMPARE(summary->property("closing").toDouble(), 330.0);
        QCOMPARE(summary->property("closing").toDouble() - summary->property("opening").toDouble(),
                 summary->property("netCashFlow").toDouble());

        // In Bangla the lines written when the figures arrive are Bengali too, the figures
        // the same; and so is the empty table's line.
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        // Clearing the search makes the open page read again, and the lines of that answer are
        // written in the new language.
        page.findChild<QLineEdit*>(QStringLiteral("cashSearch"))->clear();
        QTRY_COMPARE(table->rowCount(), 3);
        QTRY_VERIFY(summary->property("flowsRead").toBool());
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("পূর্ববর্তী জের"));
        // The type filter's list, refilled when the types arrive, shows its "All" in Bengali;
        // what it filters by is still the English key.
        auto* types = page.findChild<QComboBox*>(QStringLiteral("filterType"));
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("accountTabs"));
        const int ledgerTab = tabs->currentIndex();
        // Leaving the ledger and coming back refills the type list, which puts its entries into
        // the new language.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(ledgerTab);
        QTRY_COMPARE(types->itemText(0), QStringLiteral("সব"));
        QTRY_VERIFY(summary->property("flowsRead").toBool());
        // Filtering by the shown Bengali word would match no stored type, so the key has to stay
        // English.
        QCOMPARE(ComboKeys::key(types), QStringLiteral("All"));
        QCOMPARE(summary->property("closing").toDouble(), 450.0);
        QVERIFY2(summary->text().contains(QStringLiteral("<b>বিনিয়োগ:</b> আগত %1 &nbsp;/&nbsp; বহির্গত %2")
                                              .arg(UiStyle::money(0.0), UiStyle::money(70.0))),
                 qPrintable(summary->text()));
        QVERIFY(summary->text().contains(QStringLiteral("<b>প্রারম্ভিক:</b> ")));
        QVERIFY(!summary->text().contains(QStringLiteral("Opening")));
        // A month before the first posting: nothing is listed and nothing is brought forward, so
        // the empty table's message appears.
        page.findChild<QDateEdit*>(QStringLiteral("ledgerFrom"))->setDate(QDate(2023, 1, 1));
        page.findChild<QDateEdit*>(QStringLiteral("ledgerTo"))->setDate(QDate(2023, 1, 31));
        // The item can be missing while the table is refilled, so an empty text stands in until
        // the message is there.
        QTRY_COMPARE(table->item(0, 0) ? table->item(0, 0)->text() : QString(),
                     QStringLiteral("নির্বাচিত ফিল্টারে কোনো লেনদেন পাওয়া যায়নি"));
    }

    // The ledger's page and its type filter's list are read off the interface thread: the
    // tab opens at once and shows them when they are in.
    void ledgerPageIsReadApartAndShownWhenIn()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        const QString at = QDateTime(first, QTime(9, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Both postings carry the same time, so the one added first has to be listed first.
        AccountsFixture::addPosting({.account = cash, .credit = 80.0, .time = at, .description = QStringLiteral("Sold")});
        AccountsFixture::addPosting({.account = cash, .debit = 30.0, .type = QStringLiteral("Rent Paid"), .time = at,
                                     .description = QStringLiteral("Rent")});
        AccountWidget page;
        // Set up before the tab is opened, so that the ledger's very first reads are caught.
        HeldBackgroundReads held;
        QTableWidget* table = nullptr;
        QComboBox* types = nullptr;
        {
            // Releases the reads at the end of the block, also when a check fails and returns
            // early.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(4);
            table = page.findChild<QTableWidget*>(QStringLiteral("cashTable"));
            types = page.findChild<QComboBox*>(QStringLiteral("filterType"));
            QVERIFY(table && types);
            // Once the reads are under way but held, an empty table and a list without "Rent Paid"
            // show that the tab opened without waiting for them.
            QTRY_VERIFY(held.apart());
            QCOMPARE(table->rowCount(), 0);
            QCOMPARE(types->findText(QStringLiteral("Rent Paid")), -1);
        }
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Sold"));
        // 80 - 30 = 50 after the second posting.
        QCOMPARE(table->item(1, 7)->data(AccountTableKit::kAmountRole).toDouble(), 50.0);
        // Index 0 is the "All" entry, so a stored type has to come after it.
        QVERIFY(types->findText(QStringLiteral("Rent Paid")) > 0);
    }

    // In Bangla the type filter's entries are Bengali whenever its types arrive: the ones it
    // always offers and the ones the postings store, read after the page was put into its
    // language; what it filters by stays the English key.
    void ledgerTypesArriveInBangla()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        const QString at = QDateTime(QDate::currentDate(), QTime(9, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Types that come from the postings. Plain "Sell" is not among them, which is why finding
        // it below shows that the list has entries of its own.
        const QStringList stored{QStringLiteral("Sell Adjustment"), QStringLiteral("Customer Due Collection"),
                                 QStringLiteral("Withdrawal"),      QStringLiteral("Loan Repayment"),
                                 QStringLiteral("Mfg Purchase Return"), QStringLiteral("Expense Reversal")};
        for (const QString& type : stored)
            AccountsFixture::addPosting({.account = cash, .credit = 5.0, .type = type, .time = at});
        // Set before the page is made, so the list is already Bengali when the stored types are
        // added to it.
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        AccountWidget page;
        QComboBox* types = nullptr;
        {
            HeldBackgroundReads held;
            // Declared after the hold and so destroyed before it: the reads are let go while the
            // hold still exists.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(4);
            types = page.findChild<QComboBox*>(QStringLiteral("filterType"));
            QVERIFY(types);
            QTRY_VERIFY(held.apart());
        }
        // The last stored type stands for the whole answer; until it is found, the list may still
        // hold only its own entries.
        QTRY_VERIFY(ComboKeys::indexOf(types, stored.last()) >= 0);
        // Any Latin letter in an entry means that it was left untranslated.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QStringList english;
        for (int i = 0; i < types->count(); ++i)
            if (types->itemText(i).contains(latin))
                english << types->itemText(i);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(", "))));
        QVERIFY(ComboKeys::indexOf(types, QStringLiteral("Sell")) > 0);
        // The rows name their types in the same words as the filter.
        auto* rows = page.findChild<QTableWidget*>(QStringLiteral("cashTable"));
        QVERIFY(rows);
        // There is one posting per stored type, so the table has at least that many rows once it
        // is filled.
        QTRY_VERIFY(rows->rowCount() >= stored.size());
        QStringList rowsInEnglish;
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->item(r, 2) && rows->item(r, 2)->text().contains(latin))
                rowsInEnglish << rows->item(r, 2)->text();
        QVERIFY2(rowsInEnglish.isEmpty(), qPrintable(rowsInEnglish.join(QStringLiteral(", "))));
        // Chosen by key, after which the selected entry must still give the English word.
        types->setCurrentIndex(ComboKeys::indexOf(types, QStringLiteral("Withdrawal")));
        QCOMPARE(ComboKeys::key(types), QStringLiteral("Withdrawal"));
    }

    // While a ledger read is under way, a newer request wins and an answer read for another
    // branch view is never shown.
    void ledgerShowsOnlyTheNewestAnswerOfItsBranch_data()
    {
        QTest::addColumn<bool>("branchSwitched");
        QTest::newRow("filters changed twice") << false;
        QTest::newRow("branch switched") << true;
    }

    void ledgerShowsOnlyTheNewestAnswerOfItsBranch()
    {
        QFETCH(bool, branchSwitched);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = cash, .credit = 10.0, .time = QStringLiteral("2024-05-03 10:00:00"),
                                     .description = QStringLiteral("May")});
        AccountsFixture::addPosting({.account = cash, .credit = 20.0, .time = QStringLiteral("2024-06-03 10:00:00"),
                                     .description = QStringLiteral("June")});
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(4);
        auto* from = page.findChild<QDateEdit*>(QStringLiteral("ledgerFrom"));
        auto* to = page.findChild<QDateEdit*>(QStringLiteral("ledgerTo"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("cashTable"));
        // The starting state: both postings are on screen before any read is held, so the table
        // has something to keep.
        to->setDate(QDate(2024, 6, 30));
        from->setDate(QDate(2024, 5, 1));
        QTRY_COMPARE(table->rowCount(), 2);
        const auto shown = [table] {
            QStringList texts;
            for (int r = 0; r < table->rowCount(); ++r)
                texts << (table->item(r, 3) ? table->item(r, 3)->text() : QString());
            return texts;
        };
        // The page's reads run as ReportJob children. While one of them is running, an answer may
        // still be on its way.
        const auto readsUnderWay = [&page] {
            const auto jobs = page.findChildren<ReportJob*>();
            return std::any_of(jobs.cbegin(), jobs.cend(), [](const ReportJob* job) { return job->isRunning(); });
        };
        {
            HeldBackgroundReads held;
            const auto release = qScopeGuard([&held] { held.release(); });
            // The first request, which is out of date by the time the reads are released.
            to->setDate(QDate(2024, 5, 31)); // May alone
            if (branchSwitched) {
                // The May read was asked for in the main branch, so its answer no longer fits the
                // branch in view.
                QVERIFY(BranchContext::instance().setCurrentBranch(AccountsFixture::world().otherBranch));
            } else {
                to->setDate(QDate(2024, 6, 30));   // both
                from->setDate(QDate(2024, 6, 1)); // June alone
            }
            QTRY_VERIFY(held.apart());
            // While the reads are held, the table keeps its old rows instead of going blank.
            QCOMPARE(shown(), QStringList({QStringLiteral("May"), QStringLiteral("June")}));
        }
        // Waits until no read is running, so that an outdated answer has had its chance to arrive
        // and be shown by mistake.
        QTRY_VERIFY(!readsUnderWay());
        if (branchSwitched) {
            // The main branch's answer came in after the switch: the table keeps what it had
            // until it is read for the branch now in view, which has no postings.
            QCOMPARE(shown(), QStringList({QStringLiteral("May"), QStringLiteral("June")}));
            page.refreshData();
            QTRY_VERIFY(!shown().contains(QStringLiteral("June")));
            QVERIFY(!shown().contains(QStringLiteral("May")));
        } else {
            // The May posting now lies before the period and appears as the balance brought
            // forward. This is the answer to the last request, not to "May alone".
            QCOMPARE(shown(), QStringList({QStringLiteral("Balance brought forward"), QStringLiteral("June")}));
        }
    }

    void paymentReportOffersLinkOnlyWhenNotLinked()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        QVERIFY(AccountsFixture::exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, "
                                                     "branch_id) VALUES ('S-1','Rahim','2024-05-01',100,100,?),"
                                                     "('S-2','Nila','2024-05-02',80,30,?)"),
                                      {AccountsFixture::world().mainBranch, AccountsFixture::world().mainBranch}));
        // Only S-1 gets a link to an account, so the two rows differ in exactly the point under
        // test.
        QVERIFY(AccountsFixture::exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, account_id) "
                                                     "VALUES ('S-1','S-1',100,?)"),
                                      {cash}));
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(5);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("reportTable"));
        QCOMPARE(table->rowCount(), 2);
        // The sale of 2 May comes first, so row 0 is S-2 without a link and row 1 is S-1.
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Not linked"));
        // The actions are painted; a row's menu is made as it opens.
        QVERIFY(!table->cellWidget(0, 7));
        // The menu is asked for anew on each call, so the entry reflects the row's state at that
        // moment.
        const auto link = [&page](int row) { return WidgetProbe::menuAction(page.reportRowMenu(row), QStringLiteral("Link Account")); };
        QVERIFY(link(0)->isEnabled());
        QCOMPARE(table->item(1, 5)->text(), QStringLiteral("Cash AC-Cash"));
        // The entry stays in the menu of a linked payment but is disabled.
        QVERIFY(!link(1)->isEnabled());

        page.findChild<QLineEdit*>(QStringLiteral("reportSearch"))->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(table->item(0, 0)->text(), QStringLiteral("No payments match your search"));
    }

    // A sale of 100 paid 70: 50 into the cash account with it, 20 into no account. The row
    // offers the 20 alone; linking posts it, and the sale stays paid 70.
    void paymentReportLinksOnlyWhatNoAccountHolds()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash"));
        const int branch = AccountsFixture::world().mainBranch;
        // The sale states 70 as paid; which account holds the money is recorded separately by the
        // two steps below.
        QVERIFY(AccountsFixture::exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, "
                                                     "base_total, base_tax, branch_id) "
                                                     "VALUES ('S-7','Rahim','2024-05-01',100,70,100,0,?)"),
                                      {branch}));
        QString err;
        // Posts 50 to Cash and ties it to the sale.
        QVERIFY2(DatabaseManager::instance().linkPaymentToAccount(cash, 50, true, QStringLiteral("Sell"),
                                                                  QStringLiteral("Sale payment"), QStringLiteral("Cash"),
                                                                  QStringLiteral("S-7"), QStringLiteral("S-7"), &err),
                 qPrintable(err));
        // Records the other 20 with the source "unposted": paid on the sale, but in no account.
        QVERIFY(AccountsFixture::exec(QStringLiteral("INSERT INTO due_settlements (sync_uid, document_type, document_id, "
                                                     "paid_part, discount_part, advance_part, source, settled_on, branch_id) "
                                                     "VALUES ('unp-7','sale','S-7',20,0,0,'unposted','2024-05-01',?)"),
                                      {branch}));
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(5);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("reportTable"));
        QCOMPARE(table->rowCount(), 1);
        // The 50 is already linked, but as long as a part is in no account the row counts as not
        // linked.
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Not linked"));
        QAction* link = WidgetProbe::menuAction(page.reportRowMenu(0), QStringLiteral("Link Account"));
        QVERIFY(link->isEnabled());

        Dialogs::ScriptedHandler dialogs;
        QStringList shown;
        dialogs.answerDialog([&](QDialog* dlg) {
            // The labels are read while the dialog is open, because the amount on offer is shown
            // only there.
            for (const QLabel* label : dlg->findChildren<QLabel*>())
                shown << label->text();
            auto* accounts = dlg->findChild<QComboBox*>(QStringLiteral("linkAccount"));
            accounts->setCurrentIndex(accounts->findData(cash));
            return int(QDialog::Accepted);
        });
        link->trigger();
        // 70 paid less the 50 already posted leaves 20. Offering the full 70 would book the 50
        // twice.
        QVERIFY2(shown.contains(UiStyle::money(20)), qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(dialogs.last().title, QStringLiteral("Linked"));
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='S-7'")).toDouble(), 70.0);
        // The account goes from 50 to 70, while the sale's paid figure above must not grow by the
        // linked 20.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), 70.0);
        // The page reads itself again once the dialog is done.
        QTRY_COMPARE(table->item(0, 5)->text(), QStringLiteral("Cash AC-Cash"));
        QVERIFY(!WidgetProbe::menuAction(page.reportRowMenu(0), QStringLiteral("Link Account"))->isEnabled());
    }

    void closingAnAccountWithMoneyIsRefused()
    {
        const int id = AccountsFixture::addAccount(QStringLiteral("Cash"));
        AccountsFixture::addPosting({.account = id, .credit = 10.0});
        AccountWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The user agrees to close the account, so it is the balance that stops it and not the
        // answer.
        dialogs.answerButton(QMessageBox::Yes);
        chartRowAction(chartTable(page), 0, QStringLiteral("Close Account"))->trigger();
        QCOMPARE(dialogs.last().kind, Kind::Warning);
        // The refusal points to the way out: move the money to another account first.
        QVERIFY(dialogs.last().text.contains(QStringLiteral("Fund Transfer")));
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT is_closed FROM accounts WHERE id=?"), {id}).toInt(), 0);
    }

    void typesTabAddsOnceAndSaysSo()
    {
        AccountWidget page;
        page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(1);
        auto* types = page.findChild<QTableWidget*>(QStringLiteral("typesTable"));
        QCOMPARE(types->rowCount(), 5);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* dlg) {
            // The spaces are trimmed before the comparison, so this counts as the existing
            // "Asset"; the message quotes the name without them.
            dlg->findChild<QLineEdit*>(QStringLiteral("compactTextField"))->setText(QStringLiteral(" Asset "));
            return int(QDialog::Accepted);
        });
        // Picks the types tab's own add button by its property, since the chart's button has the
        // same name and caption.
        QPushButton* add = nullptr;
        for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnPrimary"))) {
            if (b->property("typesAdd").toBool())
                add = b;
        }
        add->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("\"Asset\" already exists."));
        // Still the five types from before: the duplicate was not added as a row.
        QCOMPARE(types->rowCount(), 5);
    }
};

ORVANE_TEST_MAIN(TstAccountWidget)
#include "tst_accountwidget.moc"
