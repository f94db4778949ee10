// The Collections page of the products page: products grouped by collection, services left
// out, the banner over the whole catalogue, cards with stock by colour and size, the click
// that asks to sell; and the tab that shows only for clothing and footwear shops.

#include "../../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/reports/backgroundread.h"
#include "support/statementcounter.h"
#include "pages/inventory/collectionpage.h"
#include "pages/inventory/itemwidget.h"
#include "variant/collectionreads.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSemaphore>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>

using namespace ItemFixture;

namespace {

int addProduct(const QString& name, const QString& collection, double stock, const QString& type = "Product")
{
    QVariantMap p = product(name, name.toUpper().remove(' '), 100);
    p.insert(QStringLiteral("collection"), collection);
    p.insert(QStringLiteral("item_type"), type);
    p.insert(QStringLiteral("opening_qty"), stock);
    return DatabaseManager::instance().addItem(p);
}

void addVariants(int itemId, const QStringList& sizes, const QStringList& colors, double stock)
{
    Variant::VariantService& service = Variant::VariantService::instance();
    service.createVariantMatrix(itemId, sizes, colors);
    for (const QVariantMap& v : service.variantsForItem(itemId, false))
        service.adjustVariantStock(v.value(QStringLiteral("id")).toInt(), stock, 0, QStringLiteral("opening"), 0);
}

QStringList tabTexts(const CollectionPage& page)
{
    QStringList out;
    for (int i = 0; i < page.tabBar()->count(); ++i)
        out << page.tabBar()->tabText(i);
    return out;
}

QStringList cardNames(const CollectionPage& page)
{
    QStringList out;
    for (CollectionCard* c : page.cards())
        out << c->findChild<QLabel*>(QStringLiteral("colName"))->text();
    return out;
}

QString stat(const CollectionPage& page, int index)
{
    return page.findChild<QWidget*>(QStringLiteral("colBanner"))
        ->findChildren<QLabel*>()
        .at(2 + index * 2)
        ->text();
}

} // namespace

class TstCollectionPage : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='serial_tracking_enabled'"));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Clothing')"));
    }

    // Collections that differ in case or blanks share a tab named as the first product in
    // name order spells it; products without one get their own tab; services count nowhere.
    void groupsTabsAndExcludesServices()
    {
        addProduct(QStringLiteral("Anorak"), QStringLiteral(" winter "), 2);
        addProduct(QStringLiteral("Boots"), QStringLiteral("Winter"), 3);
        addProduct(QStringLiteral("Cardigan"), QStringLiteral("Eid"), 1);
        addProduct(QStringLiteral("Dress"), QString(), 0);
        addProduct(QStringLiteral("Alteration"), QStringLiteral("Winter"), 0, QStringLiteral("Service"));
        CollectionPage page;
        page.resize(1200, 800);
        page.reload();
        QCOMPARE(tabTexts(page), (QStringList{"All  (4)", "Eid  (1)", "winter  (2)", "No Collection  (1)"}));
        QCOMPARE(stat(page, 0), QStringLiteral("2")); // collections
        QCOMPARE(stat(page, 1), QStringLiteral("4")); // products, the service left out
        QCOMPARE(stat(page, 3), QStringLiteral("6")); // total stock
        QCOMPARE(cardNames(page), (QStringList{"Anorak", "Boots", "Cardigan", "Dress"}));
        // Shown 1200 pixels wide, the cards flow into as many 330-pixel columns as fit.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* viewport = page.findChild<QScrollArea*>()->viewport();
        QTRY_COMPARE(page.columns(), qMax(1, (viewport->width() - 8) / 330));
        QVERIFY(page.columns() >= 3);

        page.tabBar()->setCurrentIndex(2);
        QCOMPARE(cardNames(page), (QStringList{"Anorak", "Boots"}));
        page.tabBar()->setCurrentIndex(3);
        QCOMPARE(cardNames(page), (QStringList{"Dress"}));
        QCOMPARE(page.cards().first()->findChild<QLabel*>(QStringLiteral("colBadge"))->text(),
                 QStringLiteral("No collection"));

        // Search within the tab, by name or SKU in any case; the banner does not follow.
        page.tabBar()->setCurrentIndex(0);
        page.searchField()->setText(QStringLiteral("bOOt"));
        QCOMPARE(cardNames(page), (QStringList{"Boots"}));
        page.searchField()->setText(QStringLiteral("ANORAK"));
        QCOMPARE(cardNames(page), (QStringList{"Anorak"}));
        page.searchField()->setText(QStringLiteral("   "));
        QCOMPARE(page.cards().size(), 4);
        QCOMPARE(stat(page, 1), QStringLiteral("4"));
        page.sortBox()->setCurrentIndex(1);
        QCOMPARE(cardNames(page).first(), QStringLiteral("Boots"));

        // A reload that empties the chosen collection falls back to All.
        page.tabBar()->setCurrentIndex(1);
        exec(QStringLiteral("UPDATE items SET collection='Winter' WHERE name='Cardigan'"));
        page.reload();
        QCOMPARE(page.tabBar()->currentIndex(), 0);
        QCOMPARE(tabTexts(page), (QStringList{"All  (4)", "winter  (3)", "No Collection  (1)"}));
    }

    // Six colours show four rows and the more-colours line; eight sizes of one colour show six
    // pills, "+2" and the colour's whole total.
    void variantCardShowsStockByColourAndSize()
    {
        const int tee = addProduct(QStringLiteral("Tee"), QStringLiteral("Basics"), 0);
        addVariants(tee, {QStringLiteral("M")},
                    {"Red", "Blue", "Green", "Black", "White", "Pink"}, 1);
        const int sock = addProduct(QStringLiteral("Sock"), QStringLiteral("Basics"), 0);
        addVariants(sock, {"1", "2", "3", "4", "5", "6", "7", "8"}, {QStringLiteral("Grey")}, 2);
        CollectionPage page;
        page.resize(1200, 800);
        page.reload();
        QCOMPARE(stat(page, 2), QStringLiteral("14")); // variants
        QCOMPARE(stat(page, 3), QStringLiteral("22")); // stock: 6 x 1 + 8 x 2
        QList<CollectionCard*> cards = page.cards();
        QCOMPARE(cards.size(), 2);
        CollectionCard* sockCard = cards.at(0);
        CollectionCard* teeCard = cards.at(1);
        QCOMPARE(teeCard->findChildren<QWidget*>(QStringLiteral("colColourRow")).size(), 4);
        QCOMPARE(teeCard->findChild<QLabel*>(QStringLiteral("colMoreColours"))->text(),
                 QStringLiteral("+ 2 more colour(s) \u2014 click to sell"));
        QCOMPARE(sockCard->findChildren<QLabel*>(QStringLiteral("colPill")).size(), 6);
        QCOMPARE(sockCard->findChild<QLabel*>(QStringLiteral("colMoreSizes"))->text(), QStringLiteral("+2"));
        QCOMPARE(sockCard->findChild<QLabel*>(QStringLiteral("colColourTotal"))->text(), QStringLiteral("= 16"));
        const int plain = addProduct(QStringLiteral("Umbrella"), QStringLiteral("Basics"), 4);
        Q_UNUSED(plain);
        page.reload();
        QVERIFY(page.cards().last()->findChild<QLabel*>(QStringLiteral("colPlain")));
    }

    // A reload reads the figures in one pass and the variants of the cards it shows at once:
    // as many statements touch the variant table for five variant products as for one (the
    // figures, the first cards, their variants).
    void reloadReadsVariantsOnceForTheCatalogue()
    {
        addVariants(addProduct(QStringLiteral("Tee 0"), QStringLiteral("Basics"), 0), {"S"}, {"Red"}, 1);
        CollectionPage page;
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        page.reload();
        const int forOne = counter.count(QStringLiteral("item_variants"));
        for (int i = 1; i < 5; ++i)
            addVariants(addProduct(QStringLiteral("Tee %1").arg(i), QStringLiteral("Basics"), 0), {"S"}, {"Red"}, 1);
        counter.clear();
        page.reload();
        QCOMPARE(page.cards().size(), 5);
        QCOMPARE(counter.count(QStringLiteral("item_variants")), forOne);
        QVERIFY2(forOne <= 3, qPrintable(counter.statements().join(QLatin1Char('\n'))));
        QCOMPARE(page.cards().first()->findChildren<QLabel*>(QStringLiteral("colPill")).size(), 1);
    }

    // Names, SKUs and badges are data: shown as typed.
    void namesAndBadgesArePlainText()
    {
        addProduct(QStringLiteral("<b>Bold</b> shirt"), QStringLiteral("<i>Eid</i>"), 1);
        CollectionPage page;
        page.reload();
        CollectionCard* card = page.cards().first();
        for (const char* name : {"colName", "colSku", "colBadge"}) {
            QLabel* l = card->findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(l && l->textFormat() == Qt::PlainText, name);
        }
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("colName"))->text(), QStringLiteral("<b>Bold</b> shirt"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("colBadge"))->text(), QStringLiteral("<i>Eid</i>"));
    }

    void leftPressOpensTheProductAfterThePress()
    {
        const int id = addProduct(QStringLiteral("Coat"), QStringLiteral("Winter"), 1);
        CollectionPage page;
        page.reload();
        QList<int> opened;
        page.onOpenItem = [&](int item) { opened << item; };
        CollectionCard* card = page.cards().first();
        QTest::mouseClick(card, Qt::RightButton);
        QTest::mouseClick(card, Qt::LeftButton);
        QVERIFY(opened.isEmpty()); // not inside the card's own handler
        QTRY_COMPARE(opened, QList<int>{id});
    }

    void helpers()
    {
        QCOMPARE(CollectionPage::swatch(QStringLiteral("Navy Blue")).name(), QStringLiteral("#1e3a8a"));
        QCOMPARE(CollectionPage::swatch(QStringLiteral(" GREY")).name(), QStringLiteral("#9ca3af"));
        QCOMPARE(CollectionPage::swatch(QStringLiteral("Multi-colour")).name(), QStringLiteral("#a855f7"));
        QCOMPARE(CollectionPage::swatch(QString()).name(), QStringLiteral("#94a3b8"));
        const QString red = CollectionPage::stockCss(0, 5);
        const QString amber = CollectionPage::stockCss(5, 5);
        const QString green = CollectionPage::stockCss(6, 5);
        QVERIFY(red.contains(QStringLiteral("#FEE2E2")));
        QCOMPARE(CollectionPage::stockCss(3, 5), amber);
        QVERIFY(amber.contains(QStringLiteral("#FEF3C7")));
        QVERIFY(green.contains(QStringLiteral("#DCFCE7")));
        QCOMPARE(CollectionPage::stockCss(1, 0), green);
        QCOMPARE(CollectionPage::num(5), QStringLiteral("5"));
        QCOMPARE(CollectionPage::num(2.5), QStringLiteral("2.50"));
    }

    // A keystroke shows the cards it built before without building them again, and a long
    // catalogue is read and placed a batch at a time as the grid scrolls; a reload builds them
    // anew.
    void cardsKeptAndPlacedInBatches()
    {
        for (int i = 0; i < 90; ++i)
            QVERIFY(addProduct(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Eid"), 1)
                    > 0);
        CollectionPage page;
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        StatementCounter counter(DatabaseManager::instance().database());
        page.reload();
        // The figures in one pass, kept by product, and one batch of cards: no other read of
        // every product.
        for (const QString& sql : counter.statements()) {
            if (sql.contains(QLatin1String("FROM items")))
                QVERIFY2(sql.startsWith(QLatin1String("INSERT OR REPLACE INTO collection_item_figures"))
                             || sql.contains(QLatin1String("LIMIT")),
                         qPrintable(sql));
        }
        // One page of cards (the kept figures take their own bounded reads).
        QCOMPARE(counter.count(QStringLiteral("OFFSET")), 1);
        const QList<CollectionCard*> shown = page.cards();
        // The rows the grid shows and one more: enough to scroll, far fewer than the catalogue.
        QVERIFY2(shown.size() >= 2 * page.columns() && shown.size() < 90, qPrintable(QString::number(shown.size())));
        QCOMPARE(cardNames(page).first(), QStringLiteral("Item 00"));
        QCOMPARE(stat(page, 1), QStringLiteral("90"));

        page.searchField()->setText(QStringLiteral("item 0"));
        QCOMPARE(cardNames(page), (QStringList{"Item 00", "Item 01", "Item 02", "Item 03", "Item 04", "Item 05",
                                               "Item 06", "Item 07", "Item 08", "Item 09"}));
        for (CollectionCard* card : page.cards())
            QVERIFY(shown.contains(card));
        page.searchField()->clear();
        QCOMPARE(page.cards(), shown);

        auto* scroll = page.findChild<QScrollArea*>();
        for (int step = 0; step < 10 && page.cards().size() < 90; ++step) {
            QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(page.cards().size(), 90);
        QCOMPARE(cardNames(page).last(), QStringLiteral("Item 89"));

        // A reload with nothing changed leaves the page as it is; after a change it builds
        // anew only the card of the product that changed, the others stay as they were.
        const QPointer<CollectionCard> old = shown.first();
        const QPointer<CollectionCard> second = shown.at(1);
        page.reload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old.isNull());
        exec(QStringLiteral("UPDATE items SET name='Item 00 long' WHERE name='Item 00'"));
        page.reload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
        QCOMPARE(page.cards().size(), shown.size());
        QCOMPARE(cardNames(page).first(), QStringLiteral("Item 00 long"));
        QVERIFY(!second.isNull());
        QCOMPARE(page.cards().at(1), second.data());
        // A sale of another product: its card shows the stock left, no other card is built.
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=0 WHERE item_id=(SELECT id FROM items WHERE name='Item 01')"));
        const QPointer<CollectionCard> first = page.cards().first();
        page.reload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(second.isNull());
        QCOMPARE(page.cards().first(), first.data());
        QCOMPARE(page.cards().at(1)->findChild<QLabel*>(QStringLiteral("colName"))->text(), QStringLiteral("Item 01"));
        QCOMPARE(stat(page, 3), QStringLiteral("89"));
        // The same product again, after the page took its first change.
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=5 WHERE item_id=(SELECT id FROM items WHERE name='Item 01')"));
        page.reload();
        QCOMPARE(stat(page, 3), QStringLiteral("94"));
    }

    // Chosen in a shown window, the page builds the cards it shows once it is shown and
    // sized, not a batch for the size it had while hidden.
    void aPageAboutToShowBuildsWhatItShows()
    {
        for (int i = 0; i < 60; ++i)
            QVERIFY(addProduct(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Eid"), 1)
                    > 0);
        QWidget window;
        auto* stack = new QStackedWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(stack);
        stack->addWidget(new QLabel(QStringLiteral("another tab")));
        auto* page = new CollectionPage;
        stack->addWidget(page);
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        page->reload();
        QVERIFY(page->findChildren<CollectionCard*>().isEmpty());
        stack->setCurrentWidget(page);
        QTRY_VERIFY(!page->cards().isEmpty());
        QCoreApplication::processEvents();
        const int rows = page->findChild<QScrollArea*>()->viewport()->height() / 200 + 2;
        QCOMPARE(page->cards().size(), rows * page->columns());
        QCOMPARE(page->findChildren<CollectionCard*>().size(), page->cards().size());
    }

    // The figures are kept, in the file too, while nothing they show changes: a reload of an
    // unchanged catalogue (also in a later session) reads no product, and every kind of change
    // the page shows is read on the next reload, from the products it touched.
    void keptFiguresFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("figures"); // tabs; variants; stock; value
        const QString branch = QStringLiteral("(SELECT id FROM branches ORDER BY id LIMIT 1)");
        QTest::newRow("nothing") << QString() << QStringLiteral("All  (2)|Eid  (2);2;7;700");
        QTest::newRow("stock sold") << QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id="
                                                      "(SELECT id FROM items WHERE name='Coat')")
                                    << QStringLiteral("All  (2)|Eid  (2);2;6;600");
        QTest::newRow("branch price") << QStringLiteral("UPDATE item_branches SET sale_price=200 WHERE item_id="
                                                        "(SELECT id FROM items WHERE name='Coat') AND branch_id=")
                + branch << QStringLiteral("All  (2)|Eid  (2);2;7;1000");
        QTest::newRow("collection renamed") << QStringLiteral("UPDATE items SET collection='Winter' WHERE name='Coat'")
                                            << QStringLiteral("All  (2)|Eid  (1)|Winter  (1);2;7;700");
        QTest::newRow("product removed") << QStringLiteral("DELETE FROM items WHERE name='Coat'")
                                         << QStringLiteral("All  (1)|Eid  (1);2;4;400");
        QTest::newRow("size stock") << QStringLiteral("UPDATE item_variant_stock SET quantity=quantity+5")
                                    << QStringLiteral("All  (2)|Eid  (2);2;17;1700");
        QTest::newRow("size added") << QStringLiteral("INSERT INTO item_variants (item_id, sku, size, color) SELECT "
                                                      "id, 'TEE-XL', 'XL', 'Red' FROM items WHERE name='Tee'")
                                    << QStringLiteral("All  (2)|Eid  (2);3;7;700");
    }

    void keptFiguresFollowEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, figures);
        addProduct(QStringLiteral("Coat"), QStringLiteral("Eid"), 3);
        addVariants(addProduct(QStringLiteral("Tee"), QStringLiteral("Eid"), 0), {"S", "M"}, {"Red"}, 2);
        CollectionPage page;
        page.reload();
        QCOMPARE(tabTexts(page).join('|') + ';' + stat(page, 3), QStringLiteral("All  (2)|Eid  (2);7"));
        const auto shown = [&page] {
            return tabTexts(page).join('|') + ';' + stat(page, 2) + ';' + stat(page, 3) + ';'
                + QString::number(Variant::Collections::overview()->value, 'f', 0);
        };
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        if (!change.isEmpty())
            exec(change);
        // A later session: the process's own kept figures are gone, the file's stay.
        ItemListCounts::forget();
        counter.clear();
        page.reload();
        // After a change only the products it touched are read again, never the catalogue
        // in a grouped pass.
        QCOMPARE(counter.count(QStringLiteral("GROUP BY")), 0);
        if (change.isEmpty())
            QCOMPARE(counter.count(QStringLiteral("FROM items")), 0);
        for (const QString& sql : counter.statements()) {
            if (sql.contains(QLatin1String("FROM items")))
                QVERIFY2(sql.contains(QLatin1String("LIMIT")) || sql.contains(QLatin1String("i.id IN (SELECT item_id "
                                                                                           "FROM collection_changes")),
                         qPrintable(sql));
        }
        QCOMPARE(shown(), figures);
    }

    // A file the figures cannot be kept in (opened read-only) still shows them right, read
    // in one grouped pass; once it can be written again they are kept and follow changes.
    void figuresShownWhereTheyCannotBeKept()
    {
        addProduct(QStringLiteral("Coat"), QStringLiteral("Eid"), 3);
        CollectionPage page;
        page.reload();
        QCOMPARE(stat(page, 3), QStringLiteral("3"));
        const QString coat = QStringLiteral("(SELECT id FROM items WHERE name='Coat')");
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=5 WHERE item_id=") + coat);
        exec(QStringLiteral("PRAGMA query_only=ON"));
        ItemListCounts::forget();
        page.reload();
        exec(QStringLiteral("PRAGMA query_only=OFF"));
        QCOMPARE(stat(page, 3), QStringLiteral("5"));
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=7 WHERE item_id=") + coat);
        page.reload();
        QCOMPARE(stat(page, 3), QStringLiteral("7"));
    }

    // On a catalogue too large for the interface thread, the first read of the figures on a
    // file (none kept yet) runs on a connection of its own: meanwhile the page says so and
    // shows its cards, then it shows the figures right; the next reload reads the kept ones.
    void firstPassOnALargeCatalogueRunsApart()
    {
        const QString branch = QString::number(m_session.biz.mainBranch);
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2500) "
                            "INSERT INTO items (item_code, name, sku, sale_price, is_active, item_type, collection) "
                            "SELECT 'BIG-' || i, 'Big ' || printf('%05d', i), 'BG' || i, 10, 1, 'Product', "
                            "CASE i % 2 WHEN 0 THEN 'Eid' ELSE 'Winter' END FROM n"));
        exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) SELECT id, %1, 10 FROM items "
                            "WHERE item_code LIKE 'BIG-%'").arg(branch));
        exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 2 "
                            "FROM items WHERE item_code LIKE 'BIG-%'").arg(branch));
        // A file with no kept figures (the first read after this version comes in).
        exec(QStringLiteral("DELETE FROM collection_scope_figures"));
        ItemListCounts::forget();
        // The pass waits where it runs until the page has been looked at.
        QSemaphore go;
        QAtomicInt passes;
        BackgroundRead::setProbe([&go, &passes](const ReportJob::Control&) {
            passes.ref();
            go.acquire();
        });
        CollectionPage page;
        page.resize(1200, 800);
        page.show();
        page.reload();
        auto* loading = page.findChild<QLabel*>(QStringLiteral("collectionLoading"));
        QVERIFY(loading);
        QVERIFY(page.readingFigures());
        QVERIFY(loading->isVisible());
        QCOMPARE(loading->text(), QStringLiteral("Reading the collections' figures\u2026"));
        QCOMPARE(stat(page, 1), QStringLiteral("\u2026"));
        QTRY_VERIFY(!page.cards().isEmpty());
        QCOMPARE(cardNames(page).value(0), QStringLiteral("Big 00001"));
        // A reload meanwhile starts no second pass.
        page.reload();
        go.release();
        QTRY_VERIFY(!page.readingFigures());
        BackgroundRead::setProbe({});
        QCOMPARE(passes.loadRelaxed(), 1);
        QVERIFY(!loading->isVisible());
        QCOMPARE(tabTexts(page), (QStringList{"All  (2500)", "Eid  (1250)", "Winter  (1250)"}));
        QCOMPARE(stat(page, 0), QStringLiteral("2"));
        QCOMPARE(stat(page, 1), QStringLiteral("2500"));

        exec(QStringLiteral("UPDATE item_branch_stock SET qty=0 WHERE item_id=(SELECT id FROM items WHERE "
                            "item_code='BIG-7')"));
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        page.reload();
        QVERIFY(!page.readingFigures());
        QCOMPARE(counter.count(QStringLiteral("GROUP BY")), 0);
        QCOMPARE(Variant::Collections::overview()->stock, 4998.0);
    }

    // The products page carries the tab in the apparel modes only, makes its page when the
    // tab is first chosen and asks to sell on a click.
    void productsPageHostsTheTab()
    {
        const int id = addProduct(QStringLiteral("Hat"), QStringLiteral("Summer"), 1);
        ItemWidget page;
        page.refreshData();
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("productTabs"));
        QVERIFY(tabs && !page.findChild<CollectionPage*>());
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i).trimmed() == QLatin1String("Collections"))
                index = i;
        }
        QVERIFY(index >= 0);
        QVERIFY(tabs->isTabVisible(index));
        tabs->setCurrentIndex(index);
        auto* collections = page.findChild<CollectionPage*>();
        QVERIFY(collections && tabs->widget(index)->isAncestorOf(collections));
        QCOMPARE(collections->cards().size(), 1);
        QSignalSpy sale(&page, &ItemWidget::requestSale);
        QTest::mouseClick(collections->cards().first(), Qt::LeftButton);
        QTRY_COMPARE(sale.size(), 1);
        QCOMPARE(sale.first().first().toInt(), id);

        exec(QStringLiteral("UPDATE settings SET value='General' WHERE key='business_mode'"));
        page.refreshData();
        QVERIFY(!tabs->isTabVisible(index));
    }
};

ORVANE_TEST_MAIN(TstCollectionPage)
#include "tst_collectionpage.moc"
