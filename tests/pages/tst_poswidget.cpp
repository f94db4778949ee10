#include "branch/branchfixture.h"
#include "core/testhooks.h"
#include "data/reports/backgroundread.h"
#include "data/settings/permissioncheck.h"
#include "pages/inventory/productimages.h"
#include "pages/pos/posproductcard.h"
#include "pages/pos/posstyles.h"
#include "pages/pos/poswidget.h"
#include "support/statementcounter.h"
#include "pages/shared/productdetaildialog.h"
#include "support/testmain.h"
#include "sync/pulledstockrebuild.h"
#include "ui/guidecoach.h"
#include "ui/dialogs.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QFontMetrics>
#include <QTimer>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace BranchFixture;

namespace {

// Answers every message box with OK and keeps what was shown.
class Recorder : public Dialogs::Handler
{
public:
    Dialogs::Reply handle(const Dialogs::Request& r) override
    {
        shown << r.title + QStringLiteral(" | ") + r.text;
        Dialogs::Reply reply;
        reply.button = r.kind == Dialogs::Kind::Question ? questionAnswer : QMessageBox::Ok;
        return reply;
    }
    QStringList shown;
    QMessageBox::StandardButton questionAnswer = QMessageBox::Yes;
};

struct ItemSetup
{
    QString name;
    double stock = 10;
    double price = 100;
    QString type = QStringLiteral("Product");
    int trackSerial = 0;
    QString barcode;
    int categoryId = 0;
};

} // namespace

class PosWidgetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PosWidget> m_page;
    Recorder m_dialogs;
    int m_main = 0;

    int item(const ItemSetup& s)
    {
        const int id = addItem(s.name);
        if (id <= 0)
            return 0;
        const bool ok = exec(QStringLiteral("UPDATE items SET item_type=?, track_serial=?, barcode=?, category_id=?, "
                                            "sale_price=?, is_active=1 WHERE id=?"),
                             {s.type, s.trackSerial, s.barcode.isEmpty() ? QVariant() : QVariant(s.barcode),
                              s.categoryId > 0 ? QVariant(s.categoryId) : QVariant(), s.price, id})
            && assignItem(id, m_main) && setStock(id, m_main, s.stock)
            && exec(QStringLiteral("UPDATE item_branches SET sale_price=?, wholesale_price=0 WHERE item_id=?"),
                    {s.price, id});
        return ok ? id : 0;
    }
    QVariantMap record(int id) { return DatabaseManager::instance().getItem(id); }
    void setSearch(const QString& text)
    {
        const QSignalBlocker block(m_page->productSearch);
        m_page->productSearch->setText(text);
    }
    QList<PosWidget::CartLine>& cart() { return m_page->m_cart; }
    // Makes the grid exactly `cols` columns wide and tall enough never to scroll.
    void gridColumns(int cols, int height = 4000)
    {
        QScrollArea* s = m_page->productScroll;
        const int width = cols * 166 - 10 + 4 + s->verticalScrollBar()->sizeHint().width();
        s->setFixedWidth(width);
        s->setFixedHeight(height);
        m_page->resize(width + 600, height + 200);
        m_page->layout()->activate();
        QCOMPARE(m_page->calcGridCols(), cols);
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        QVERIFY(m_main > 0);
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"), m_main);
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().branchId(), m_main);
        Dialogs::setHandler(&m_dialogs);
        m_dialogs.shown.clear();
        m_page = std::make_unique<PosWidget>();
    }
    void cleanup()
    {
        m_page.reset();
        Dialogs::setHandler(nullptr);
        m_env.reset();
    }

    // 100 items at 7 columns: a first batch of 63 in whole rows, then 28 more while the view
    // does not scroll, then the rest; one column starts with 60.
    void gridFillsInBatches_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("7 columns") << 7 << QList<int>{63, 91, 100, 100};
        QTest::newRow("1 column") << 1 << QList<int>{60, 84, 100, 100};
        QTest::newRow("5 columns") << 5 << QList<int>{60, 84, 100, 100};
    }
    void gridFillsInBatches()
    {
        QFETCH(int, cols);
        QFETCH(QList<int>, steps);
        for (int i = 0; i < 100; ++i)
            QVERIFY(item({QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'))}) > 0);
        m_page->refreshData();
        gridColumns(cols);
        m_page->rebuildProductGrid();
        QCOMPARE(m_page->m_gridCols, cols);
        // What the view does not show of the first batch is made in the turns after; here
        // those turns are taken at once.
        for (int turn = 0; m_page->firstBatchPending() && turn < 100; ++turn)
            m_page->continueFirstBatch(m_page->m_gridGeneration, PosStyles::firstGridBatch(cols));
        QList<int> got{m_page->m_gridLoaded};
        for (int i = 1; i < steps.size(); ++i) {
            m_page->fillGridIfShort();
            got << m_page->m_gridLoaded;
        }
        QCOMPARE(got, steps);
        QCOMPARE(m_page->productGrid->count(), 100);
        // Only what the grid shows was read, plus one record to see the end.
        QVERIFY(m_page->m_shownComplete);
        QCOMPARE(m_page->m_shownItems.size(), 100);
        // Cards are in name order and carry their item id.
        auto* first = m_page->productGrid->itemAtPosition(0, 0)->widget();
        QCOMPARE(first->property("itemId").toInt(), m_page->m_shownItems.first().value("id").toInt());
        QCOMPARE(m_page->m_shownItems.first().value("name").toString(), QStringLiteral("Item 000"));
    }

    // A view of three rows' height: its rows and one more are made in the turn of the
    // build, the rest of the first batch three rows a turn after, in name order; a second
    // build drops the batches of the one before.
    void firstBatchFollowsTheRowsInSight()
    {
        for (int i = 0; i < 100; ++i)
            QVERIFY(item({QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'))}) > 0);
        m_page->refreshData();
        gridColumns(5, 450);
        QCOMPARE(m_page->visibleGridRows(), 4);
        m_page->rebuildProductGrid();
        m_page->rebuildProductGrid();
        QCOMPARE(m_page->m_gridLoaded, 20);
        QCOMPARE(m_page->productGrid->count(), 20);
        QVERIFY(m_page->firstBatchPending());
        QTRY_VERIFY(!m_page->firstBatchPending());
        QCOMPARE(m_page->m_gridLoaded, 60);
        QCOMPARE(m_page->productGrid->count(), 60);
        for (int i = 0; i < 60; ++i) {
            QLayoutItem* at = m_page->productGrid->itemAtPosition(i / 5, i % 5);
            QVERIFY2(at && at->widget(), qPrintable(QString::number(i)));
            QCOMPARE(at->widget()->property("itemId").toInt(), m_page->m_shownItems.at(i).value("id").toInt());
        }
    }

    // The sale tour: 16 steps, 15 without payment-method buttons; a product put into the
    // cart on "Tap a product" moves the tour on by itself; the last Next reads "Finish" and
    // ends the tour as completed.
    void saleTour_data()
    {
        QTest::addColumn<bool>("paymentButtons");
        QTest::addColumn<int>("steps");
        QTest::newRow("payment buttons") << true << 16;
        QTest::newRow("no payment buttons") << false << 15;
    }
    void saleTour()
    {
        QFETCH(bool, paymentButtons);
        QFETCH(int, steps);
        const int id = item({QStringLiteral("Charger")});
        QVERIFY(id > 0);
        m_page->resize(1280, 720);
        m_page->show();
        if (!paymentButtons) {
            for (QAbstractButton* b : m_page->paymentGroup->buttons())
                m_page->paymentGroup->removeButton(b);
        }
        GuideTour::begin();
        int stepCount = 0;
        int afterCart = -1;
        QString cardTitle;
        QString finishCaption;
        auto* poll = new QTimer(m_page.get());
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, m_page.get(), [&, poll] {
            GuideCoach* coach = m_page->findChild<GuideCoach*>();
            if (!coach || coach->isDone())
                return;
            poll->stop();
            stepCount = coach->stepCount();
            auto* next = coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"));
            auto* title = coach->bubble()->findChild<QLabel*>(QStringLiteral("coachTitle"));
            next->click();
            next->click();
            cardTitle = title->text().section(QLatin1Char('\n'), 0, 0);
            m_page->onProductCardClicked(id);
            QTest::qWaitFor([coach] { return coach->currentIndex() == 3; }, 60000);
            afterCart = coach->currentIndex();
            while (coach->currentIndex() + 1 < coach->stepCount())
                next->click();
            finishCaption = next->text();
            next->click();
        });
        poll->start();
        m_page->runSaleGuide();
        const bool aborted = GuideTour::aborted();
        GuideTour::end();
        QCOMPARE(stepCount, steps);
        QCOMPARE(cardTitle, QStringLiteral("Tap a product"));
        QCOMPARE(afterCart, 3);
        QCOMPARE(finishCaption, GuideTour::t("Finish", "শেষ করুন"));
        QVERIFY(!aborted);
        QCOMPARE(cart().size(), 1);
    }

    void firstBatchSizes()
    {
        const QList<QPair<int, int>> cases = {{1, 60}, {5, 60}, {7, 63}, {8, 64}, {9, 72}, {12, 96}};
        for (const auto& [cols, batch] : cases)
            QCOMPARE(PosStyles::firstGridBatch(cols), batch);
    }

    // The category bar comes up at once with its categories; their counts, a count of the
    // whole catalogue, are made off the interface thread and fill the captions when done.
    void categoryCountsDoNotHoldTheBar()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Tools')")));
        const int tools = scalar(QStringLiteral("SELECT id FROM categories WHERE name='Tools'")).toInt();
        QVERIFY(item({QStringLiteral("Hammer"), 1, 10, QStringLiteral("Product"), 0, {}, tools}) > 0);
        QVERIFY(item({QStringLiteral("Loose")}) > 0);

        std::atomic<bool> release{false};
        std::atomic<int> held{0};
        BackgroundRead::setProbe([&](const ReportJob::Control&) {
            ++held;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        const auto noProbe = qScopeGuard([&] {
            release = true;
            BackgroundRead::setProbe({});
        });
        m_page->refreshData();
        QButtonGroup* g = m_page->categoryGroup;
        QCOMPARE(g->buttons().size(), 2);
        QTRY_COMPARE(held.load(), 1);
        QVERIFY2(g->button(0)->text().endsWith(QStringLiteral("All (\u2026)")), qPrintable(g->button(0)->text()));
        QVERIFY2(g->button(tools)->text().endsWith(QStringLiteral("Tools (\u2026)")), qPrintable(g->button(tools)->text()));

        release = true;
        QTRY_VERIFY2(g->button(0)->text().endsWith(QStringLiteral("All (2)")), qPrintable(g->button(0)->text()));
        QVERIFY2(g->button(tools)->text().endsWith(QStringLiteral("Tools (1)")), qPrintable(g->button(tools)->text()));
        QVERIFY(g->button(0)->isChecked());

        // Counted once: the next show reads what was counted.
        m_page->refreshData();
        QVERIFY2(g->button(0)->text().endsWith(QStringLiteral("All (2)")), qPrintable(g->button(0)->text()));
        QCOMPARE(held.load(), 1);
    }

    // Eleven categories: the ninth takes the palette row of "All" again; "&" is doubled on
    // the button (shown once) and kept in the tooltip; counts are per category.
    void categoryBar()
    {
        QList<int> cats;
        for (int i = 1; i <= 11; ++i) {
            const QString name = i == 3 ? QStringLiteral("Tools & Parts") : QStringLiteral("Cat %1").arg(i);
            QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES (?)"), {name}));
            cats << scalar(QStringLiteral("SELECT id FROM categories WHERE name=?"), {name}).toInt();
        }
        QVERIFY(item({QStringLiteral("Hammer"), 1, 10, QStringLiteral("Product"), 0, {}, cats.at(2)}) > 0);
        QVERIFY(item({QStringLiteral("Saw"), 1, 10, QStringLiteral("Product"), 0, {}, cats.at(2)}) > 0);
        QVERIFY(item({QStringLiteral("Loose")}) > 0);
        m_page->refreshData();

        QButtonGroup* g = m_page->categoryGroup;
        QCOMPARE(g->buttons().size(), 1 + m_page->m_categories.size());
        auto* all = g->button(0);
        QVERIFY(all->isChecked());
        QTRY_VERIFY(all->text().endsWith(QStringLiteral("All (3)")));
        auto* tools = g->button(cats.at(2));
        QVERIFY2(tools->text().endsWith(QStringLiteral("Tools && Parts (2)")), qPrintable(tools->text()));
        QCOMPARE(tools->toolTip(), QStringLiteral("Tools & Parts"));
        // Button k of the bar takes palette row k mod 9.
        int k = 0;
        for (const QVariantMap& c : std::as_const(m_page->m_categories)) {
            ++k;
            const int id = c.value("id").toInt();
            const PosStyles::CategoryPalette pal = PosStyles::categoryPalette(k % 9);
            QVERIFY(g->button(id)->styleSheet().contains(QLatin1String(pal.background)));
            QVERIFY(g->button(id)->text().startsWith(pal.icon + QStringLiteral("  ")));
        }
        QCOMPARE(PosStyles::categoryPaletteRow(9), 0);
        QCOMPARE(PosStyles::categoryPaletteRow(10), 1);
        QCOMPARE(QLatin1String(PosStyles::categoryPalette(9).background), QLatin1String("#dbeafe"));

        // A category narrows the grid; a refresh lists everything with "All" checked.
        m_page->onCategoryClicked(cats.at(2));
        QCOMPARE(m_page->m_shownItems.size(), 2);
        m_page->refreshData();
        QCOMPARE(m_page->m_currentCategoryId, 0);
        QCOMPARE(m_page->m_shownItems.size(), 3);
        QVERIFY(g->button(0)->isChecked());
    }

    // Enter in the search box: a variant code first (a rescan raises the line), then an
    // exact item code in any case, then a serial (only with tracking on), then the name.
    void searchOrder()
    {
        auto& vs = Variant::VariantService::instance();
        const int tee = item({QStringLiteral("Tee"), 0, 300});
        QString err;
        QVERIFY2(vs.setItemHasVariants(tee, true, &err), qPrintable(err));
        const int red = vs.addVariant({{"item_id", tee}, {"size", "M"}, {"color", "Red"}, {"barcode", "VAR-RED-M"},
                                       {"sale_price", 350}},
                                      &err);
        QVERIFY2(red > 0, qPrintable(err));
        const int coded = item({QStringLiteral("Zeta Lamp"), 5, 80, QStringLiteral("Product"), 0,
                                QStringLiteral("ABC123")});
        QVERIFY(item({QStringLiteral("abc123 holder"), 5, 10}) > 0);
        const int phone = item({QStringLiteral("Phone X"), 3, 900, QStringLiteral("Product"), 1});
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?,?,'In Stock',?)"),
                     {phone, QStringLiteral("SN-77"), m_main}));
        m_page->refreshData();

        setSearch(QStringLiteral("VAR-RED-M"));
        m_page->onProductSearch();
        setSearch(QStringLiteral("VAR-RED-M"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 1);
        QCOMPARE(cart().first().variantId, red);
        QCOMPARE(cart().first().qty, 2.0);
        QCOMPARE(cart().first().unitPrice, 350.0);
        QCOMPARE(cart().first().name, QStringLiteral("Tee (M / Red)"));
        QVERIFY(m_page->productSearch->text().isEmpty());

        // The code wins over a name holding the same text, in any letter case.
        setSearch(QStringLiteral("abc123"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 2);
        QCOMPARE(cart().last().itemId, coded);

        // A serial only counts with serial tracking on.
        DatabaseManager::instance().setSerialTrackingEnabled(false);
        TestHooks::reset(TestHooks::kSerialTrackingCache);
        setSearch(QStringLiteral("sn-77"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 2);
        QVERIFY(m_page->m_shownItems.isEmpty()); // fell through to the name filter: no match
        QVERIFY(m_page->productSearch->hasSelectedText());
        DatabaseManager::instance().setSerialTrackingEnabled(true);
        TestHooks::reset(TestHooks::kSerialTrackingCache);
        setSearch(QStringLiteral("sn-77"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 3);
        QCOMPARE(cart().last().itemId, phone);
        QCOMPARE(cart().last().serialNo, QStringLiteral("SN-77"));
        QVERIFY(cart().last().trackSerial);

        // Names: two matches add nothing; one match is added at once.
        setSearch(QStringLiteral("e"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 3);
        QVERIFY(m_page->m_shownItems.size() > 1);
        setSearch(QStringLiteral("holder"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 4);
        QCOMPARE(cart().last().name, QStringLiteral("abc123 holder"));
        // Nothing matches: nothing added, the text stays selected for the next try.
        setSearch(QStringLiteral("no such thing"));
        m_page->onProductSearch();
        QCOMPARE(cart().size(), 4);
        QVERIFY(m_page->m_shownItems.isEmpty());
        QVERIFY(m_page->productSearch->hasSelectedText());
        QVERIFY(m_dialogs.shown.isEmpty());
    }

    // A cart line's price and total show whole, however large: the columns follow their
    // widest figure as lines are added and quantities change.
    void cartFiguresShowWhole()
    {
        m_page->resize(1280, 720);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        const int laptop = item({QStringLiteral("Laptop"), 50, 15000});
        m_page->addToCart(record(laptop), {}, 0, 1.0, QString(), 1);
        QCOMPARE(cart().size(), 1);
        const auto whole = [this]() -> QString {
            QTableWidget* table = m_page->cartTable;
            const QTableWidgetItem* total = table->item(0, 3);
            if (!total)
                return QStringLiteral("no total");
            if (QFontMetrics(total->font()).horizontalAdvance(total->text()) + 10 > table->columnWidth(3))
                return QStringLiteral("total %1 in %2 px").arg(total->text()).arg(table->columnWidth(3));
            const auto* price = table->cellWidget(0, 2)->findChild<QLineEdit*>();
            if (price->fontMetrics().horizontalAdvance(price->text()) + 8 > price->width())
                return QStringLiteral("price %1 in %2 px").arg(price->text()).arg(price->width());
            return QString();
        };
        QTRY_COMPARE(whole(), QString());
        m_page->onQtyChanged(0, 7);
        QCOMPARE(m_page->cartTable->item(0, 3)->text(), UiStyle::moneyGrouped(105000));
        QTRY_COMPARE(whole(), QString());
    }

    void addToCartRules()
    {
        DatabaseManager& db = DatabaseManager::instance();
        db.setSerialTrackingEnabled(true);
        // A box of ten base units (rate 0.1) against a stock of 10.
        const int nails = item({QStringLiteral("Nails"), 10, 5});
        m_page->addToCart(record(nails), {}, 7, 0.1, QStringLiteral("Box"), 1);
        QCOMPARE(cart().size(), 1);
        QCOMPARE(cart().first().conversionRate, 0.1);
        m_page->addToCart(record(nails), {}, 0, 1.0, QStringLiteral("pcs"), 1);
        QCOMPARE(cart().size(), 1);
        QCOMPARE(m_dialogs.shown,
                 QStringList{"Stock | Not enough stock of Nails in Main Branch: 0 pcs available, 1 pcs asked for."});
        m_dialogs.shown.clear();
        // Quantity 0 is refused the same way.
        m_page->addToCart(record(nails), {}, 7, 0.1, QStringLiteral("Box"), 0);
        QCOMPARE(m_dialogs.shown,
                 QStringList{"Stock | Not enough stock of Nails in Main Branch: 0 Box available, 0 Box asked for."});
        m_dialogs.shown.clear();

        // Stock 5 with 2 expired and 1 in the cart: 3 more are refused, 2 pass.
        const int milk = item({QStringLiteral("Milk"), 5, 60});
        QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_remaining, "
                                    "branch_id) VALUES (?,?,?,?,?)"),
                     {milk, QStringLiteral("B-OLD"), QStringLiteral("2020-01-01"), 2.0, m_main}));
        m_page->addToCart(record(milk), {}, 0, 1.0, QString(), 1);
        QCOMPARE(cart().size(), 2);
        m_page->addToCart(record(milk), {}, 0, 1.0, QString(), 3);
        QCOMPARE(m_dialogs.shown,
                 QStringList{"Expired Product | Milk has 2.00 expired unit(s) that cannot be sold.\nSellable "
                             "(non-expired) stock: 2.00"});
        QCOMPARE(cart().at(1).qty, 1.0);
        m_page->addToCart(record(milk), {}, 0, 1.0, QString(), 2);
        QCOMPARE(cart().at(1).qty, 3.0);
        m_dialogs.shown.clear();

        // A service is never stock-checked.
        const int repair = item({QStringLiteral("Repair"), 0, 500, QStringLiteral("Service")});
        m_page->addToCart(record(repair), {}, 0, 1.0, QString(), 1000);
        QCOMPARE(cart().size(), 3);
        QCOMPARE(cart().last().qty, 1000.0);

        // Serials A1 and A2 make one line of 2; A1 again changes nothing.
        const int phone = item({QStringLiteral("Phone"), 5, 900, QStringLiteral("Product"), 1});
        m_page->addToCart(record(phone), {QStringLiteral("A1")}, 0, 1.0, QString(), 1);
        m_page->addToCart(record(phone), {QStringLiteral("A2")}, 0, 1.0, QString(), 1);
        m_page->addToCart(record(phone), {QStringLiteral("A1")}, 0, 1.0, QString(), 1);
        QCOMPARE(cart().size(), 4);
        const PosWidget::CartLine& line = cart().last();
        QCOMPARE(line.serialNo, QStringLiteral("A1,A2"));
        QCOMPARE(line.qty, 2.0);
        const int row = int(cart().size()) - 1;
        QCOMPARE(m_page->cartTable->rowHeight(row), 54);
        QWidget* qtyCell = m_page->cartTable->cellWidget(row, 1);
        QVERIFY(qtyCell->findChild<QLineEdit*>()->isReadOnly());
        for (QPushButton* b : qtyCell->findChildren<QPushButton*>())
            QVERIFY(!b->isEnabled());
        QVERIFY(m_dialogs.shown.isEmpty());

        // Line amount: rate 2, price 100, qty 3 totals 150; a rate of 0 counts as 0.000001.
        PosWidget::CartLine l;
        l.conversionRate = 2;
        l.unitPrice = 100;
        l.qty = 3;
        QCOMPARE(l.lineTotal(), 150.0);
        l.conversionRate = 0;
        l.qty = 0;
        QCOMPARE(l.lineTotal(), 0.0);
        QCOMPARE(PosWidget::CartLine().qty, 1.0);
        QCOMPARE(PosWidget::CartLine().conversionRate, 1.0);
    }

    // A dose under one unit (0.335 of a syrup) is offered as it is, in the line's unit;
    // declined, nothing is added; with nothing left the refusal names the store and figures.
    void aDoseUnderOneUnitIsOffered()
    {
        const int syrup = item({QStringLiteral("Cough Syrup"), 0.335, 120});
        m_dialogs.questionAnswer = QMessageBox::No;
        m_page->addToCart(record(syrup), {}, 0, 1.0, QStringLiteral("btl"), 1);
        QVERIFY(cart().isEmpty());
        QCOMPARE(m_dialogs.shown,
                 QStringList{"Stock | Only 0.335 btl of Cough Syrup is left in Main Branch. Add 0.335 btl?"});
        m_dialogs.shown.clear();
        m_dialogs.questionAnswer = QMessageBox::Yes;
        m_page->addToCart(record(syrup), {}, 0, 1.0, QStringLiteral("btl"), 1);
        QCOMPARE(cart().size(), 1);
        QVERIFY(qAbs(cart().first().qty - 0.335) < 1e-9);
        QCOMPARE(m_page->cartTable->item(0, 3)->text(), QStringLiteral("40.20"));
        m_dialogs.shown.clear();
        // Taken whole: one more is refused, saying what is left.
        m_page->addToCart(record(syrup), {}, 0, 1.0, QStringLiteral("btl"), 1);
        QCOMPARE(cart().size(), 1);
        QCOMPARE(m_dialogs.shown, QStringList{"Stock | Not enough stock of Cough Syrup in Main Branch: 0 btl "
                                              "available, 1 btl asked for."});
        // In a unit of ten to the base one the same dose is 3.35 of it.
        cart().clear();
        m_dialogs.shown.clear();
        m_page->addToCart(record(syrup), {}, 9, 10, QStringLiteral("ml10"), 5);
        QCOMPARE(m_dialogs.shown,
                 QStringList{"Stock | Only 3.35 ml10 of Cough Syrup is left in Main Branch. Add 3.35 ml10?"});
        QCOMPARE(cart().size(), 1);
        QVERIFY(qAbs(cart().first().qty - 3.35) < 1e-9);
    }

    // Row editors: minus never goes below 1, a typed price is per line unit, a typed
    // quantity over the stock is refused and the editor shows the old one again.
    void cartEditors()
    {
        const int rope = item({QStringLiteral("Rope"), 5, 100});
        m_page->addToCart(record(rope), {}, 3, 12, QStringLiteral("cm"), 1.5);
        QCOMPARE(cart().size(), 1);
        QTableWidget* t = m_page->cartTable;
        auto buttons = t->cellWidget(0, 1)->findChildren<QPushButton*>();
        QPushButton* minus = buttons.at(0)->text() == QString(QChar(0x2212)) ? buttons.at(0) : buttons.at(1);
        minus->click();
        QCOMPARE(cart().first().qty, 0.5);
        minus = nullptr;
        for (QPushButton* b : t->cellWidget(0, 1)->findChildren<QPushButton*>())
            if (b->text() == QString(QChar(0x2212)))
                minus = b;
        minus->click();
        QCOMPARE(cart().first().qty, 0.5); // not below 1 by the button, and never removed

        auto* price = t->cellWidget(0, 2)->findChild<QLineEdit*>();
        QCOMPARE(price->text(), QStringLiteral("8.33")); // 100 per base unit, 12 cm in one
        price->setText(QStringLiteral("12.5"));
        emit price->editingFinished();
        QCOMPARE(cart().first().unitPrice, 150.0);
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("6.25")); // 150 x 0.5 / 12, as charged

        auto* qty = t->cellWidget(0, 1)->findChild<QLineEdit*>();
        qty->setText(QStringLiteral("61")); // 61 cm = 5.08 base units > 5
        emit qty->editingFinished();
        QTRY_COMPARE(m_dialogs.shown,
                     QStringList{"Stock | Not enough stock of Rope in Main Branch: 60 cm available, 61 cm asked for."});
        QCOMPARE(cart().first().qty, 0.5);
        QCOMPARE(t->cellWidget(0, 1)->findChild<QLineEdit*>()->text(), QStringLiteral("0.5"));
        qty = t->cellWidget(0, 1)->findChild<QLineEdit*>();
        qty->setText(QStringLiteral("60"));
        emit qty->editingFinished();
        QTRY_COMPARE(cart().first().qty, 60.0);

        m_page->onRemoveCartLine(0);
        QVERIFY(cart().isEmpty());
        QCOMPARE(t->rowCount(), 0);
        QCOMPARE(PosStyles::cartQuantityText(2.5, QString()), QStringLiteral("2.5"));
        QCOMPARE(PosStyles::cartQuantityText(3, QStringLiteral(" kg ")), QStringLiteral("3\nkg"));
    }

    // A weighed quantity typed into the cart and left with Tab is taken like Enter: the
    // line and its total follow at once.
    void tabTakesTheTypedQuantity()
    {
        const int rice = item({QStringLiteral("Rice"), 20, 75});
        m_page->addToCart(record(rice), {}, 0, 1.0, QStringLiteral("kg"), 1);
        m_page->resize(1280, 720);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->activateWindow();
        auto* qty = m_page->cartTable->cellWidget(0, 1)->findChild<QLineEdit*>();
        qty->setFocus();
        QTRY_VERIFY(qty->hasFocus());
        const QString before = m_page->cartTable->item(0, 3)->text();
        qty->selectAll();
        QTest::keyClicks(qty, QStringLiteral("2.345"));
        QTest::keyClick(qty, Qt::Key_Tab);
        QTRY_COMPARE(cart().first().qty, 2.345);
        QCOMPARE(cart().first().lineTotal(), 2.345 * 75);
        QTRY_VERIFY(m_page->cartTable->item(0, 3)->text() != before);
    }

    void totals()
    {
        const int service = item({QStringLiteral("Install"), 0, 1000, QStringLiteral("Service")});
        m_page->refreshData();
        m_page->addToCart(record(service), {}, 0, 1.0, QString(), 1);
        QLineEdit* received = m_page->editReceived;
        QCOMPARE(received->text(), QStringLiteral("1000"));
        QVERIFY(received->property("autoFilled").toBool());

        // The discount never exceeds the sub-total.
        m_page->spinDiscount->setValue(1200);
        QCOMPARE(m_page->currentTotal(), 0.0);
        QCOMPARE(m_page->lblDiscountAmt->text(), m_page->formatMoney(1000));
        m_page->spinDiscount->setValue(50);
        QCOMPARE(received->text(), QStringLiteral("950"));
        m_page->spinDiscount->setValue(987.5);
        QCOMPARE(received->text(), QStringLiteral("12.5"));
        m_page->spinDiscount->setValue(50);

        // "1,000" is read as 1000; the validator takes it and refuses letters.
        received->setText(QStringLiteral("1,000"));
        QCOMPARE(m_page->lblChange->text(), m_page->formatMoney(50));
        QString typed = QStringLiteral("1,000");
        int pos = 0;
        QCOMPARE(received->validator()->validate(typed, pos), QValidator::Acceptable);
        typed = QStringLiteral("12a");
        QCOMPARE(received->validator()->validate(typed, pos), QValidator::Invalid);

        // "Due": 0 received, no change, the payment controls hidden, and kept so.
        auto* due = m_page->findChild<QPushButton*>(QStringLiteral("btnPosDue"));
        due->click();
        QCOMPARE(received->text(), QStringLiteral("0"));
        QVERIFY(!received->property("autoFilled").toBool());
        QCOMPARE(m_page->lblChange->text(), m_page->formatMoney(0));
        QVERIFY(!m_page->comboAccount->isVisibleTo(m_page.get()));
        QVERIFY(!m_page->findChild<QLabel*>(QStringLiteral("posPayLbl"))->isVisibleTo(m_page.get()));
        for (QAbstractButton* b : m_page->paymentGroup->buttons())
            QVERIFY(!b->isVisibleTo(m_page.get()));
        m_page->addToCart(record(service), {}, 0, 1.0, QString(), 1);
        QCOMPARE(received->text(), QStringLiteral("0"));

        // An empty cart shows the payment controls whatever the box holds.
        m_page->resetSale();
        QVERIFY(m_page->comboAccount->isVisibleTo(m_page.get()));
        QCOMPARE(received->text(), QStringLiteral("0"));
        QVERIFY(received->property("autoFilled").toBool());
    }

    void amountParser()
    {
        const QList<QPair<QString, double>> good = {
            {"1,000", 1000}, {" 950 ", 950}, {"12.5", 12.5}, {"1,234,567.25", 1234567.25}, {".5", 0.5}, {"0", 0}};
        for (const auto& [text, value] : good) {
            bool ok = false;
            QCOMPARE(PosStyles::parseAmount(text, &ok), value);
            QVERIFY2(ok, qPrintable(text));
        }
        for (const QString& text : {QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("1e5"),
                                    QStringLiteral("-5"), QStringLiteral("1.2.3")}) {
            bool ok = true;
            QCOMPARE(PosStyles::parseAmount(text, &ok), 0.0);
            QVERIFY2(!ok, qPrintable(text));
        }
    }

    // Choosing the customer the sale already has keeps every typed or model price; a real
    // change re-prices the cart.
    void customerRepricing()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES "
                                    "('C-W','Big Buyer','017','Wholesale Customer')")));
        const int kettle = item({QStringLiteral("Kettle"), 10, 100});
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET wholesale_price=80 WHERE item_id=?"), {kettle}));
        m_page->refreshData();
        m_page->addToCart(record(kettle), {}, 0, 1.0, QString(), 1);
        // Typed in the cart, Enter not pressed: the customer change takes it first.
        m_page->cartTable->cellWidget(0, 2)->findChild<QLineEdit*>()->setText(QStringLiteral("95"));
        m_page->onWalkInCustomer();
        QCOMPARE(cart().first().unitPrice, 95.0);
        m_page->onWalkInCustomer();
        QCOMPARE(cart().first().unitPrice, 95.0);

        const int idx = m_page->comboCustomer->findData(QStringLiteral("C-W"));
        QVERIFY(idx > 0);
        QCOMPARE(m_page->comboCustomer->itemText(idx), QStringLiteral("Big Buyer — 017"));
        m_page->comboCustomer->setCurrentIndex(idx);
        QCOMPARE(cart().first().unitPrice, 80.0);
        // Reloading keeps the customer and does not re-price.
        cart()[0].unitPrice = 77;
        m_page->reloadCustomers();
        QCOMPARE(m_page->comboCustomer->currentData().toString(), QStringLiteral("C-W"));
        m_page->comboCustomer->setCurrentIndex(idx);
        QCOMPARE(cart().first().unitPrice, 77.0);
        // A special price of 0 is honoured.
        QVERIFY(exec(QStringLiteral("INSERT INTO customer_product_prices (customer_id, item_id, price) VALUES "
                                    "('C-W', ?, 0)"),
                     {kettle}));
        m_page->onWalkInCustomer();
        QCOMPARE(cart().first().unitPrice, 100.0);
        m_page->comboCustomer->setCurrentIndex(idx);
        QCOMPARE(cart().first().unitPrice, 0.0);
    }

    // The combo arrow is drawn by the program into a folder of its own, never under a fixed
    // name in the shared temporary folder.
    void comboArrowImage()
    {
        const QString path = PosStyles::comboArrowPath();
        QVERIFY(!path.isEmpty());
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/posw_combo_arrow.png")));
        QVERIFY(QFileInfo(path).absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(PosStyles::comboCss("#fff", "#ccc", "#00f", "#000", 10, 13)
                    .contains(QStringLiteral("QComboBox::down-arrow { image: url(\"%1\");").arg(path)));
        QVERIFY(QImage(path).size() == QSize(24, 24));
    }

    // Every picture a product names is read through the picture folder's resolver: a plain
    // name there shows on the till's card and in the product's details; a path anywhere
    // else, one that climbs out, or a pipe that would never answer, shows the placeholder,
    // and nothing waits on it.
    void picturesGoThroughTheResolver_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain name in the picture folder") << "shelf.png" << true;
        QTest::newRow("absolute path elsewhere") << "<elsewhere>/outside.png" << false;
        QTest::newRow("path climbing out of the folder") << "../elsewhere/outside.png" << false;
        QTest::newRow("pipe in the picture folder") << "pipe.png" << false;
    }
    void picturesGoThroughTheResolver()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString folder = ProductImages::folder();
        const QString elsewhere = QFileInfo(folder).absolutePath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
        QVERIFY(picture.save(folder + QStringLiteral("/shelf.png")));
        QVERIFY(picture.save(elsewhere + QStringLiteral("/outside.png")));
        const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/pipe.png"));
        QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(pipe)) || ::mkfifo(pipe.constData(), 0600) == 0);
        // The working folder is a sibling of the picture folder: a climbing path reaches the
        // same file from either, a plain name only from the picture folder.
        const QString workdir = QFileInfo(folder).absolutePath() + QStringLiteral("/workdir");
        QVERIFY(QDir().mkpath(workdir));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workdir));
        stored.replace(QStringLiteral("<elsewhere>"), elsewhere);

        const int id = item({QStringLiteral("Pictured")});
        QVERIFY(exec(QStringLiteral("UPDATE items SET image_path=? WHERE id=?"), {stored, id}));

        // Should a read wait on the pipe, this opens its other end so the test can finish
        // and say so.
        std::atomic<bool> finished{false};
        std::atomic<bool> rescued{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 300 && !finished; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!finished) {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    rescued = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::unique_ptr<QFrame> frame(m_page->makeProductCard(record(id)));
        ProductDetailDialog details(id);
        finished = true;
        watchdog.join();
        QDir::setCurrent(previous);

        auto* card = qobject_cast<PosProductCard*>(frame.get());
        if (!card)
            card = frame->findChild<PosProductCard*>();
        QVERIFY(card);
        QVERIFY(!rescued);
        QCOMPARE(!card->content().image.isNull(), shown);
        QCOMPARE(card->content().letter, !shown);
        bool detailPicture = false;
        for (const QLabel* label : details.findChildren<QLabel*>())
            detailPicture = detailPicture || !label->pixmap().isNull();
        QCOMPARE(detailPicture, shown);
    }

    // No payment method enabled: every button hidden, Cash checked, index 0.
    void paymentButtons()
    {
        DatabaseManager& db = DatabaseManager::instance();
        for (const QString& m : PosWidget::paymentNames())
            db.setPaymentMethodEnabled(m, false);
        PosWidget page;
        QCOMPARE(page.m_paymentIndex, 0);
        QVERIFY(page.paymentGroup->button(0)->isChecked());
        for (QAbstractButton* b : page.paymentGroup->buttons())
            QVERIFY(!b->isVisibleTo(&page));
        db.setPaymentMethodEnabled(QStringLiteral("Card"), true);
        PosWidget second;
        QCOMPARE(second.m_paymentIndex, 1);
        QVERIFY(second.paymentGroup->button(1)->isChecked());
        QCOMPARE(second.paymentGroup->button(1)->text(), QStringLiteral("💳 Card"));
    }

    // A visit reads the category bar and its counts again only after a write that can change
    // them; the customer box reads one page of customers, whatever the write.
    void refreshReadsWhatTheWriteChanged_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("categoriesAgain");
        QTest::addColumn<QString>("bar");
        QTest::newRow("nothing written") << QString() << false << "Office";
        QTest::newRow("a sale's stock") << "UPDATE item_branch_stock SET qty=qty-1" << false << "Office";
        QTest::newRow("a price") << "UPDATE item_branches SET sale_price=120" << false << "Office";
        QTest::newRow("a new customer")
            << "INSERT INTO customers (customer_id, name, phone) VALUES ('C-9','Karim','017')" << false << "Office";
        QTest::newRow("a product switched off") << "UPDATE items SET is_active=0 WHERE name='Pen'" << true << "Office";
        QTest::newRow("a category renamed") << "UPDATE categories SET name='Stationery' WHERE id=1" << true
                                            << "Stationery";
    }
    void refreshReadsWhatTheWriteChanged()
    {
        QFETCH(QString, write);
        QFETCH(bool, categoriesAgain);
        QFETCH(QString, bar);
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'Office')")));
        QVERIFY(item({QStringLiteral("Pen"), 10, 20, QStringLiteral("Product"), 0, QString(), 1}) > 0);
        QVERIFY(item({QStringLiteral("Ink"), 10, 30, QStringLiteral("Product"), 0, QString(), 1}) > 0);
        m_page->refreshData();
        QTRY_VERIFY(m_page->m_countsKnown);
        if (!write.isEmpty())
            QVERIFY(exec(write));
        // The counts are made on a connection of their own: their runs are counted there.
        std::atomic<int> counted{0};
        BackgroundRead::setProbe([&counted](const ReportJob::Control&) { ++counted; });
        const auto noProbe = qScopeGuard([] { BackgroundRead::setProbe({}); });
        StatementCounter statements(DatabaseManager::instance().database());
        m_page->refreshData();
        QTRY_VERIFY(m_page->m_countsKnown);
        QCOMPARE(statements.count(QStringLiteral("FROM categories")) > 0, categoriesAgain);
        QCOMPARE(counted.load() > 0, categoriesAgain);
        int customerReads = 0;
        for (const QString& sql : statements.statements()) {
            if (sql.contains(QStringLiteral("FROM customers"))) {
                ++customerReads;
                QVERIFY2(sql.contains(QStringLiteral("LIMIT")), qPrintable(sql));
            }
        }
        QCOMPARE(customerReads, 1);
        // What the bar shows follows the write.
        QStringList buttons;
        for (QAbstractButton* b : m_page->categoryGroup->buttons())
            buttons << b->text();
        QVERIFY2(buttons.join(QLatin1Char('|')).contains(bar), qPrintable(buttons.join(QLatin1Char('|'))));
        const int shown = m_page->m_categoryCounts.value(1);
        QCOMPARE(shown, write.contains(QStringLiteral("is_active=0")) ? 1 : 2);
    }

    // The stock a pull left to the background rebuild: the cards on screen show it once the
    // rebuild ends, without a visit of the page.
    void cardsShowTheStockOnceItsRebuildEnds()
    {
        QList<int> ids;
        for (int i = 0; i < PulledStockRebuild::kFewPairs + 4; ++i)
            ids << item({QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), 7});
        QVERIFY(!ids.contains(0));
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->refreshData();
        const auto firstStock = [this] {
            m_page->fetchShownItems(1);
            return m_page->m_shownItems.isEmpty() ? -1.0
                                                  : m_page->m_shownItems.first().value(QStringLiteral("stock")).toDouble();
        };
        QCOMPARE(firstStock(), 7.0);
        // The pulled movements marked every product; none has a movement, so each holds none.
        for (int id : std::as_const(ids))
            QVERIFY(PulledStockRebuild::mark(DatabaseManager::instance().database(), id, m_main));
        PulledStockRebuild& rebuild = PulledStockRebuild::instance();
        QSignalSpy ended(&rebuild, &BackgroundFileRun::finished);
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QTRY_COMPARE(firstStock(), 0.0);
    }

    // A card's add button shows the cart as one picture shared by every card (no text the
    // button would lay out again on each paint), drawn and not blank, and a click on it puts
    // the card's product in the cart.
    void cardAddButtonsShareOneCartPicture()
    {
        const int a = item({QStringLiteral("Apple")});
        QVERIFY(a > 0 && item({QStringLiteral("Banana")}) > 0);
        m_page->refreshData();
        QCOMPARE(m_page->productGrid->count(), 2);
        QList<QPushButton*> buttons;
        for (int i = 0; i < m_page->productGrid->count(); ++i)
            buttons << m_page->productGrid->itemAt(i)->widget()->findChild<QPushButton*>(QStringLiteral("posCardAdd"));
        QCOMPARE(buttons.size(), 2);
        for (QPushButton* b : std::as_const(buttons)) {
            QVERIFY(b);
            QVERIFY(b->text().isEmpty());
            QVERIFY(!b->icon().isNull());
            QVERIFY(b->iconSize().width() > 0 && b->iconSize().height() > 0);
        }
        const QPixmap first = buttons.at(0)->icon().pixmap(buttons.at(0)->iconSize());
        QCOMPARE(first.cacheKey(), buttons.at(1)->icon().pixmap(buttons.at(1)->iconSize()).cacheKey());
        const QImage drawn = first.toImage();
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y)
            for (int x = 0; x < drawn.width() && !inked; ++x)
                inked = qAlpha(drawn.pixel(x, y)) > 0;
        QVERIFY(inked);

        QPushButton* apple = nullptr;
        for (QPushButton* b : std::as_const(buttons))
            if (b->parentWidget()->property("itemId").toInt() == a)
                apple = b;
        QVERIFY(apple);
        QVERIFY(cart().isEmpty());
        apple->click();
        QCOMPARE(cart().size(), 1);
        QCOMPARE(cart().first().itemId, a);
    }

    // A product card keeps its parts apart whatever the font's line height: the price stands
    // above the stock badge, the category above the price, the name under the picture.
    void cardPartsDoNotOverlap_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("application font") << QString();
        QTest::newRow("tall Bengali-capable font") << QStringLiteral("Noto Sans Bengali");
        QTest::newRow("DejaVu") << QStringLiteral("DejaVu Sans");
    }
    void cardPartsDoNotOverlap()
    {
        QFETCH(QString, family);
        QFont base = QApplication::font();
        if (!family.isEmpty())
            base.setFamilies({family});
        const PosProductCard::Layout l = PosProductCard::layoutFor(QSize(156, 190), base);
        QVERIFY(l.price.bottom() < l.badgeRow.top());
        QVERIFY(l.category.bottom() < l.price.top());
        QVERIFY(l.name.top() > l.image.bottom());
        QVERIFY(l.name.bottom() < l.category.top());
        QVERIFY(l.name.height() >= QFontMetrics(base).height());
    }

    // In the page area of a 1280x720 window the received amount and the change are in view
    // without scrolling the sale column.
    void paymentFieldsFitASmallScreen()
    {
        m_page->resize(1000, 648);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QScrollArea* column = nullptr;
        for (QWidget* w = m_page->editReceived; w && !column; w = w->parentWidget())
            column = qobject_cast<QScrollArea*>(w);
        QVERIFY(column);
        for (QWidget* field : {static_cast<QWidget*>(m_page->editReceived), static_cast<QWidget*>(m_page->lblChange)}) {
            const QPoint bottom = field->mapTo(column->viewport(), QPoint(0, field->height()));
            QVERIFY2(bottom.y() <= column->viewport()->height(),
                     qPrintable(QStringLiteral("%1 > %2").arg(bottom.y()).arg(column->viewport()->height())));
        }
    }

    // Typing an amount reads no settings: the enabled payment methods are read when the page
    // is shown, and a method switched off meanwhile takes effect at the next visit.
    void receivedBoxReadsNoSettings()
    {
        QVERIFY(item({QStringLiteral("Pen")}) > 0);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        DatabaseManager& db = DatabaseManager::instance();
        {
            StatementCounter statements(db.database());
            m_page->editReceived->setFocus();
            QTest::keyClicks(m_page->editReceived, QStringLiteral("1250"));
            QCOMPARE(statements.count(QStringLiteral("settings")), 0);
        }
        QVERIFY(m_page->paymentGroup->button(2)->isVisible());
        db.setPaymentMethodEnabled(QStringLiteral("Bkash"), false);
        QTest::keyClick(m_page->editReceived, Qt::Key_0);
        QVERIFY(m_page->paymentGroup->button(2)->isVisible()); // not before the next visit
        m_page->hide();
        m_page->show();
        QVERIFY(!m_page->paymentGroup->button(2)->isVisible());
        QTest::keyClick(m_page->editReceived, Qt::Key_Backspace);
        QVERIFY(!m_page->paymentGroup->button(2)->isVisible());
        QVERIFY(m_page->paymentGroup->button(1)->isVisible());
    }

    // "+" runs the customer page's own form; a saved customer can be picked at once.
    void addingACustomerShowsItInThePicker()
    {
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(QDialog::Rejected);
        m_page->btnAddCustomer->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Add Customer"));
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("customerNameField"))->setText(QStringLiteral("Nusrat Jahan"));
            d->findChild<QLineEdit*>(QStringLiteral("customerPhoneField"))->setText(QStringLiteral("01711000000"));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        m_page->btnAddCustomer->click();
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("New customer added.")));
        bool listed = false;
        for (int i = 0; i < m_page->comboCustomer->count(); ++i)
            listed = listed || m_page->comboCustomer->itemText(i).contains(QStringLiteral("Nusrat Jahan"));
        QVERIFY(listed);
    }
};

ORVANE_TEST_MAIN(PosWidgetTest)
#include "tst_poswidget.moc"
