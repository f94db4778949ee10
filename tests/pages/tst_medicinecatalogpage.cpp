// The medicine catalogue page against the loopback stand-in: paging, ticks kept across
// pages, the import of every ticked entry, and the messages when nothing can be done.

#include "../branch/branchfixture.h"
#include "../pharmacy/catalogueowner.h"
#include "support/testmain.h"

#include "pages/pharmacy/medicinecatalogpage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "support/widgetprobe.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using namespace BranchFixture;
using Pharmacy::MedicineCatalogPage;

namespace {

// The match is on the whole caption, arrows included, and the first button carrying it wins, so a
// caption changed on the page or in its dialog has to be changed in the tests too. Null when no
// button carries it.
QPushButton* catalogButton(QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Takes the last label in the page's child order, which works as long as the line with the range
// and the number of ticks comes after the page's other labels; a label added behind it would be
// read instead.
QLabel* infoLabel(QWidget* page)
{
    return page->findChildren<QLabel*>().last();
}

} // namespace

class TstMedicineCatalogPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_branch = addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_branch));
    }
    void cleanup() { m_env.reset(); }

    void pagesAndImportsTicks()
    {
        // At 50 entries a page, 120 make two full pages and a last one of 20, so the first, a
        // middle and a short last page are all walked.
        signInToCloud(120);
        MedicineCatalogPage page;
        QSignalSpy imported(&page, &MedicineCatalogPage::imported);
        auto* table = page.findChild<QTableWidget*>();
        QCOMPARE(table->rowCount(), 0); // nothing is searched before the page is shown
        // The page is not shown in this test, so the first search is started by hand; its rows are
        // expected as soon as the call returns.
        page.reload();
        QCOMPARE(table->rowCount(), 50);
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("1 – 50 of 120   (selected: 0)"));
        QPushButton* prev = catalogButton(&page, QStringLiteral("◀ Prev"));
        QPushButton* next = catalogButton(&page, QStringLiteral("Next ▶"));
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());

        // Column 0 carries the tick box. Two ticks here and one on the next page make the three
        // the import has to report, though the first two rows are no longer on show by then.
        table->item(0, 0)->setCheckState(Qt::Checked);
        table->item(1, 0)->setCheckState(Qt::Checked);
        next->click();
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("51 – 100 of 120   (selected: 2)"));
        table->item(0, 0)->setCheckState(Qt::Checked);
        Dialogs::ScriptedHandler dialogs;
        catalogButton(&page, QStringLiteral("Add selected to inventory"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Import complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Added: 3\nAlready present: 0\nFailed: 0"));
        QCOMPARE(imported.count(), 1);
        // After the import the row on show is marked as present and cannot be ticked again, and
        // the ticks are used up, so a second press has nothing to import.
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Yes"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("51 – 100 of 120   (selected: 0)"));

        next->click();
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("101 – 120 of 120   (selected: 0)"));
        QVERIFY(!next->isEnabled());
        // Three presses for two steps back: from 101 to 51, then to 1, and the third falls on a
        // disabled button, where click() does nothing.
        prev->click();
        prev->click();
        prev->click();
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("1 – 50 of 120   (selected: 0)"));
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Yes"));

        // Nothing ticked: a hint, and no call.
        catalogButton(&page, QStringLiteral("Add selected to inventory"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Tick one or more medicines first."));
        QCOMPARE(imported.count(), 1);
    }

    // The pharmacy workspace's import dialog on the same browser: its 11 columns with the
    // unit suggestions worked out for the page's entries, the type filter, ticks that
    // survive paging, and the counts in the workspace's words; closing reloads the list.
    void workspaceDialogKeepsTicksAcrossPages()
    {
        QJsonArray catalogue = CatalogueOwner::entries(120, QStringLiteral("P"));
        QJsonObject first = catalogue.at(0).toObject();
        first.insert(QStringLiteral("use_for"), QStringLiteral("Veterinary"));
        // toObject gives a copy, so the changed entry has to be put back into the array.
        catalogue.replace(0, first);
        CatalogueOwner::signIn(m_standin, catalogue, QStringLiteral("catalogpage%1@example.com").arg(++m_owners));
        PharmacyWidget w;
        w.showTab(QStringLiteral("medicines"));
        Dialogs::ScriptedHandler dialogs;
        QStringList heads;
        QStringList infos;
        QString mapping;
        QString type0;
        QString inPharmacy;
        QString typeText;
        bool tickKept = false;
        bool pagingOff = false;
        int suggestions = -1;
        // The callback runs inside the click that opens the dialog. It gathers what it sees into
        // the locals above and leaves the comparing for later, because QCOMPARE leaves its
        // function with a bare return and this one has to return the dialog's result.
        dialogs.answerDialog([&](QDialog* d) {
            auto* page = d->findChild<MedicineCatalogPage*>();
            page->reload();
            auto* table = d->findChild<QTableWidget*>(QStringLiteral("catalogTable"));
            for (int c = 0; c < table->columnCount(); ++c)
                heads << table->horizontalHeaderItem(c)->text();
            auto* info = d->findChild<QLabel*>(QStringLiteral("catalogInfo"));
            infos << info->text();
            mapping = table->item(0, 10)->text();
            type0 = table->item(0, 6)->text();
            // Read while just the first page has been fetched: 50 suggestions, not 120, show that
            // they are worked out page by page.
            suggestions = SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")).toInt();
            table->item(0, 0)->setCheckState(Qt::Checked);
            table->item(1, 0)->setCheckState(Qt::Checked);
            catalogButton(d, QStringLiteral("Next ▶"))->click();
            infos << info->text();
            table->item(0, 0)->setCheckState(Qt::Checked);
            catalogButton(d, QStringLiteral("◀ Prev"))->click();
            infos << info->text();
            tickKept = table->item(1, 0)->checkState() == Qt::Checked;
            // A medicine type no entry has: an empty page, both page buttons off.
            auto* type = d->findChild<QComboBox*>(QStringLiteral("catalogType"));
            type->setCurrentIndex(type->findData(QStringLiteral("Homeopathic_Biochemic")));
            typeText = type->currentText();
            catalogButton(d, QStringLiteral("Search"))->click();
            infos << info->text();
            pagingOff = !catalogButton(d, QStringLiteral("◀ Prev"))->isEnabled()
                && !catalogButton(d, QStringLiteral("Next ▶"))->isEnabled();
            type->setCurrentIndex(0);
            catalogButton(d, QStringLiteral("Search"))->click();
            catalogButton(d, QStringLiteral("Add ticked medicines"))->click();
            infos << info->text();
            inPharmacy = table->item(0, 7)->text();
            // Closing with Rejected takes nothing back: the import ran while the dialog was open,
            // and the list behind it is reloaded all the same.
            return int(QDialog::Rejected);
        });
        WidgetProbe::button(&w, QStringLiteral("⬇ Add from Medicine Catalog"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Add medicines from the cloud catalog"));
        QCOMPARE(heads, QStringList({"Add", "Medicine", "Strength", "Form", "Generic", "Manufacturer", "Type",
                                     "In my pharmacy", "Primary unit", "Secondary candidate", "Mapping status"}));
        QCOMPARE(suggestions, 50);
        QCOMPARE(mapping, QStringLiteral("Suggested")); // a tablet: Tablet in its strip
        // In order: on opening, on page two after two ticks, back on page one after the third,
        // under the filter that finds nothing, and after the import, which clears the ticks.
        QCOMPARE(infos, QStringList({"1 – 50 of 120     (ticked: 0)", "51 – 100 of 120     (ticked: 2)",
                                     "1 – 50 of 120     (ticked: 3)", "0 – 0 of 0     (ticked: 3)",
                                     "1 – 50 of 120     (ticked: 0)"}));
        // Comes from the entry whose use_for was set to Veterinary above.
        QCOMPARE(type0, QStringLiteral("General (Vet)"));
        QVERIFY(tickKept);
        QCOMPARE(typeText, QStringLiteral("Homeopathic / Biochemic"));
        QVERIFY(pagingOff);
        QCOMPARE(inPharmacy, QStringLiteral("Yes"));
        const QList<Dialogs::Request> infoBoxes = dialogs.requests(Dialogs::Kind::Information);
        QCOMPARE(infoBoxes.last().title, QStringLiteral("Pharmacy"));
        QCOMPARE(infoBoxes.last().text, QStringLiteral("3 added, 0 already in your pharmacy."));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku LIKE 'CAT-%'")).toInt(), 3);
        // Closed: the Medicines tab shows the three.
        QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("medTable"))->rowCount(), 3);

        // Nothing ticked: the hint, no import.
        dialogs.clear();
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<MedicineCatalogPage*>()->reload();
            catalogButton(d, QStringLiteral("Add ticked medicines"))->click();
            return int(QDialog::Rejected);
        });
        WidgetProbe::button(&w, QStringLiteral("⬇ Add from Medicine Catalog"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Tick at least one medicine"));
    }

    // init signs in locally but not to the cloud, so the search fails and its reason takes the
    // place of the paging line over an empty table.
    void searchFailureIsShown()
    {
        MedicineCatalogPage page;
        page.reload();
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("The active cloud business ID is invalid"));
        QCOMPARE(page.findChild<QTableWidget*>()->rowCount(), 0);
    }

private:
    void signInToCloud(int entries)
    {
        CatalogueOwner::signIn(m_standin, CatalogueOwner::entries(entries, QStringLiteral("P")),
                               QStringLiteral("catalogpage%1@example.com").arg(++m_owners));
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    int m_branch = 0;
    int m_owners = 0;
};

ORVANE_TEST_MAIN(TstMedicineCatalogPage)
#include "tst_medicinecatalogpage.moc"
