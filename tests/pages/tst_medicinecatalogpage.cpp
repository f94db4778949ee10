// The medicine catalogue page against the loopback stand-in: paging, ticks kept across
// pages, the import of every ticked entry, and the messages when nothing can be done.

#include "../branch/branchfixture.h"
#include "../pharmacy/catalogueowner.h"
#include "support/testmain.h"

#include "pages/pharmacy/medicinecatalogpage.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/scripteddialogs.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using namespace BranchFixture;
using Pharmacy::MedicineCatalogPage;

namespace {

QPushButton* catalogButton(QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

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
        signInToCloud(120);
        MedicineCatalogPage page;
        QSignalSpy imported(&page, &MedicineCatalogPage::imported);
        auto* table = page.findChild<QTableWidget*>();
        QCOMPARE(table->rowCount(), 0); // nothing is searched before the page is shown
        page.reload();
        QCOMPARE(table->rowCount(), 50);
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("1 – 50 of 120   (selected: 0)"));
        QPushButton* prev = catalogButton(&page, QStringLiteral("◀ Prev"));
        QPushButton* next = catalogButton(&page, QStringLiteral("Next ▶"));
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());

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
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Yes"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("51 – 100 of 120   (selected: 0)"));

        next->click();
        QCOMPARE(infoLabel(&page)->text(), QStringLiteral("101 – 120 of 120   (selected: 0)"));
        QVERIFY(!next->isEnabled());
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
