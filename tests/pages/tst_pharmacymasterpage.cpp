// The medicine master page: entries with their usage, the medicines of the selected entry
// with the branch's stock, a paged and debounced medicine list, and the changes a user
// with the right may make.

#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "data/settings/permissioncheck.h"
#include "pages/inventory/itemwidget.h"
#include "pages/pharmacy/pharmacymasterpage.h"
#include "data/settings/businessmode.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

using namespace BranchFixture;
using Pharmacy::PharmacyMasterPage;

namespace {

// Compares the whole caption, the plus sign of "+ Add" included; null when no button carries it.
QPushButton* masterButton(QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// One string per row, in row order and empty where the cell has no item, so a single comparison
// covers the texts, the sorting and the number of rows.
QStringList masterColumn(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return texts;
}

} // namespace

class TstPharmacyMasterPage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_branch = addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"));
        m_other = addBranch(QStringLiteral("Port"), QStringLiteral("PORT"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_branch));
        QString err;
        // Done before a test writes its entries: generic() and medicine() below write to the
        // medicine tables straight away.
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
    }
    void cleanup() { m_env.reset(); }

    // The stock shown is the branch's, with its status; entry names are shown as typed.
    void showsMedicinesOfTheSelectedEntry()
    {
        const int para = generic(QStringLiteral("<b>Para</b>"));
        generic(QStringLiteral("Zinc"));
        // The three figures give the three states: 5 over a minimum of 0 is in stock, 4 at a
        // minimum of 4 is already low, and -2 is out of stock.
        const int plenty = medicine(QStringLiteral("Ace"), para, 5, 0);
        medicine(QStringLiteral("Bextram"), para, 4, 4);
        medicine(QStringLiteral("Cef"), para, -2, 0);
        QVERIFY(setStock(plenty, m_other, 0)); // another branch's figure is not shown
        PharmacyMasterPage page(PharmacyMasterPage::Generic);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        QCOMPARE(masterColumn(table, 1), QStringList({QStringLiteral("<b>Para</b>"), QStringLiteral("Zinc")}));
        QCOMPARE(masterColumn(table, 2), QStringList({QStringLiteral("3"), QStringLiteral("0")}));
        QVERIFY(label(page, "2 of 2 Generic Names"));
        QLabel* title = label(page, "Medicines using “<b>Para</b>”");
        QVERIFY(title);
        // text() returns the markup either way; it is the plain format that keeps the label from
        // showing the name in bold, so it is checked separately.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QTableWidget* medicines = medicineTable(page);
        QCOMPARE(masterColumn(medicines, 3), QStringList({"5.00", "4.00", "-2.00"}));
        QCOMPARE(masterColumn(medicines, 5), QStringList({"In stock", "Low stock", "Out of stock"}));
        QVERIFY(label(page, "3 medicines"));

        page.findChild<QComboBox*>()->setCurrentIndex(2); // low stock
        QCOMPARE(masterColumn(medicines, 0), QStringList({QStringLiteral("Bextram")}));

        // A search that matches nothing empties the medicine side.
        auto* search = page.findChildren<QLineEdit*>().first();
        // The first line edit searches the entries. With none left there is no selected entry
        // either, and its medicines have to go from the table.
        search->setText(QStringLiteral("nothing like it"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(medicines->rowCount(), 0);
        QVERIFY(label(page, "No medicines found"));
    }

    // Typing waits for a pause before the list is read again; the list comes 200 rows at a
    // time and scrolling to its end brings the next rows.
    void medicineListIsPagedAndDebounced()
    {
        const int para = generic(QStringLiteral("Paracetamol"));
        // 450 rows make two blocks of 200 and a last one of 50. The number is padded to three
        // digits, so "Napa 44" below finds 440 to 449, ten rows, and passes over "Napa 044".
        for (int i = 0; i < 450; ++i)
            medicine(QStringLiteral("Napa %1").arg(i, 3, 10, QLatin1Char('0')), para, 1, 0);
        PharmacyMasterPage page(PharmacyMasterPage::Generic);
        // A shown window of fixed size lays its table out, which gives the scroll bar a range to
        // scroll through.
        page.resize(1280, 720);
        page.show();
        QTableWidget* medicines = medicineTable(page);
        QCOMPARE(medicines->rowCount(), 200);
        QVERIFY(label(page, "200+ medicines"));
        QScrollBar* bar = medicines->verticalScrollBar();
        // Moving the bar to its end is what asks for more rows; the count returned shows whether
        // they came.
        const auto scrollToEnd = [bar, medicines] {
            bar->setValue(bar->maximum());
            return medicines->rowCount();
        };
        QCOMPARE(scrollToEnd(), 400);
        // The scroll bar takes in the new rows when the view lays itself out again.
        QTRY_COMPARE(scrollToEnd(), 450);
        // The last block came back short, so the plus sign goes and the exact figure stands.
        QVERIFY(label(page, "450 medicines"));

        // The second line edit filters the medicines; the first one searches the entries.
        auto* filter = page.findChildren<QLineEdit*>().at(1);
        filter->setText(QStringLiteral("Napa 44"));
        QCOMPARE(medicines->rowCount(), 450); // not yet: the pause has not passed
        QTRY_COMPARE(medicines->rowCount(), 10);
    }

    // Add, rename and deactivate, each followed by a reload that keeps the entry selected.
    void changesTheList()
    {
        generic(QStringLiteral("Cetirizine"));
        PharmacyMasterPage page(PharmacyMasterPage::Generic);
        // Counts the successful changes: 1 after the add, 2 after the rename, 3 after the
        // deactivation, and still 3 once the duplicate is refused.
        QSignalSpy changed(&page, &PharmacyMasterPage::dataChanged);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        Dialogs::ScriptedHandler dialogs;
        // The blanks around the name have to be gone when it is stored.
        dialogs.answerText(QStringLiteral(" Amoxicillin "));
        masterButton(&page, QStringLiteral("+ Add"))->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(masterColumn(table, 1), QStringList({QStringLiteral("Amoxicillin"), QStringLiteral("Cetirizine")}));

        // Amoxicillin sorts first, so it is in row 0. Its id is kept because the rename to "Zinc
        // sulfate" moves it to row 1, and the selection has to follow the entry, not the row.
        table->selectRow(0);
        const int amoxi = page.selectedId();
        dialogs.answerText(QStringLiteral("Zinc sulfate"));
        masterButton(&page, QStringLiteral("Edit"))->click();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(masterColumn(table, 1), QStringList({QStringLiteral("Cetirizine"), QStringLiteral("Zinc sulfate")}));
        QCOMPARE(page.selectedId(), amoxi);

        // Works on the selected entry: it is row 1 that turns inactive, and the entry stays in the
        // list.
        masterButton(&page, QStringLiteral("Deactivate"))->click();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(masterColumn(table, 3), QStringList({QStringLiteral("Active"), QStringLiteral("Inactive")}));
        QCOMPARE(dialogs.unanswered(), 0);

        // A duplicate name is refused with the list's own message.
        dialogs.answerText(QStringLiteral("cetirizine"));
        // The lower-case spelling still counts as the same name as Cetirizine.
        masterButton(&page, QStringLiteral("+ Add"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QCOMPARE(changed.count(), 3);
    }

    void toggleReadsTheStateNotTheCaption_data()
    {
        QTest::addColumn<QString>("activeShown");
        QTest::newRow("English") << QStringLiteral("Active");
        QTest::newRow("Bangla") << QStringLiteral("\u09B8\u0995\u09CD\u09B0\u09BF\u09AF\u09BC");
    }

    // The state cell as the window shows it in either language: a toggle on an active entry
    // deactivates it.
    void toggleReadsTheStateNotTheCaption()
    {
        QFETCH(QString, activeShown);
        generic(QStringLiteral("Cetirizine"));
        PharmacyMasterPage page(PharmacyMasterPage::Generic);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        table->selectRow(0);
        // Overwrites the caption alone; the stored state is untouched, so a page that compared
        // this text with the English word would misread the second row of data.
        table->item(0, 3)->setText(activeShown);
        masterButton(&page, QStringLiteral("Deactivate"))->click();
        QCOMPARE(masterColumn(table, 3), QStringList({QStringLiteral("Inactive")}));
    }

    // The products page carries the lists as tabs in the pharmacy modes and makes and reads
    // one only when it is the tab on show.
    void productsPageHostsTheLists()
    {
        generic(QStringLiteral("Cetirizine"));
        // Set before the products page is made and refreshed, since the mode decides whether the
        // lists' tabs are visible.
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                                          QStringLiteral("Pharmacy")));
        ItemWidget page;
        page.refreshData();
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("productTabs"));
        int generics = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("  Generics  "))
                generics = i;
        }
        QVERIFY(generics >= 0);
        QVERIFY(tabs->isTabVisible(generics));
        // The tab is there but holds no list yet; choosing it creates the list and reads its one
        // entry.
        QVERIFY(!tabs->widget(generics)->findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList")));
        tabs->setCurrentIndex(generics);
        auto* list = tabs->widget(generics)->findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 1);

        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                                          QStringLiteral("General")));
        // Leaves the tab before the mode change is read. The tab is hidden, not removed, so the
        // index found above still holds.
        tabs->setCurrentIndex(0);
        page.refreshData();
        QVERIFY(!tabs->isTabVisible(generics));
    }

    // Without the right to change the inventory nothing is written.
    void refusesWithoutTheRight()
    {
        generic(QStringLiteral("Cetirizine"));
        // Refuses one right and grants the others, so the two warnings come from inventory.edit.
        PermissionCheck::install([](const QString& key) { return key != QLatin1String("inventory.edit"); });
        PharmacyMasterPage page(PharmacyMasterPage::Generic);
        QSignalSpy changed(&page, &PharmacyMasterPage::dataChanged);
        Dialogs::ScriptedHandler dialogs;
        // With a name ready to be typed, an add that slipped past the check would show up as a
        // second row in the final query.
        dialogs.answerText(QStringLiteral("Amoxicillin"));
        masterButton(&page, QStringLiteral("+ Add"))->click();
        masterButton(&page, QStringLiteral("Deactivate"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to change the medicine lists."));
        QCOMPARE(changed.count(), 0);
        // Reads the table itself: one row, still active, after both presses.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(name || ':' || is_active) FROM medicine_generics")).toString(),
                 QStringLiteral("Cetirizine:1"));
    }

private:
    int generic(const QString& name)
    {
        return Pharmacy::Masters(DatabaseManager::instance().database()).ensure(Pharmacy::Generic, name);
    }
    // Builds what a row of the medicine list needs: an item of type Medicine with its minimum, its
    // place and stock in the main branch, and the details row that ties it to the entry. The stock
    // goes in after the item has been assigned to the branch.
    int medicine(const QString& name, int genericId, double stock, double minStock)
    {
        const int item = addItem(name);
        exec(QStringLiteral("UPDATE items SET item_type='Medicine', min_stock=? WHERE id=?"), {minStock, item});
        assignItem(item, m_branch);
        setStock(item, m_branch, stock);
        exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,generic_id) VALUES(?,?,?)"),
             {Pharmacy::newUuid(), item, genericId});
        return item;
    }
    // fromUtf8 because some expected texts hold curly quotes. The whole text has to match; null,
    // which fails a QVERIFY, when no label does.
    static QLabel* label(const QWidget& page, const char* text)
    {
        for (QLabel* l : page.findChildren<QLabel*>()) {
            if (l->text() == QString::fromUtf8(text))
                return l;
        }
        return nullptr;
    }
    // Found by object name because the page has a second table, the list of entries.
    static QTableWidget* medicineTable(const QWidget& page)
    {
        return page.findChild<QTableWidget*>(QStringLiteral("pharmacyMedicineList"));
    }

    std::unique_ptr<TestEnvironment> m_env;
    int m_branch = 0;
    int m_other = 0;
};

ORVANE_TEST_MAIN(TstPharmacyMasterPage)
#include "tst_pharmacymasterpage.moc"
