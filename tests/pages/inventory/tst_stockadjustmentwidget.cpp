// The stock adjustment page and its new-adjustment dialog: a decrease posted through the
// product suggestions, the list and cards after it, the reversal, the over-stock marking,
// paging, and a save whose number was taken meanwhile.

#include "../../data/stockfixture.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/stock/stockpagereads.h"
#include "pages/inventory/stockadjustmentdialog.h"
#include "pages/inventory/stockadjustmentkit.h"
#include "pages/inventory/stockadjustmentwidget.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QScopeGuard>
#include <QTableWidget>

using namespace StockFixture;

namespace {

using WidgetProbe::button;

// The lookup is recursive and by object name. A label that isn't found yields a marker text, so
// the comparison fails with a readable message instead of dereferencing null.
QString label(QWidget* root, const char* name)
{
    auto* l = root->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

// Column 2 holds a container widget, not the spin box itself, so the box is searched for inside
// it. The result is null when the cell has no widget; callers check the row count first because
// they use the pointer directly.
QDoubleSpinBox* qtySpin(QTableWidget* lines, int row)
{
    QWidget* box = lines->cellWidget(row, 2);
    return box ? box->findChild<QDoubleSpinBox*>() : nullptr;
}

// Types into the product search and waits for the suggestion list of that text.
QStandardItemModel* suggest(QDialog* dialog, const QString& text)
{
    // The dialog keeps this model, and a later search refills it, so a pointer from an earlier
    // call shows the rows of the newest search.
    auto* model = dialog->findChild<QStandardItemModel*>();
    dialog->findChild<QLineEdit*>(QStringLiteral("productSearch"))->setText(text);
    // The list is read once typing pauses; until then it holds the previous search.
    model->clear();
    // qWaitFor runs the event loop, which lets the delayed read happen. One row is enough to end
    // the wait, and a search without a match also ends it because it shows a placeholder row. Null
    // after five seconds means the list never filled.
    if (!QTest::qWaitFor([model] { return model->rowCount() > 0; }, 5000))
        return nullptr;
    return model;
}

// The business mode as the settings hold it, the quantities' decimals following it.
void setAdjustmentShopMode(const QString& mode)
{
    // This writes the table directly, so the cached mode has to be dropped afterwards; otherwise a
    // dialog opened next could still work with the previous mode.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
    TestHooks::reset(TestHooks::kBusinessModeCache);
}

} // namespace

// Drives the real page and dialog against a database that init() resets before each run. Modal
// dialogs are answered by a ScriptedHandler: answers are queued in the order the dialogs will
// appear, and before the click that opens them, because that click returns only once they are
// closed. Data is created before the page under test, which reads its list while being
// constructed.
class TstStockAdjustmentWidget : public QObject
{
    Q_OBJECT

    Session m_session;

    DatabaseManager& db() { return DatabaseManager::instance(); }

private slots:
    // The session is opened once and shared by all tests. If this check fails, Qt Test skips the
    // test functions.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each test function and again for each data row, which is why tests
    // can reuse names and SKUs such as Kettle with K-1.
    void init()
    {
        StockFixture::reset(m_session);
        // The employee is global state. Setting the admin again here undoes the viewer that
        // newAdjustmentNeedsCreateRight leaves behind.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   m_session.biz.mainBranch);
    }
    void cleanupTestCase()
    {
        // The provider is set through a static call and isn't tied to this object, so it is
        // cleared before the environment is reset.
        MigrationBackup::setHistoryProvider({});
        m_session.env.reset();
    }

    // Choosing a suggestion adds the product; the saved decrease lowers the stock, the
    // page lists it and its cards count it; reversing it from the list restores the stock.
    void decreaseThroughSuggestionsThenReverse()
    {
        // Stock 10 at a cost of 12.50 gives the figures checked below: taking away 3 leaves 7 and
        // loses 3 x 12.50 = 37.50.
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10, 12.5);
        // This second product also matches "kett" and has no stock, so the suggestion list must
        // show two rows and keep a product that is at zero.
        QVERIFY(newItem(QStringLiteral("Kettle Lid"), QStringLiteral("K-2"), 0) > 0);
        QVERIFY(kettle > 0);

        StockAdjustmentWidget page;
        QCOMPARE(label(&page, "cardTotal"), QStringLiteral("0"));
        // An empty list still counts as one page, so the text reads 1 / 1 and not 1 / 0.
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 1 / 1  (0)"));

        Dialogs::ScriptedHandler dialogs;
        QString savedNo;
        // The lambda returns an int, so QVERIFY and QCOMPARE, which leave with a bare return,
        // can't be used in it. A failed step rejects the dialog instead, savedNo stays empty, and
        // the check after the click reports it. The int casts give all the returns one type, as
        // the deduced return type requires.
        dialogs.answerDialog([&](QDialog* d) {
            auto* dialog = qobject_cast<StockAdjustmentDialog*>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            QStandardItemModel* model = suggest(dialog, QStringLiteral("kett"));
            if (!model || model->rowCount() != 2)
                return int(QDialog::Rejected);
            // Name order; the empty product is offered but says so.
            if (model->item(0)->text() != QStringLiteral("Kettle  [K-1]"))
                return int(QDialog::Rejected);
            auto* completer = dialog->findChild<QCompleter*>();
            // Emitting the signal stands in for a click in the popup. The index must come from the
            // completion model, which is what the popup shows, not from the source model.
            emit completer->activated(completer->completionModel()->index(0, 0));
            auto* lines = dialog->findChild<QTableWidget*>(QStringLiteral("linesTable"));
            if (lines->rowCount() != 1)
                return int(QDialog::Rejected);
            // Once added, the product is shown as such and cannot be chosen again.
            model = suggest(dialog, QStringLiteral("kett"));
            // Role UserRole + 4 carries the already-added mark. The flags are checked too, because
            // they are what keeps the row from being selected.
            if (!model || model->item(0)->data(Qt::UserRole + 4).toBool() != true
                || model->item(0)->flags() != Qt::NoItemFlags)
                return int(QDialog::Rejected);
            qtySpin(lines, 0)->setValue(3);
            dialog->findChild<QComboBox*>(QStringLiteral("reasonCombo"))->setCurrentText(QStringLiteral("Lost"));
            button(dialog, QStringLiteral("Save Adjustment"))->click();
            // The number is read right after the click, so the save has to finish within it. It
            // stays empty as long as no save has succeeded, which takenNumberIsRedrawn relies on
            // as well.
            savedNo = dialog->savedAdjustmentNo();
            return dialog->result();
        });
        dialogs.answerButton(QMessageBox::Ok); // "Success"
        button(&page, QStringLiteral("+ New Adjustment"))->click();
        QVERIFY(!savedNo.isEmpty());
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Stock Adjustment Created Successfully\n\nAdjustment No: %1\n\n"
                                                     "Stock has been updated.")
                                          .arg(savedNo));
        // 10 - 3 = 7, read from the main branch, the one the employee was set to in init().
        QCOMPARE(branchQty(kettle, m_session.biz.mainBranch), 7.0);

        auto* table = page.findChild<QTableWidget*>(QStringLiteral("adjustmentTable"));
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), savedNo);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Stock Decrease"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Lost"));
        // Column 5 shows the adjustment's value, 3 x 12.50, formatted by the same helper the
        // page's cards are compared with.
        QCOMPARE(table->item(0, 5)->text(), StockAdjustmentKit::money(37.5));
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("Posted"));
        QCOMPARE(label(&page, "cardTotal"), QStringLiteral("1"));
        QCOMPARE(label(&page, "cardDecrease"), QStringLiteral("1"));
        QCOMPARE(label(&page, "cardLoss"), StockAdjustmentKit::money(37.5));
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 1 / 1  (1)"));

        // Reverse acts on the selected row, so the selection has to come before the click. The two
        // answers are for the confirmation and then for the result message.
        table->selectRow(0);
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("Reverse"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Stock restored successfully."));
        QCOMPARE(branchQty(kettle, m_session.biz.mainBranch), 10.0);
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("Reversed"));
        QCOMPARE(table->item(0, 6)->foreground().color(), QColor(QStringLiteral("#DC2626")));
        // A reversed adjustment stays in the total, but drops out of the decrease count and the
        // loss: the total remains 1 while the other two return to zero.
        QCOMPARE(label(&page, "cardTotal"), QStringLiteral("1"));
        QCOMPARE(label(&page, "cardDecrease"), QStringLiteral("0"));
        QCOMPARE(label(&page, "cardLoss"), StockAdjustmentKit::money(0));

        // A second reversal is refused by the page itself.
        table->selectRow(0);
        // Only one Ok is queued, with no Yes before it: the refusal has to come before the
        // confirmation question.
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("Reverse"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Already reversed."));
        QCOMPARE(dialogs.unanswered(), 0);
    }

    // In Bangla the list shows the type and the state in Bengali; the cells keep the stored
    // words, and the reversal still reads the state.
    void listShowsStoredWordsInBangla()
    {
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10, 12.5);
        QVERIFY(kettle > 0);
        QString err;
        // The adjustment is created through the database layer, so the test covers only how the
        // page displays stored words. The line value is 2 x 12.50 = 25.
        const QString number = DatabaseManager::instance().createStockAdjustment(
            {{"adj_type", "Stock Increase"},
             {"adjustment_date", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
             {"reason", "Found"}},
            {{{"item_id", kettle}, {"qty", 2}, {"unit_cost", 12.5}, {"line_value", 25.0}, {"model_id", 0}}}, &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // A failing comparison returns from the test early, and the guard restores English even
        // then; other tests compare English texts. It is declared after the manager it uses and
        // before the page, so the page is destroyed first, then the language is switched back,
        // then the manager goes.
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        StockAdjustmentWidget page;
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("adjustmentTable"));
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("স্টক বৃদ্ধি"));
        // The visible text is translated while UserRole holds the stored English word. Code that
        // decides on type or state must read the role, since the text changes with the language.
        QCOMPARE(table->item(0, 2)->data(Qt::UserRole).toString(), QStringLiteral("Stock Increase"));
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("পোস্টকৃত"));
        QCOMPARE(table->item(0, 6)->data(Qt::UserRole).toString(), QStringLiteral("Posted"));
    }

    // A decrease may take the stock down to zero within a ten-thousandth; beyond that the
    // quantity is marked, the new stock shows red and saving is off. An increase fits.
    void overMarking_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<bool>("over");
        // With a quantity of 5, this row is short by 0.001, more than the tolerance of 0.0001. The
        // next row is short by 0.00005, which is within it.
        QTest::newRow("4.999 is short of 5") << 4.999 << true;
        QTest::newRow("4.99995 is 5 within tolerance") << 4.99995 << false;
    }
    void overMarking()
    {
        QFETCH(double, stock);
        QFETCH(bool, over);
        QVERIFY(newItem(QStringLiteral("Rice"), QStringLiteral("R-1"), stock) > 0);
        StockAdjustmentDialog dialog;
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("productSearch"));
        search->setText(QStringLiteral("Rice"));
        // Enter adds the product at once, without waiting for the suggestion list, so no event
        // loop is needed here.
        QMetaObject::invokeMethod(search, "returnPressed");
        auto* lines = dialog.findChild<QTableWidget*>(QStringLiteral("linesTable"));
        QCOMPARE(lines->rowCount(), 1);
        QDoubleSpinBox* spin = qtySpin(lines, 0);
        spin->setValue(5);
        QPushButton* save = button(&dialog, QStringLiteral("Save Adjustment"));
        // The marking is a dynamic property on the spin box, and it must be up to date as soon as
        // setValue returns. The save button follows it in the opposite sense.
        QCOMPARE(spin->property("over").toBool(), over);
        QCOMPARE(save->isEnabled(), !over);
        if (over)
            QCOMPARE(lines->item(0, 5)->foreground().color(), QColor(QStringLiteral("#DC2626")));

        // Turning the list into an increase clears the marking.
        dialog.findChild<QComboBox*>(QStringLiteral("typeCombo"))->setCurrentText(QStringLiteral("Stock Increase"));
        // Changing the type also changes the selected reason, here to one that suits an increase.
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("reasonCombo"))->currentText(),
                 QStringLiteral("Stock Found"));
        // The spin box and button pointers were taken before the type changed, so the change must
        // update the existing row and not rebuild its widgets.
        QVERIFY(!spin->property("over").toBool());
        QVERIFY(save->isEnabled());
    }

    // Rice by the kilogram and tea by the carton of 12 on one adjustment: the Qty chip adds
    // each unit apart, to the gram, never kilograms to cartons.
    void totalQtyPerUnit()
    {
        const int rice = newItem(QStringLiteral("Rice"), QStringLiteral("R-1"), 20);
        const int tea = newItem(QStringLiteral("Tea"), QStringLiteral("T-1"), 10);
        QVERIFY(rice > 0 && tea > 0);
        QVERIFY(keepInUnits(rice, QStringLiteral("kg")));
        // A carton holds 12 pieces, so the 1.5 cartons entered below are 18 pieces, shown as 1 ctn
        // 6 pcs.
        QVERIFY(keepInUnits(tea, QStringLiteral("ctn"), QStringLiteral("pcs"), 12));
        // The mode is set before the dialog is built, because the decimals the quantities accept
        // depend on it; 0.275 needs three.
        setAdjustmentShopMode(QStringLiteral("Grocery"));
        QString chip;
        {
            // The dialog lives in its own block so that it is gone before the mode is switched
            // back. Only the chip's text is carried out.
            StockAdjustmentDialog dialog;
            auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("productSearch"));
            auto* lines = dialog.findChild<QTableWidget*>(QStringLiteral("linesTable"));
            // Tea is added first and takes row 0, rice row 1. The chip lists the units in the same
            // order.
            for (const char* name : {"Tea", "Rice"}) {
                search->setText(QString::fromLatin1(name));
                QMetaObject::invokeMethod(search, "returnPressed");
            }
            // A plain condition, not QCOMPARE, because an early return would skip the switch back
            // to General. With a wrong row count the chip's text differs, and the final comparison
            // fails.
            if (lines->rowCount() == 2) {
                qtySpin(lines, 0)->setValue(1.5);
                qtySpin(lines, 1)->setValue(0.275);
            }
            chip = label(&dialog, "totalQty");
        }
        setAdjustmentShopMode(QStringLiteral("General"));
        QCOMPARE(chip, QStringLiteral("Qty: 1 ctn 6 pcs \u00B7 0.275 kg"));
    }

    // The suggestion list reads twenty products at most; a search without a match shows
    // one row that cannot be chosen; "+ Add" takes the first product by name.
    void suggestionsAreCapped()
    {
        // The numbers are padded to two digits, Bolt 00 to Bolt 24, so that name order matches
        // number order and Bolt 00 is first.
        for (int i = 0; i < 25; ++i)
            QVERIFY(newItem(QStringLiteral("Bolt %1").arg(i, 2, 10, QLatin1Char('0')), QString(), 1) > 0);
        StockAdjustmentDialog dialog;
        QStandardItemModel* model = suggest(&dialog, QStringLiteral("bolt"));
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 20);
        // The test chooses no SKU for these items, so the expected texts are built from what the
        // table holds.
        const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE name='Bolt 00'")).toString();
        QCOMPARE(model->item(0)->text(), QStringLiteral("Bolt 00  [%1]").arg(sku));
        // Role UserRole + 2 carries the detail line under the name. No cost was passed to newItem,
        // so the 10 has to match what the fixture gives an item without one.
        QCOMPARE(model->item(0)->data(Qt::UserRole + 2).toString(),
                 QStringLiteral("SKU: %1   \u2022   Cost: ").arg(sku) + StockAdjustmentKit::money(10));

        // The surrounding spaces must be trimmed before the search, since the message quotes zzz
        // alone.
        model = suggest(&dialog, QStringLiteral("  zzz  "));
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->item(0)->text(), QStringLiteral("No product found for \"zzz\""));
        QCOMPARE(model->item(0)->flags(), Qt::NoItemFlags);

        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        // The field still holds the text without a match, so Enter has nothing to add and must say
        // so.
        QMetaObject::invokeMethod(dialog.findChild<QLineEdit*>(QStringLiteral("productSearch")), "returnPressed");
        QCOMPARE(dialogs.last().text, QStringLiteral("No product found."));
        dialog.findChild<QLineEdit*>(QStringLiteral("productSearch"))->setText(QStringLiteral("bolt"));
        // The click follows setText directly, while the list still holds the placeholder for zzz.
        // The button therefore has to look up the current text itself.
        button(&dialog, QStringLiteral("+ Add"))->click();
        auto* lines = dialog.findChild<QTableWidget*>(QStringLiteral("linesTable"));
        QCOMPARE(lines->rowCount(), 1);
        QVERIFY(lines->item(0, 0)->text().startsWith(QStringLiteral("Bolt 00")));
    }

    // The read-only view of an increase: its lines, the reversal from inside the view,
    // and afterwards a red chip and no reversal button; closing goes back to page one.
    void viewAndReverseFromView()
    {
        const int item = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10);
        QString err;
        const QString no = db().createStockAdjustment(
            {{QStringLiteral("adj_type"), QStringLiteral("Stock Increase")},
             {QStringLiteral("reason"), QStringLiteral("Stock Found")},
             {QStringLiteral("note"), QStringLiteral("<b>count</b>")},
             {QStringLiteral("adjustment_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}},
            {{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), 5.0}, {QStringLiteral("unit_cost"), 2.0},
              {QStringLiteral("line_value"), 10.0}}},
            &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        StockAdjustmentWidget page;
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("adjustmentTable"));
        table->selectRow(0);

        Dialogs::ScriptedHandler dialogs;
        QStringList seen;
        dialogs.answerDialog([&](QDialog* d) {
            seen << d->windowTitle();
            auto* lines = d->findChild<QTableWidget*>(QStringLiteral("adjustmentLines"));
            // The five columns in order are the product, the stock before, the signed change, the
            // unit cost and the stock after: 10, +5 and 15 for this line.
            for (int c = 0; c < lines->columnCount(); ++c)
                seen << lines->item(0, c)->text();
            seen << d->findChild<QLabel*>(QStringLiteral("statusChip"))->text();
            for (QLabel* l : d->findChildren<QLabel*>()) {
                if (l->text().startsWith(QStringLiteral("Note: ")))
                    seen << l->text();
            }
            button(d, QStringLiteral("Reverse Adjustment"))->click();
            return d->result();
        });
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("View"))->click();
        QCOMPARE(seen, (QStringList{QStringLiteral("Stock Adjustment \u2014 ") + no, QStringLiteral("Kettle"),
                                    QStringLiteral("10"), QStringLiteral("+5"), StockAdjustmentKit::money(2),
                                    QStringLiteral("15"), QStringLiteral("Posted"),
                                    QStringLiteral("Note: <b>count</b>")}));
        QCOMPARE(dialogs.last().text, QStringLiteral("Stock restored successfully."));
        // Reversing an increase takes the 5 back out: 15 returns to 10.
        QCOMPARE(branchQty(item, m_session.biz.mainBranch), 10.0);
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("Reversed"));

        // Starts as true so that the check below also fails if the dialog never opens and the
        // lambda never runs.
        bool reverseOffered = true;
        QString chip;
        dialogs.answerDialog([&](QDialog* d) {
            // Here the helper is expected to return null, which means the view has no such button
            // at all, not merely a disabled one.
            reverseOffered = button(d, QStringLiteral("Reverse Adjustment")) != nullptr;
            chip = d->findChild<QLabel*>(QStringLiteral("statusChip"))->styleSheet();
            return int(QDialog::Rejected);
        });
        table->selectRow(0);
        button(&page, QStringLiteral("View"))->click();
        QVERIFY(!reverseOffered);
        // The chip's red is a different shade from the one the list uses for a reversed state, so
        // the two colours are checked separately.
        QVERIFY(chip.contains(QStringLiteral("#B91C1C")));

        // Nothing selected: the page says so.
        table->clearSelection();
        // clearSelection leaves the current cell in place. Unsetting it too makes sure the page
        // finds no row, whichever of the two it reads.
        table->setCurrentCell(-1, -1);
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("View"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a row first."));
        QCOMPARE(dialogs.unanswered(), 0);
    }

    // A number that another save took in the meantime: the refusal draws a new number,
    // the lines stay, and saving again posts under the new number.
    void takenNumberIsRedrawn()
    {
        const int item = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10);
        QVERIFY(item > 0);
        StockAdjustmentDialog dialog;
        auto* chip = dialog.findChild<QLabel*>(QStringLiteral("adjNoChip"));
        // The dialog draws its number when it opens and shows it in the chip, well before anything
        // is saved. Another save can take it in between.
        const QString first = chip->text();
        QVERIFY(!first.isEmpty());
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("productSearch"));
        search->setText(QStringLiteral("Kettle"));
        QMetaObject::invokeMethod(search, "returnPressed");
        // The row is written directly under the dialog's number. It has no lines and goes around
        // the stock posting, so the kettle's stock stays at 10.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_adjustments (adjustment_no, branch_id, adjustment_date, "
                                    "adj_type, reason, status) VALUES (?, ?, date('now'), 'Stock Increase', 'Other', "
                                    "'Posted')"),
                     {first, m_session.biz.mainBranch}));

        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        button(&dialog, QStringLiteral("Save Adjustment"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY(dialog.savedAdjustmentNo().isEmpty());
        const QString second = chip->text();
        QVERIFY(second != first);
        // The message has to name the new number, so it must be drawn before the error is shown.
        QVERIFY(dialogs.last().text.contains(second));
        QCOMPARE(dialog.findChild<QTableWidget*>(QStringLiteral("linesTable"))->rowCount(), 1);

        button(&dialog, QStringLiteral("Save Adjustment"))->click();
        QCOMPARE(dialog.savedAdjustmentNo(), second);
        // Neither type nor quantity was touched, so the dialog's defaults apply, a decrease of 1:
        // 10 - 1 = 9. The refused first attempt must not have lowered the stock as well.
        QCOMPARE(branchQty(item, m_session.biz.mainBranch), 9.0);
        QVERIFY(StockPageReads::adjustmentNumberInUse(second));
    }

    // 26 adjustments: two pages of 25 and 1; the arrows stop at the ends; a search keeps
    // the cards as they were.
    void pagingAndSearch()
    {
        const int item = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 100);
        // Only the first adjustment has the reason Theft. With the newest listed first it is the
        // 26th row, the only one on page two. All are given the current date, so the date alone
        // can't produce that order.
        for (int i = 0; i < 26; ++i) {
            QString err;
            const QString no = db().createStockAdjustment(
                {{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                 {QStringLiteral("reason"), i == 0 ? QStringLiteral("Theft") : QStringLiteral("Damaged")},
                 {QStringLiteral("adjustment_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}},
                {{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), 1.0}, {QStringLiteral("unit_cost"), 2.0},
                  {QStringLiteral("line_value"), 2.0}}},
                &err);
            QVERIFY2(!no.isEmpty(), qPrintable(err));
        }
        StockAdjustmentWidget page;
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("adjustmentTable"));
        QCOMPARE(table->rowCount(), 25);
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 1 / 2  (26)"));
        // Already on page one, so the left arrow must change nothing; the right arrow is tested
        // the same way at the last page.
        button(&page, QStringLiteral("\u2039"))->click();
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 1 / 2  (26)"));
        button(&page, QStringLiteral("\u203A"))->click();
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 2 / 2  (26)"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Theft"));
        button(&page, QStringLiteral("\u203A"))->click();
        QCOMPARE(label(&page, "pageInfo"), QStringLiteral("Page 2 / 2  (26)"));

        // The search box is taken as the first line edit found in the page, so another one placed
        // ahead of it would break this step. The text also checks that spaces are trimmed and case
        // is ignored.
        page.findChild<QLineEdit*>()->setText(QStringLiteral("  theft "));
        // The search runs with a delay, so the comparison is retried. It starts from page two and
        // must return to page one, because the result has only one page.
        QTRY_COMPARE(label(&page, "pageInfo"), QStringLiteral("Page 1 / 1  (1)"));
        QCOMPARE(label(&page, "cardTotal"), QStringLiteral("26"));
        // 26 adjustments of 2.00 each make 52; the cards cover the whole list, not the one row
        // found.
        QCOMPARE(label(&page, "cardLoss"), StockAdjustmentKit::money(52));
    }

    // Without the right to create, the button is off and the handler refuses.
    void newAdjustmentNeedsCreateRight()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        StockAdjustmentWidget page;
        QPushButton* add = button(&page, QStringLiteral("+ New Adjustment"));
        QVERIFY(!add->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        // Calling the handler by name gets past the disabled button and tests its own check. It
        // has to remain a slot or invokable under this name, or the call does nothing.
        QMetaObject::invokeMethod(&page, "onNewAdjustment");
        // No dialog may have been executed: the refusal comes before the adjustment dialog is
        // opened.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
ORVANE_TEST_MAIN(TstStockAdjustmentWidget)
#include "tst_stockadjustmentwidget.moc"
