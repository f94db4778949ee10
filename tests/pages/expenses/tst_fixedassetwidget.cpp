#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/expenses/fixedassetwidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

QPushButton* assetPageButton(const QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QComboBox* assetPageSizeCombo(const QWidget* page)
{
    auto* bar = page->findChild<QFrame*>(QStringLiteral("assetPageBar"));
    return bar ? bar->findChild<QComboBox*>() : nullptr;
}

QLabel* assetPagerInfo(const QWidget* page)
{
    for (QLabel* l : page->findChild<QFrame*>(QStringLiteral("assetPageBar"))->findChildren<QLabel*>())
        if (l->text().startsWith(QLatin1String("Page ")))
            return l;
    return nullptr;
}

// The filter combo whose first entry is `allText`.
QComboBox* assetFilter(const QWidget* page, const QString& allText, int nth = 0)
{
    int seen = 0;
    for (QComboBox* c : page->findChildren<QComboBox*>())
        if (c->count() > 0 && c->itemText(0) == allText && seen++ == nth)
            return c;
    return nullptr;
}

} // namespace

class TstFixedAssetWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM asset_categories")));
    }

    void freshPageOpensOnTheListWithOneEmptyPage()
    {
        FixedAssetWidget page;
        auto* tabs = page.findChild<QTabWidget*>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->tabText(1), QStringLiteral("📋 Asset List"));
        QComboBox* sizes = assetPageSizeCombo(&page);
        QVERIFY(sizes);
        QCOMPARE(sizes->currentText(), QStringLiteral("25"));
        QCOMPARE(assetPagerInfo(&page)->text(), QStringLiteral("Page 1 of 1"));
        QVERIFY(!assetPageButton(&page, QStringLiteral("‹ Prev"))->isEnabled());
        QVERIFY(!assetPageButton(&page, QStringLiteral("Next ›"))->isEnabled());

        sizes->setCurrentIndex(sizes->findData(100));
        QCOMPARE(page.currentListPageSize(), 100);
        QCOMPARE(page.currentListPage(), 0);
    }

    void filtersStartWithAnEmptyChoiceAndListTheUsersCategories()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO asset_categories (name) VALUES ('Vehicles')")));
        FixedAssetWidget page;
        for (const QString& all : {QStringLiteral("All Categories"), QStringLiteral("All Locations")}) {
            for (int nth = 0; nth < 2; ++nth) {
                QComboBox* combo = assetFilter(&page, all, nth);
                QVERIFY2(combo, qPrintable(all));
                QCOMPARE(combo->itemData(0).toString(), QString());
                QVERIFY(!combo->itemData(0).isNull());
            }
        }
        QComboBox* categories = assetFilter(&page, QStringLiteral("All Categories"));
        QCOMPARE(categories->findText(QStringLiteral("Vehicles")), categories->findText(QStringLiteral("Others")) - 1);
        QComboBox* status = assetFilter(&page, QStringLiteral("All Status"));
        QCOMPARE(status->count(), 3);
        QCOMPARE(status->itemData(2).toString(), QStringLiteral("Maintenance"));
    }

    void buttonsFollowTheEmployeesRights()
    {
        FixedAssetWidget page;
        QPushButton* newAsset = assetPageButton(&page, QStringLiteral("+ New Asset"));
        QPushButton* maintenance = assetPageButton(&page, QStringLiteral("➕ Add Maintenance"));
        QVERIFY(newAsset && maintenance);
        QVERIFY(newAsset->isEnabled());
        QVERIFY(maintenance->isEnabled());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("viewer"),
                                                   AccountsFixture::world().mainBranch);
        QVERIFY(!newAsset->isEnabled());
        QVERIFY(!maintenance->isEnabled());
        AccountsFixture::signInOwner();
        QVERIFY(newAsset->isEnabled());

        newAsset->click();
        QCOMPARE(page.findChild<QTabWidget*>()->currentIndex(), 0);
    }

    void unfinishedActionsSayTheyAreNotAvailable()
    {
        FixedAssetWidget page;
        Dialogs::ScriptedHandler dialogs;
        assetPageButton(&page, QStringLiteral("⬇ Excel"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Fixed Assets"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exporting the asset report is not available yet."));
    }
};

ORVANE_TEST_MAIN(TstFixedAssetWidget)
#include "tst_fixedassetwidget.moc"
