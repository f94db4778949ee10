/*
 * Drives MasterDataPage for categories, brands, units and warranties against a test database, from
 * a click or a row menu through the popup to the labels, tables and SQL rows that result. Popups
 * and message boxes are answered by a ScriptedHandler, whose answers must be set before the click
 * that opens them, because the answer runs inside that click. Entries are listed as soon as the
 * page loads, but product figures come later from a background read, hence the QTRY checks on
 * them. A StatementCounter on the main connection shows which reads happen there. Before each test
 * init builds a fresh environment with one current branch, and cleanup drops it.
 */
#include "branch/branchfixture.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/inventory/masterdatarows.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"
#include "ui/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThread>

#include <atomic>

using namespace BranchFixture;
using Dialogs::Kind;

namespace {

using Page = MasterDataPage;
using Type = MasterDataDialog::Type;

// The name is put into the SQL text with arg(), since a bound parameter cannot stand for a table.
// Without a default case the compiler can warn about a type that has no branch; such a type would
// yield an empty name and a failing query.
QString tableOf(Type t)
{
    switch (t) {
    case MasterDataDialog::Category: return QStringLiteral("categories");
    case MasterDataDialog::Brand: return QStringLiteral("brands");
    case MasterDataDialog::Unit: return QStringLiteral("units");
    case MasterDataDialog::Warranty: return QStringLiteral("warranties");
    }
    return {};
}

// Gives the column of items that holds the id of an entry of this type, for example warranty_id
// for a warranty. Tests use it to attach a product to an entry.
QString columnOf(Type t)
{
    switch (t) {
    case MasterDataDialog::Category: return QStringLiteral("category_id");
    case MasterDataDialog::Brand: return QStringLiteral("brand_id");
    case MasterDataDialog::Unit: return QStringLiteral("unit_id");
    case MasterDataDialog::Warranty: return QStringLiteral("warranty_id");
    }
    return {};
}

// Inserts through DatabaseManager instead of the page, so no popup takes part. A unit carries its
// short name even when that is empty, and a warranty is fixed at 12 Month; warrantyFigures, which
// needs other durations, inserts its own. The result is the new id, and callers take a value above
// 0 as success.
int addMaster(Type t, const QString& name, const QString& shortName = QString())
{
    QVariantMap rec{{QStringLiteral("name"), name}};
    if (t == MasterDataDialog::Unit)
        rec.insert(QStringLiteral("short_name"), shortName);
    if (t == MasterDataDialog::Warranty) {
        rec.insert(QStringLiteral("duration"), 12);
        rec.insert(QStringLiteral("duration_type"), QStringLiteral("Month"));
    }
    return DatabaseManager::instance().addMaster(tableOf(t), rec);
}

// The side list rows' texts as they are painted.
QStringList rowLabels(QListWidget* list)
{
    // The role holds markup, so callers look for HTML fragments and escaped names in it. They pick
    // a row with value(), which gives an empty string for a missing row and lets a QTRY check poll
    // before the row exists.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(MasterDataRows::MarkupRole).toString();
    return out;
}

// The row menu of side list row `row`, as its painted button would open it now.
QMenu* rowMenu(QListWidget* list, int row)
{
    // Null when no row painter is attached to the list. Ask again after a reload or a change of
    // role, because the state of the entries belongs to the moment the menu was made.
    MasterDataRows* rows = MasterDataRows::of(list);
    return rows ? rows->menuFor(row) : nullptr;
}

using WidgetProbe::menuAction;

// Fills the record popup and presses its save button; returns the dialog's result.
std::function<int(QDialog*)> fillPopup(const QString& name, const QString& shortName = QString())
{
    // The texts are captured by value because the function runs later, when the popup opens. A
    // popup without a short name field is accepted and the short name ignored. The result is
    // Accepted only if the save closed the popup; after a refused save it is still the initial
    // Rejected.
    return [name, shortName](QDialog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("popupName"))->setText(name);
        if (auto* s = dlg->findChild<QLineEdit*>(QStringLiteral("popupShortName")))
            s->setText(shortName);
        dlg->findChild<QPushButton*>(QStringLiteral("popupSave"))->click();
        return dlg->result();
    };
}

} // namespace

class TstMasterDataPage : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The order matters: the environment comes before the database, and the branch must exist
        // before its id goes into the settings and the sign-in.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        QVERIFY(m_main > 0);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('current_branch_id', ?)"),
                     {m_main}));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"), m_main);
        BranchContext::instance().refreshBranches();
        // Options and items hold ids of the entries deleted after them, so they go first. With
        // these tables empty the tests can compare exact counts, such as one row after a single
        // save.
        for (const char* sql : {"DELETE FROM unit_conversion_options", "DELETE FROM items", "DELETE FROM categories",
                                "DELETE FROM brands", "DELETE FROM units", "DELETE FROM warranties",
                                "DELETE FROM sync_outbox"})
            QVERIFY(exec(QLatin1String(sql)));
    }
    void cleanup()
    {
        // Dropped here and not left to the next init: the assignment there builds the new
        // environment before it destroys the old one, so the two would overlap.
        m_env.reset();
    }

    // Enter in the name field saves the popup's entry, whatever button comes first.
    void enterSavesThePopup_data()
    {
        // The type travels as a plain int, which the test table handles without a registered
        // metatype, and is cast back after the fetch.
        QTest::addColumn<int>("type");
        QTest::newRow("category") << int(MasterDataDialog::Category);
        QTest::newRow("brand") << int(MasterDataDialog::Brand);
    }

    void enterSavesThePopup()
    {
        QFETCH(int, type);
        const auto t = static_cast<Type>(type);
        Page page(t);
        Dialogs::ScriptedHandler dialogs;
        // The answer function shows the popup itself and gives the field focus, so that Return
        // takes the path it takes from a keyboard: from the field to the dialog and on to its
        // default button.
        dialogs.answerDialog([](QDialog* dlg) {
            dlg->show();
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("popupName"));
            name->setFocus();
            name->setText(QStringLiteral("Chargers"));
            QTest::keyClick(name, Qt::Key_Return);
            return dlg->result();
        });
        page.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        // init emptied the table, so the query can only find what the popup saved. Had Return
        // pressed another button, there would be no row and the name would be empty.
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM %1").arg(tableOf(t))).toString(), QStringLiteral("Chargers"));
    }

    void unitConversionShowsOnListAndDetail()
    {
        Page page(MasterDataDialog::Unit);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
        auto* add = page.findChild<QPushButton*>(QStringLiteral("btnAdd"));
        QVERIFY(list && add);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(fillPopup(QStringLiteral("Piece"), QStringLiteral("pcs")));
        add->click();
        // The blanks around the name must be gone when it is shown as the title below, and this
        // unit has no short name on purpose.
        dialogs.answerDialog(fillPopup(QStringLiteral("  Box "), QString()));
        add->click();
        QCOMPARE(list->count(), 2);
        // The saved entry comes back selected.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Box"));

        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        QString preview;
        QString base;
        // Capturing by reference works because the function runs inside the click further down,
        // while these variables are alive. Returning -1 leaves without saving, so the checks after
        // the click fail.
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* rate = dlg->findChild<QDoubleSpinBox*>(QStringLiteral("rate"));
            auto* secondary = dlg->findChild<QComboBox*>(QStringLiteral("secondary"));
            base = dlg->findChild<QLineEdit*>(QStringLiteral("baseEdit"))->text();
            // The base unit is never offered as its own secondary unit.
            if (secondary->count() != 1)
                return -1;
            // The preview is read before saving, so it has to follow the spin box at once and not
            // wait for the save.
            rate->setValue(12);
            preview = dlg->findChild<QLabel*>(QStringLiteral("preview"))->text();
            dlg->findChild<QPushButton*>(QStringLiteral("convSave"))->click();
            return dlg->result();
        });
        page.findChild<QPushButton*>(QStringLiteral("btnAddConversion"))->click();
        // Two record popups and one conversion popup.
        QCOMPARE(dialogs.count(Kind::Exec), 3);
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        QCOMPARE(base, QStringLiteral("Box"));
        QCOMPARE(preview, QStringLiteral("1 Box  =  12 Piece (pcs)"));
        // The spy was made after both units were added, so the one signal belongs to the
        // conversion.
        QCOMPARE(changed.count(), 1);

        // Box sorts before Piece although it was added second, so it is row 0. The conversion
        // counts for its base unit alone: Box shows 1 and Piece shows 0. Box has no short name, so
        // its line starts with the figures.
        QTRY_VERIFY2(rowLabels(list).value(0).contains(QStringLiteral("0 products · 1 conversion</span>")),
                     qPrintable(rowLabels(list).value(0)));
        QTRY_VERIFY2(rowLabels(list).value(1).contains(QStringLiteral("<b>pcs</b> · 0 products · 0 conversions")),
                     qPrintable(rowLabels(list).value(1)));
        // The detail side shows the same conversion from the selected unit's view: one row, the
        // rate without trailing zeros, and a dash where Box lacks a short name.
        auto* conversions = page.findChild<QTableWidget*>(QStringLiteral("conversionTable"));
        QCOMPARE(conversions->rowCount(), 1);
        QCOMPARE(conversions->item(0, 0)->text(), QStringLiteral("1 Box = 12 Piece (pcs)"));
        QCOMPARE(conversions->item(0, 1)->text(), QStringLiteral("12"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("conversionCountPill"))->text(), QStringLiteral("1"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("unitStatShort"))->text(), QStringLiteral("—"));
    }

    void duplicateNameKeepsFormOpen_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("category") << int(MasterDataDialog::Category);
        QTest::newRow("brand") << int(MasterDataDialog::Brand);
        QTest::newRow("unit") << int(MasterDataDialog::Unit);
    }
    void duplicateNameKeepsFormOpen()
    {
        QFETCH(int, type);
        const auto t = Type(type);
        QVERIFY(addMaster(t, QStringLiteral("Cables")) > 0);
        Page page(t);
        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        bool stillOpen = false;
        dialogs.answerDialog([&](QDialog* dlg) {
            // The inner function is called at once on the same popup. The leading blank matters
            // twice: trimming makes the name clash with the stored one, and the field must still
            // hold the blank afterwards, which shows that the user's text was left alone.
            const int result = fillPopup(QStringLiteral(" Cables"))(dlg);
            stillOpen = result != QDialog::Accepted
                && dlg->findChild<QLineEdit*>(QStringLiteral("popupName"))->text() == QLatin1String(" Cables");
            // Ends the popup as a cancel would, so that the click on the add button can return.
            return QDialog::Rejected;
        });
        page.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Kind::Warning).first().title, QStringLiteral("Save failed"));
        QVERIFY(!dialogs.requests(Kind::Warning).first().text.isEmpty());
        QVERIFY(stillOpen);
        // A refused save must neither announce a change nor leave a second row.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableOf(t))).toInt(), 1);
    }

    void entryInUseCannotBeDeleted_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("category") << int(MasterDataDialog::Category);
        QTest::newRow("brand") << int(MasterDataDialog::Brand);
        QTest::newRow("unit") << int(MasterDataDialog::Unit);
        QTest::newRow("warranty") << int(MasterDataDialog::Warranty);
    }
    void entryInUseCannotBeDeleted()
    {
        QFETCH(int, type);
        const auto t = Type(type);
        const int id = addMaster(t, QStringLiteral("Used"));
        QVERIFY(id > 0);
        const int item = addItem(QStringLiteral("Cable"));
        // The column name is spliced in and the two ids are bound. This product is what makes the
        // entry count as used.
        QVERIFY(exec(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(columnOf(t)), {id, item}));
        Page page(t);
        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        // Yes is needed to get past the question; the refusal under test comes after it, as a
        // warning.
        dialogs.answerButton(QMessageBox::Yes);
        QMenu* menu = nullptr;
        // Warranties sit in a table whose actions are in column 4, so the painter is looked up
        // with that column. The other three types use the side list, which has no columns.
        if (t == MasterDataDialog::Warranty) {
            auto* table = page.findChild<QTableWidget*>(QStringLiteral("table"));
            MasterDataRows* rows = MasterDataRows::of(table, 4);
            menu = rows ? rows->menuFor(0) : nullptr;
        } else {
            menu = rowMenu(page.findChild<QListWidget*>(QStringLiteral("sideList")), 0);
        }
        QVERIFY(menu);
        menuAction(menu, QStringLiteral("Delete"))->trigger();
        // Both boxes must appear once, the question first and the refusal last, with the entry
        // still stored at the end.
        QCOMPARE(dialogs.count(Kind::Question), 1);
        QCOMPARE(dialogs.requests(Kind::Question).first().text, QStringLiteral("Delete 'Used'?"));
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Cannot delete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("This entry is used by items — cannot delete."));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableOf(t))).toInt(), 1);
    }

    // The rows are painted: no widget a row, and a click on a row's "⋮" opens the menu made
    // then, whose Delete removes that row's entry and no other.
    void paintedRowActionsWork_data()
    {
        QTest::addColumn<int>("type");
        // Each row is named after its table, so a failure tells which type broke.
        for (Type t : {MasterDataDialog::Category, MasterDataDialog::Brand, MasterDataDialog::Unit,
                       MasterDataDialog::Warranty})
            QTest::newRow(qPrintable(tableOf(t))) << int(t);
    }
    void paintedRowActionsWork()
    {
        QFETCH(int, type);
        const Type t = Type(type);
        // Three entries give the middle row a neighbour on both sides, so a menu that was off by
        // one row would delete the wrong entry and be noticed.
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            QVERIFY(addMaster(t, QLatin1String(name)) > 0);
        Page page(t);
        // The rectangles and the click used below need a view that is laid out and on screen.
        page.resize(1100, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QAbstractItemView* view = nullptr;
        QRect cell;
        int id = 0;
        if (t == MasterDataDialog::Warranty) {
            auto* table = page.findChild<QTableWidget*>(QStringLiteral("table"));
            QCOMPARE(table->rowCount(), 3);
            for (int r = 0; r < table->rowCount(); ++r)
                QVERIFY(!table->cellWidget(r, 4));
            view = table;
            cell = table->visualRect(table->model()->index(1, 4));
            // The id is taken from the row itself, and the name is then looked up by that id, so
            // the test does not depend on how the rows are sorted.
            id = table->item(1, 0)->data(Qt::UserRole).toInt();
        } else {
            auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
            QCOMPARE(list->count(), 3);
            for (int r = 0; r < list->count(); ++r)
                QVERIFY(!list->itemWidget(list->item(r)));
            view = list;
            cell = list->visualItemRect(list->item(1));
            id = list->item(1)->data(Qt::UserRole).toInt();
        }
        QVERIFY(id > 0);
        const QString name = scalar(QStringLiteral("SELECT name FROM %1 WHERE id=?").arg(tableOf(t)), {id}).toString();
        QVERIFY(page.findChildren<QPushButton*>(QStringLiteral("rowActions")).isEmpty());
        // The second argument is the action column: 4 in the warranty table, and -1 for the list,
        // where the whole row is one cell.
        MasterDataRows* rows = MasterDataRows::of(view, t == MasterDataDialog::Warranty ? 4 : -1);
        QVERIFY(rows);

        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        // Item views take mouse events on their viewport, and the cell's rectangle is in viewport
        // coordinates as well. buttonRect narrows the cell to the painted button.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rows->buttonRect(cell).center());
        QMenu* menu = nullptr;
        // Polls until a menu is the active popup, and keeps the pointer from the successful try.
        // The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* del = menuAction(menu, QStringLiteral("Delete"));
        QVERIFY(del && del->isEnabled());
        QVERIFY(menuAction(menu, QStringLiteral("Edit")));
        del->trigger();
        // Triggering an action from code does not close its menu, so that is done by hand.
        menu->close();
        QCOMPARE(dialogs.count(Kind::Question), 1);
        QCOMPARE(dialogs.requests(Kind::Question).first().text, QStringLiteral("Delete '%1'?").arg(name));
        // Two counts are needed after the signal: the clicked entry is gone, and the other two
        // remain.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id=?").arg(tableOf(t)), {id}).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableOf(t))).toInt(), 2);
    }

    // A right taken away while the form is open stops the write at save.
    void saveRefusedWithoutRight()
    {
        const int id = addMaster(MasterDataDialog::Category, QStringLiteral("Phones"));
        // This role may edit, as the enabled menu entry shows below. The viewer role that replaces
        // it may not.
        signIn(QStringLiteral("u-2"), QStringLiteral("purchase_manager"), m_main);
        Page page(MasterDataDialog::Category);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        // The role changes after the popup has opened and before its save is pressed. A page that
        // checked the right only on opening would let this write through.
        dialogs.answerDialog([&](QDialog* dlg) {
            RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("viewer"), m_main);
            return fillPopup(QStringLiteral("Tablets"))(dlg);
        });
        QAction* edit = menuAction(rowMenu(list, 0), QStringLiteral("Edit"));
        QVERIFY(edit->isEnabled());
        edit->trigger();
        // The popup did open, so the single warning comes from the save and not from the menu.
        QCOMPARE(dialogs.count(Kind::Exec), 1);
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to edit in the inventory module."));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM categories WHERE id=?"), {id}).toString(),
                 QStringLiteral("Phones"));
        QCOMPARE(changed.count(), 0);

        // Without the right the menu entry is disabled, and reaching it anyway opens nothing.
        page.reload();
        // The menu is asked for again so that it reflects the viewer role; the action fetched
        // earlier belonged to the editing role.
        QAction* denied = menuAction(rowMenu(list, 0), QStringLiteral("Edit"));
        QVERIFY(!denied->isEnabled());
        QCOMPARE(denied->toolTip(), QStringLiteral("You do not have permission (inventory.edit)"));
        dialogs.clear();
        // trigger() does nothing on a disabled action, so the signal is emitted directly. The
        // handler behind it must therefore check the right itself: one warning and no popup.
        emit denied->triggered(); // as if the entry had been reached anyway
        QCOMPARE(dialogs.count(Kind::Exec), 0);
        QCOMPARE(dialogs.count(Kind::Warning), 1);
    }

    void conversionSaveRefusedWithoutRight()
    {
        // Box comes first by name and is selected when the page opens, so the add button works on
        // it and the final query counts options under its id.
        const int box = addMaster(MasterDataDialog::Unit, QStringLiteral("Box"));
        QVERIFY(addMaster(MasterDataDialog::Unit, QStringLiteral("Piece")) > 0);
        signIn(QStringLiteral("u-2"), QStringLiteral("purchase_manager"), m_main);
        Page page(MasterDataDialog::Unit);
        Dialogs::ScriptedHandler dialogs;
        // Like the record popup, the conversion popup opens with the right in place and loses it
        // before the save.
        dialogs.answerDialog([&](QDialog* dlg) {
            RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("viewer"), m_main);
            dlg->findChild<QPushButton*>(QStringLiteral("convSave"))->click();
            return dlg->result();
        });
        page.findChild<QPushButton*>(QStringLiteral("btnAddConversion"))->click();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM unit_conversion_options WHERE base_unit_id=?"), {box})
                     .toInt(),
                 0);
    }

    // A new rate reaches the products using the option, with their outbox rows, at once.
    void conversionEditRewritesProductRates()
    {
        const int box = addMaster(MasterDataDialog::Unit, QStringLiteral("Box"));
        const int piece = addMaster(MasterDataDialog::Unit, QStringLiteral("Piece"), QStringLiteral("pcs"));
        int conversion = 0;
        // The last argument receives the id of the new option, which the product below needs to
        // point at it.
        QVERIFY(DatabaseManager::instance().saveUnitConversion(box, piece, 12, nullptr, &conversion));
        const int item = addItem(QStringLiteral("Screws"));
        QVERIFY(assignItem(item, m_main));
        // The product stores its own copy of the rate next to the option's id. Editing the option
        // must therefore rewrite the product too, or it would go on converting at 12.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, unit_conversion_id=?, "
                                    "conversion_rate=12 WHERE id=?"),
                     {box, piece, conversion, item}));
        // Setting up the units and the product may have queued rows, so the outbox is emptied
        // here; the single product row found later then stems from the edit.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        Page page(MasterDataDialog::Unit);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Box"));
        QTRY_COMPARE(page.findChild<QLabel*>(QStringLiteral("unitStatProducts"))->text(), QStringLiteral("1"));
        auto* conversions = page.findChild<QTableWidget*>(QStringLiteral("conversionTable"));
        Dialogs::ScriptedHandler dialogs;
        bool locked = false;
        dialogs.answerDialog([&](QDialog* dlg) {
            // When an option is edited, its secondary unit is fixed, there is no button to save
            // and start another, and the save button reads Update.
            locked = !dlg->findChild<QComboBox*>(QStringLiteral("secondary"))->isEnabled()
                && !dlg->findChild<QPushButton*>(QStringLiteral("convSaveNew"))
                && dlg->findChild<QPushButton*>(QStringLiteral("convSave"))->text() == QLatin1String("Update");
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("rate"))->setValue(10.5);
            dlg->findChild<QPushButton*>(QStringLiteral("convSave"))->click();
            return dlg->result();
        });
        // Unlike the painted entry rows, the conversion table holds real widgets, with its buttons
        // in column 3.
        conversions->cellWidget(0, 3)->findChild<QPushButton*>(QStringLiteral("conversionEdit"))->click();
        QVERIFY(locked);
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        // The product's copy must have moved from 12 to 10.5, with one outbox row to carry the
        // change.
        QCOMPARE(scalar(QStringLiteral("SELECT conversion_rate FROM items WHERE id=?"), {item}).toDouble(), 10.5);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product'")).toInt(), 1);
        QCOMPARE(conversions->item(0, 0)->text(), QStringLiteral("1 Box = 10.5 Piece (pcs)"));

        // An option in use is not deleted.
        dialogs.answerButton(QMessageBox::Yes);
        // The button is looked up afresh, because the edit refreshed the row and its cell widget
        // may have been replaced.
        conversions->cellWidget(0, 3)->findChild<QPushButton*>(QStringLiteral("conversionDelete"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Cannot delete conversion"));
        QCOMPARE(conversions->rowCount(), 1);
    }

    // Counts cover the branch's products only; a product counts once for a unit that is
    // both its units; the reads do not grow with the catalogue.
    void productCountsFollowBranchScope()
    {
        // The set-up gives the main branch two phones and one cable, and the other branch one
        // cable. Cables must therefore show 1 and not 2.
        const int phones = addMaster(MasterDataDialog::Category, QStringLiteral("Phones"));
        const int cables = addMaster(MasterDataDialog::Category, QStringLiteral("Cables"));
        const int other = addBranch(QStringLiteral("Other"), QStringLiteral("OTH"), QStringLiteral("Active"), false,
                                    QStringLiteral("B1"));
        // A failed QVERIFY in here leaves only the lambda: the failure is recorded, but the test
        // goes on.
        auto addIn = [&](int branch, int category) {
            const int item = addItem(QStringLiteral("P"));
            QVERIFY(assignItem(item, branch));
            QVERIFY(exec(QStringLiteral("UPDATE items SET category_id=? WHERE id=?"), {category, item}));
        };
        addIn(m_main, phones);
        addIn(m_main, phones);
        addIn(m_main, cables);
        addIn(other, cables);
        Page page(MasterDataDialog::Category);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
        // Cables sorts first. The bracket before the digit keeps 1 from matching the end of a
        // larger number such as 21, and the closing tag right after the word checks the singular.
        QTRY_VERIFY2(rowLabels(list).value(0).contains(QStringLiteral(">1 product</span>")),
                     qPrintable(rowLabels(list).value(0)));
        QTRY_VERIFY2(rowLabels(list).value(1).contains(QStringLiteral(">2 products</span>")),
                     qPrintable(rowLabels(list).value(1)));

        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        page.reload();
        // The statements of one reload with three products in the branch. The same number must
        // come out with 43, so a query per product would be caught.
        const int few = counter.count();
        for (int i = 0; i < 40; ++i)
            addIn(m_main, i % 2 ? phones : cables);
        // Drops the statements of the inserts just made, which ran on the connection being
        // counted.
        counter.clear();
        page.reload();
        QCOMPARE(counter.count(), few);
        // Only the selected entry's own products are read row by row.
        for (const QString& sql : counter.statements()) {
            // A read of items on this connection must either be a grouped count or be limited to
            // the selected category.
            if (sql.contains(QLatin1String("FROM items")))
                QVERIFY2(sql.contains(QLatin1String("GROUP BY")) || sql.contains(QLatin1String("i.category_id=:")),
                         qPrintable(sql.right(300)));
        }
        // Half of the 40 new products, those with an even i, went to Cables: 1 + 20 = 21.
        QTRY_VERIFY2(rowLabels(list).value(0).contains(QStringLiteral(">21 products</span>")),
                     qPrintable(rowLabels(list).value(0)));

        // Search narrows the list by name only and keeps the count label honest.
        page.findChild<QLineEdit*>(QStringLiteral("sideSearch"))->setText(QStringLiteral(" PHO "));
        // The search text is trimmed and matched without regard to case, so it finds Phones and
        // leaves out Cables.
        QCOMPARE(list->count(), 1);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("countLabel"))->text(), QStringLiteral("1 item(s)"));
        // With no match the detail side must fall back to its hint instead of keeping the entry
        // shown before.
        page.findChild<QLineEdit*>(QStringLiteral("sideSearch"))->setText(QStringLiteral("zzz"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("countLabel"))->text(), QStringLiteral("0 item(s)"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("detailBody"))->text(),
                 QStringLiteral("Select an item from the list"));

        const int box = addMaster(MasterDataDialog::Unit, QStringLiteral("Box"));
        const int item = addItem(QStringLiteral("Both"));
        QVERIFY(assignItem(item, m_main));
        // Both unit columns point at Box. Adding up the two columns would give 2, but the product
        // must count once.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=? WHERE id=?"), {box, box, item}));
        counter.clear();
        Page units(MasterDataDialog::Unit);
        // For units no product list is read, so here the grouped form is the only one allowed.
        for (const QString& sql : counter.statements()) {
            if (sql.contains(QLatin1String("FROM items")))
                QVERIFY2(sql.contains(QLatin1String("GROUP BY")), qPrintable(sql));
        }
        QTRY_COMPARE(units.findChild<QLabel*>(QStringLiteral("unitStatProducts"))->text(), QStringLiteral("1"));
        QTRY_VERIFY(rowLabels(units.findChild<QListWidget*>(QStringLiteral("sideList")))
                        .value(0)
                        .contains(QStringLiteral("1 product · 0 conversions")));

        // Choosing a unit shows the figure its row shows: the products are not counted again.
        const int tray = addMaster(MasterDataDialog::Unit, QStringLiteral("Tray"));
        // The product now uses Box as its unit and Tray as its secondary unit, so each of them
        // should show 1.
        QVERIFY(exec(QStringLiteral("UPDATE items SET secondary_unit_id=? WHERE id=?"), {tray, item}));
        Page again(MasterDataDialog::Unit);
        auto* unitList = again.findChild<QListWidget*>(QStringLiteral("sideList"));
        // Finds a row by the id it carries, so the sort order does not matter. A missing id gives
        // -1, which is ruled out just below.
        auto rowOf = [unitList](int id) {
            for (int r = 0; r < unitList->count(); ++r) {
                if (unitList->item(r)->data(Qt::UserRole).toInt() == id)
                    return r;
            }
            return -1;
        };
        QVERIFY(rowOf(box) >= 0 && rowOf(tray) >= 0);
        // The figures have to be in before rows are chosen, or the labels checked in the loop
        // could still show the placeholder.
        QTRY_VERIFY(!rowLabels(unitList).value(0).contains(QStringLiteral("…")));
        counter.clear();
        // Box is selected when the page opens, so starting with Tray makes each step a real change
        // of row. The detail figure is compared without waiting, as it has to come from what is
        // already loaded.
        for (int id : {tray, box, tray}) {
            unitList->setCurrentRow(rowOf(id));
            QCOMPARE(again.findChild<QLabel*>(QStringLiteral("detailTitle"))->text(),
                     id == box ? QStringLiteral("Box") : QStringLiteral("Tray"));
            QCOMPARE(again.findChild<QLabel*>(QStringLiteral("unitStatProducts"))->text(), QStringLiteral("1"));
        }
        for (const QString& sql : counter.statements())
            QVERIFY2(!sql.contains(QLatin1String("FROM items")), qPrintable(sql));
    }

    // A tab shown comes up with "…" for its figures, the catalogue counted on a connection
    // of its own; the right figures follow, and a change is counted at the next show.
    void productCountsAreReadApart_data()
    {
        QTest::addColumn<int>("type");
        for (Type t : {MasterDataDialog::Category, MasterDataDialog::Brand, MasterDataDialog::Unit,
                       MasterDataDialog::Warranty})
            QTest::newRow(qPrintable(tableOf(t))) << int(t);
    }
    void productCountsAreReadApart()
    {
        QFETCH(int, type);
        const Type t = Type(type);
        const int entry = addMaster(t, QStringLiteral("Entry"));
        QVERIFY(entry > 0);
        // Adds one more product of the branch that uses the entry. It is called twice now and once
        // more near the end.
        auto addUsing = [&] {
            const int item = addItem(QStringLiteral("P"));
            QVERIFY(assignItem(item, m_main));
            QVERIFY(exec(QStringLiteral("UPDATE items SET %1=? WHERE id=?").arg(columnOf(t)), {entry, item}));
        };
        addUsing();
        addUsing();

        // The third argument puts off loading until the page is shown, which leaves time to
        // install the probe first.
        Page page(t, nullptr, true);
        // The figure is in column 3 of the table for a warranty and in the row's markup for the
        // other types. An empty string stands for a row that is not there yet, so the check can be
        // repeated.
        auto figure = [&page, t]() -> QString {
            if (t == MasterDataDialog::Warranty) {
                auto* table = page.findChild<QTableWidget*>(QStringLiteral("table"));
                return table && table->rowCount() > 0 && table->item(0, 3) ? table->item(0, 3)->text() : QString();
            }
            return rowLabels(page.findChild<QListWidget*>(QStringLiteral("sideList"))).value(0);
        };
        // Both flags are shared between this thread and the one that runs the probe, hence the
        // atomics.
        std::atomic_bool hold{true};
        std::atomic_bool apart{false};
        // Holds the background read until told otherwise, so that the placeholder can be checked
        // without a race. It also records whether it runs off the main thread.
        BackgroundRead::setProbe([&](const ReportJob::Control&) {
            apart = QThread::currentThread() != qApp->thread();
            while (hold.load())
                QThread::msleep(1);
        });
        {
            // A failed check returns from the test at once, and without this guard the reader
            // would stay in its loop. The flag is lowered first, then the probe is taken out so
            // that later reads run freely.
            const auto release = qScopeGuard([&hold] {
                hold = false;
                BackgroundRead::setProbe({});
            });
            StatementCounter counter(DatabaseManager::instance().database());
            QVERIFY(counter.isAttached());
            page.show();
            QTRY_VERIFY(apart.load());
            // The main connection must not have run the grouped count of the catalogue; that is
            // the background read's work.
            for (const QString& sql : counter.statements())
                QVERIFY2(!(sql.contains(QLatin1String("FROM items")) && sql.contains(QLatin1String("GROUP BY"))),
                         qPrintable(sql));
            QVERIFY2(figure().contains(QStringLiteral("… products")), qPrintable(figure()));
            if (t == MasterDataDialog::Warranty)
                QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statProducts"))->text(), QStringLiteral("…"));
            if (t == MasterDataDialog::Unit)
                QCOMPARE(page.findChild<QLabel*>(QStringLiteral("unitStatProducts"))->text(), QStringLiteral("…"));
        }
        // The block has ended and the guard has let the read go on, so the two products can
        // arrive. The labels are then compared without waiting: they must be filled together with
        // the rows.
        QTRY_VERIFY2(figure().contains(QStringLiteral("2 products")), qPrintable(figure()));
        if (t == MasterDataDialog::Warranty)
            QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statProducts"))->text(), QStringLiteral("2"));
        if (t == MasterDataDialog::Unit)
            QCOMPARE(page.findChild<QLabel*>(QStringLiteral("unitStatProducts"))->text(), QStringLiteral("2"));

        // Nothing tells the page about the third product. Hiding and showing it again must be
        // enough to bring the figure from 2 to 3.
        addUsing();
        page.hide();
        page.show();
        QTRY_VERIFY2(figure().contains(QStringLiteral("3 products")), qPrintable(figure()));
    }

    // The selected category's products are read only once the page is on screen, 200 at a
    // time in name order, and more as the table is scrolled to its end; another category's
    // product and a product not in this branch stay out.
    void relatedProductsReadWhenShownInBatches()
    {
        const int phones = addMaster(MasterDataDialog::Category, QStringLiteral("Phones"));
        const int cables = addMaster(MasterDataDialog::Category, QStringLiteral("Cables"));
        const int other = addBranch(QStringLiteral("Other"), QStringLiteral("OTH"), QStringLiteral("Active"), false,
                                    QStringLiteral("B1"));
        auto addIn = [&](const QString& name, int branch, int category) {
            const int item = addItem(name);
            QVERIFY(assignItem(item, branch));
            QVERIFY(exec(QStringLiteral("UPDATE items SET category_id=? WHERE id=?"), {category, item}));
        };
        // Added from 249 down to 0, so a table in order of insertion would be reversed. Padding to
        // three digits makes text order agree with number order: 7 becomes Phone 007.
        for (int i = 249; i >= 0; --i)
            addIn(QStringLiteral("Phone %1").arg(i, 3, 10, QLatin1Char('0')), m_main, phones);
        addIn(QStringLiteral("Cable"), m_main, cables);
        addIn(QStringLiteral("Phone elsewhere"), other, phones);

        Page page(MasterDataDialog::Category);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("relatedProductsTable"));
        QVERIFY(table);
        // Choosing the category while the page is hidden must not read its products yet, so the
        // table stays empty.
        list->setCurrentRow(1); // Phones, after Cables
        QCOMPARE(table->rowCount(), 0);
        page.resize(900, 600);
        page.show();
        // Compared without waiting: the first batch is read as part of showing the page. Batches
        // are cut after sorting, so row 199 is Phone 199.
        QCOMPARE(table->rowCount(), 200);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Phone 000"));
        QCOMPARE(table->item(199, 0)->text(), QStringLiteral("Phone 199"));
        QScrollBar* bar = table->verticalScrollBar();
        // Until the table is laid out the bar may have no range, and setting it to its maximum
        // would then change nothing and ask for no further rows.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The second batch brings the remaining 50. A total of 250 also shows that the cable and
        // the phone of the other branch were left out.
        QCOMPARE(table->rowCount(), 250);
        QCOMPARE(table->item(249, 0)->text(), QStringLiteral("Phone 249"));
        // The new rows moved the end further down, so the table is scrolled to it once more; with
        // no products left the count must hold.
        bar->setValue(bar->maximum());
        QCOMPARE(table->rowCount(), 250);

        list->setCurrentRow(0); // Cables, read at once while shown
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Cable"));
    }

    // A page made to load when shown reads nothing while hidden; a reload asked while hidden
    // is done at the next show.
    void loadsWhenShown()
    {
        addMaster(MasterDataDialog::Brand, QStringLiteral("Kestrel"));
        // Attached after the first insert and before the page exists, so a read in the page's
        // constructor would be counted.
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        Page page(MasterDataDialog::Brand, nullptr, true);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("sideList"));
        QCOMPARE(list->count(), 0);
        QCOMPARE(counter.count(), 0);
        page.show();
        // The list is filled by the time show() returns, so no waiting is needed.
        QCOMPARE(rowLabels(list).size(), 1);
        page.hide();
        addMaster(MasterDataDialog::Brand, QStringLiteral("Osprey"));
        // The insert above ran on this connection, and its statement has to be dropped before the
        // reload is measured.
        counter.clear();
        page.reload();
        QCOMPARE(counter.count(), 0);
        // The old row stays in place: a reload asked for while hidden is put off and does not
        // empty the list.
        QCOMPARE(list->count(), 1);
        page.show();
        QCOMPARE(list->count(), 2);
    }

    void brandModelsAddAndRefuseDuplicate()
    {
        QVERIFY(addMaster(MasterDataDialog::Brand, QStringLiteral("Samsung")) > 0);
        Page page(MasterDataDialog::Brand);
        auto* addModel = page.findChild<QPushButton*>(QStringLiteral("btnAddModel"));
        // The one brand is selected on opening, which is what enables the button; the model count
        // starts at 0 with the empty notice showing.
        QVERIFY(addModel->isEnabled());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("modelStatCount"))->text(), QStringLiteral("0"));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("modelsEmpty"))->isVisibleTo(&page));
        QSignalSpy changed(&page, &MasterDataPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        // Builds the answer for the model form: it fills in the name and returns Accepted without
        // pressing a button. The check for duplicates therefore has to happen after the form has
        // closed.
        auto model = [](const QString& name) {
            return [name](QDialog* dlg) {
                dlg->findChild<QLineEdit*>(QStringLiteral("modelName"))->setText(name);
                return int(QDialog::Accepted);
            };
        };
        dialogs.answerDialog(model(QStringLiteral("Galaxy A15")));
        addModel->click();
        QCOMPARE(changed.count(), 1);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("modelsTable"));
        QCOMPARE(table->rowCount(), 1);
        // A new model has no products yet, so its stock and value start at zero and the missing
        // text shows as a dash.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("—"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0 Pcs"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("৳0"));

        // A name differing only in case is refused and the form comes back with it.
        QString reopenedWith;
        // One click uses up these three answers in order: the form with the clashing name, the
        // warning's button, and the form opened again. The last one is cancelled, which ends the
        // round of retries.
        dialogs.answerDialog(model(QStringLiteral("galaxy a15")));
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerDialog([&](QDialog* dlg) {
            reopenedWith = dlg->findChild<QLineEdit*>(QStringLiteral("modelName"))->text();
            return int(QDialog::Rejected);
        });
        addModel->click();
        QCOMPARE(reopenedWith, QStringLiteral("galaxy a15"));
        QCOMPARE(dialogs.requests(Kind::Warning).last().text, QStringLiteral("This model already exists for the brand."));
        // Still the one signal from the first model, and still one row.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(table->rowCount(), 1);
    }

    void namesShowLiterally()
    {
        // The name holds both tags and an ampersand. Where a label shows rich text it must arrive
        // escaped, or it would be drawn in italics without its brackets.
        QVERIFY(addMaster(MasterDataDialog::Brand, QStringLiteral("<i>A&B</i>")) > 0);
        Page page(MasterDataDialog::Brand);
        const QString label = rowLabels(page.findChild<QListWidget*>(QStringLiteral("sideList"))).value(0);
        QVERIFY2(label.contains(QStringLiteral("&lt;i&gt;A&amp;B&lt;/i&gt;</b>")), qPrintable(label));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("detailBody"))
                    ->text()
                    .contains(QStringLiteral("<b>&lt;i&gt;A&amp;B&lt;/i&gt;</b>")));
        Dialogs::ScriptedHandler dialogs;
        menuAction(rowMenu(page.findChild<QListWidget*>(QStringLiteral("sideList")), 0), QStringLiteral("Delete"))
            ->trigger();
        // The question box gets the name unescaped, so the user reads it as it was typed.
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete '<i>A&B</i>'?"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM brands")).toInt(), 1); // answered No
    }

    void warrantyFigures()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // Inserts directly because the durations and their types have to differ, while the
        // addMaster helper of this file fixes both.
        auto add = [&](const QString& name, int d, const QString& type) {
            return db.addMaster(QStringLiteral("warranties"),
                                {{QStringLiteral("name"), name}, {QStringLiteral("duration"), d},
                                 {QStringLiteral("duration_type"), type}});
        };
        // The entries lie on both sides of one year: 11 and 12 months, 364 and 365 days. The
        // expected statExtra of 3 fits B, D and F, with the lower-case year of E not counted.
        const int w1 = add(QStringLiteral("A"), 11, QStringLiteral("Month"));
        add(QStringLiteral("B"), 12, QStringLiteral("Month"));
        add(QStringLiteral("C"), 364, QStringLiteral("Day"));
        add(QStringLiteral("D"), 365, QStringLiteral("Day"));
        add(QStringLiteral("E"), 1, QStringLiteral("year"));
        add(QStringLiteral("F"), 1, QStringLiteral("Year"));
        const int item = addItem(QStringLiteral("P"));
        QVERIFY(assignItem(item, m_main));
        QVERIFY(exec(QStringLiteral("UPDATE items SET warranty_id=? WHERE id=?"), {w1, item}));
        Page page(MasterDataDialog::Warranty);
        // Waits for the background figure first. The totals after it come from the entries
        // themselves and are compared directly.
        QTRY_COMPARE(page.findChild<QLabel*>(QStringLiteral("statProducts"))->text(), QStringLiteral("1"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statTotal"))->text(), QStringLiteral("6"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statActive"))->text(), QStringLiteral("6"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statExtra"))->text(), QStringLiteral("3"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("statProducts"))->text(), QStringLiteral("1"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("table"));
        // Entry A is the first row, and its duration and type are joined in one cell.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("11 Month"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("1 products"));
    }

private:
    // Owned for the length of one test: init fills it and cleanup empties it.
    std::unique_ptr<TestEnvironment> m_env;
    // Id of the current branch, set by init; products have to be assigned to it to be counted.
    int m_main = 0;
};

ORVANE_TEST_MAIN(TstMasterDataPage)
#include "tst_masterdatapage.moc"
