#include "restaurant/restaurantfixture.h"
#include "restaurant/restaurantscreenprobe.h"
#include "support/pdfprobe.h"
#include "support/testmain.h"

#include "data/hr/hremployees.h"
#include "pages/restaurant/restaurantwidget.h"
#include "restaurant/restaurantprint.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>

// The restaurant's screens in a window of 1280 x 720 and the documents they print: the
// invoice's lines add up to its subtotal, every button's caption is whole, the board's tick
// shows, today's list and its PDF carry a whole total row, and a waiter or a floor is added
// from the order screen itself.

namespace {

using namespace RestaurantFixture;
using RestaurantScreenProbe::lastToast;
using RestaurantScreenProbe::pressTab;
using RestaurantScreenProbe::shownOf;

QString invoiceText(int orderId)
{
    QTextDocument doc;
    doc.setHtml(Restaurant::Print::invoiceHtml(orderId));
    return doc.toPlainText();
}

// Two plates of Biryani at 165 with 5 % VAT and a tea at 20, a service charge of 10 %:
// subtotal 350, VAT 16.50, charge 35, grand total 401.50, on table T1.
int biryaniOrder()
{
    const int biryani = menuItem(QStringLiteral("Biryani"), 165);
    const int tea = menuItem(QStringLiteral("Tea"), 20);
    return place({orderLine(biryani, 2, 165, 5, QStringLiteral("Biryani")), orderLine(tea, 1, 20, 0, QStringLiteral("Tea"))},
                 {{QStringLiteral("table_id"), 1}, {QStringLiteral("persons"), 2}, {QStringLiteral("service_charge_pct"), 10}});
}

// The share of the indicator's pixels that are light and dark: a tick is both.
std::pair<double, double> lightAndDark(QCheckBox* box)
{
    const QImage image = box->grab().toImage();
    const int side = std::min(image.width(), image.height());
    int light = 0;
    int dark = 0;
    for (int x = 4; x < side - 4; ++x) {
        for (int y = 4; y < side - 4; ++y) {
            const int grey = qGray(image.pixel(x, y));
            light += grey > 200;
            dark += grey < 90;
        }
    }
    const double all = std::max(1, (side - 8) * (side - 8));
    return {light / all, dark / all};
}

// Notes every widget given a style sheet of its own while it stands apart (no parent yet):
// such a widget has its style worked out again, with every child's,
// when it joins the styled workspace.
class ApartStyling : public QObject
{
public:
    ApartStyling() { qApp->installEventFilter(this); }
    ~ApartStyling() override { qApp->removeEventFilter(this); }
    QList<QPointer<QWidget>> styled;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (!w->parentWidget() && !w->styleSheet().isEmpty())
                styled << w;
        }
        return false;
    }
};

} // namespace

class TstRestaurantScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(rstResetWithBooks());
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), QStringLiteral("off")));
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), QStringLiteral("off")));
    }

    // On the A4 sheet and on both rolls each line is quantity x price, the lines add up to
    // the subtotal, and the VAT and the service charge stand on lines of their own.
    void invoiceLinesAddUpToTheSubtotal_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::newRow("A4") << "a4";
        QTest::newRow("80 mm roll") << "thermal80";
        QTest::newRow("58 mm roll") << "thermal58";
    }

    void invoiceLinesAddUpToTheSubtotal()
    {
        QFETCH(QString, paper);
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), paper));
        const int id = biryaniOrder();
        const QString text = invoiceText(id);
        QVERIFY2(text.contains(QStringLiteral("330.00")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("346.50"))); // the Biryani line with its VAT inside
        QVERIFY(text.contains(QStringLiteral("20.00")));
        const QStringList lines = text.split(QLatin1Char('\n'));
        const auto lineAfter = [&lines](const QString& label) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines.at(i).trimmed() == label)
                    return lines.value(i + 1).trimmed();
                if (lines.at(i).trimmed().startsWith(label + QLatin1Char('\t')))
                    return lines.at(i).trimmed().mid(label.size()).trimmed();
            }
            return QString();
        };
        QCOMPARE(lineAfter(QStringLiteral("Subtotal")), QStringLiteral("350.00"));
        QCOMPARE(lineAfter(QStringLiteral("Vat/Tax")), QStringLiteral("16.50"));
        QCOMPARE(lineAfter(QStringLiteral("Service Charge")), QStringLiteral("35.00"));
        QVERIFY(text.contains(QStringLiteral("401.50")));
    }

    // The workspace's bar, order header, cart, buttons and menu side (and the kitchen's own
    // bar) are made in their places: none of their widgets is styled apart and styled again
    // as it joins the workspace. The header's boxes and buttons are made in the order the
    // grid shows them, which is the order the Tab key takes.
    void workspaceWidgetsAreStyledInTheirPlaces_data()
    {
        QTest::addColumn<bool>("kitchenOnly");
        QTest::newRow("workspace") << false;
        QTest::newRow("kitchen display") << true;
    }
    void workspaceWidgetsAreStyledInTheirPlaces()
    {
        QFETCH(bool, kitchenOnly);
        menuItem(QStringLiteral("Biryani"), 165);
        QWidget host;
        host.resize(1280, 720);
        QStringList apart;
        {
            ApartStyling watch;
            auto* w = new RestaurantWidget(&host, kitchenOnly);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            w->refreshData();
            QApplication::processEvents();
            for (const QPointer<QWidget>& styled : std::as_const(watch.styled)) {
                if (styled && w->isAncestorOf(styled))
                    apart << QStringLiteral("%1 \"%2\"").arg(QLatin1String(styled->metaObject()->className()),
                                                             styled->objectName());
            }
        }
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral(", "))));
        if (kitchenOnly)
            return;
        const QStringList header{QStringLiteral("rstCustomer"),     QStringLiteral("rstAddCustomer"),
                                 QStringLiteral("rstCustomerType"), QStringLiteral("rstWaiter"),
                                 QStringLiteral("rstPersonBtn"),    QStringLiteral("rstTable"),
                                 QStringLiteral("rstAddTable")};
        // The header's own widgets as the focus chain meets them (a box's inner line edit
        // stands between them).
        QStringList order;
        QWidget* start = host.findChild<QWidget*>(header.first());
        QVERIFY(start);
        QWidget* at = start;
        do {
            if (header.contains(at->objectName()))
                order << at->objectName();
            at = at->nextInFocusChain();
        } while (at != start);
        QCOMPARE(order, header);
    }

    // In a window of 1280 x 720 every button of the order screen shows its whole caption,
    // "Update Order" included, and the service charge shows its amount.
    void orderScreenCaptionsAreWhole()
    {
        const int id = biryaniOrder();
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* place = w.findChild<QPushButton*>(QStringLiteral("rstPlaceOrder"));
        w.showSubPage(1);
        // A shown board's first cards come from the event loop.
        QTRY_COMPARE(shownOf<QPushButton>(w, "rstOEdit").size(), 1);
        const QList<QPushButton*> edits = shownOf<QPushButton>(w, "rstOEdit");
        edits.first()->click();
        QCOMPARE(place->text(), QStringLiteral("Update Order"));
        QApplication::processEvents();
        for (const char* name : {"rstCalculator", "rstCancel", "rstQuickOrder", "rstPlaceOrder"}) {
            auto* b = w.findChild<QPushButton*>(QLatin1String(name));
            QVERIFY2(b, name);
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(QLatin1String(name)).arg(b->width()).arg(b->sizeHint().width())));
        }
        // The cart holds the order's 2 x 165 + 20 at 10 %: 35.
        w.findChild<QLineEdit*>(QStringLiteral("rstServiceCharge"))->setText(QStringLiteral("10"));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstServiceChargeAmount"))->text().endsWith(QStringLiteral("35")));
        Q_UNUSED(id)
    }

    // A ticked card shows a tick: a dark box with a light mark in it, not a box filled
    // with one colour.
    void theMergeTickShows()
    {
        QVERIFY(biryaniOrder() > 0);
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.showSubPage(1);
        // A shown board's first cards come from the event loop.
        QTRY_COMPARE(shownOf<QCheckBox>(w, "rstOTick").size(), 1);
        const QList<QCheckBox*> ticks = shownOf<QCheckBox>(w, "rstOTick");
        QCheckBox* tick = ticks.first();
        tick->setChecked(true);
        const auto [light, dark] = lightAndDark(tick);
        QVERIFY2(light > 0.05 && dark > 0.2, qPrintable(QStringLiteral("light %1 dark %2").arg(light).arg(dark)));
    }

    // Today's total row is captioned in full, and the PDF keeps every cell whole and ends
    // with the day's totals.
    void todaysTotalsAreWhole()
    {
        const int first = biryaniOrder();
        const int second = biryaniOrder();
        QVERIFY(first > 0 && second > 0);
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        pressTab(w, QStringLiteral("Today Order"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        const int totalRow = table->rowCount() - 1;
        QCOMPARE(table->item(totalRow, 0)->text(), QStringLiteral("Total:"));
        QVERIFY(table->columnSpan(totalRow, 0) > 1);
        const QRect caption = table->visualRect(table->model()->index(totalRow, 0));
        QVERIFY(caption.width() >= table->fontMetrics().horizontalAdvance(QStringLiteral("Total:")) + 12);

        const QString pdf = dir.filePath(QStringLiteral("today.pdf"));
        dialogs.answerText(pdf);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportPdf"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("Saved %1").arg(pdf));
        const QString text = PdfProbe::text(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
        for (const int id : {first, second})
            QVERIFY2(text.contains(orderField(id, QStringLiteral("order_no")).toString()), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Customer Name")));
        QVERIFY(text.contains(QStringLiteral("Walk-In")));
        // 401.50 twice.
        const QStringList totalLine = text.split(QLatin1Char('\n')).filter(QStringLiteral("Total:"));
        QCOMPARE(totalLine.size(), 1);
        QVERIFY2(totalLine.first().contains(QStringLiteral("803.00")), qPrintable(totalLine.first()));
    }

    // A waiter is added from the order screen and is the order's waiter at once; a table
    // on a floor of its own too.
    void staffAndFloorsFromTheOrderScreen()
    {
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("rstQuickWaiterName"))->setText(QStringLiteral("Nasir Uddin"));
            d->findChild<QLineEdit*>(QStringLiteral("rstQuickWaiterPhone"))->setText(QStringLiteral("01711000000"));
            return int(QDialog::Accepted);
        });
        auto* waiter = w.findChild<QComboBox*>(QStringLiteral("rstWaiter"));
        QCOMPARE(waiter->itemData(waiter->count() - 1).toInt(), RestaurantWidget::kAddWaiterEntry);
        waiter->setCurrentIndex(waiter->count() - 1);
        emit waiter->activated(waiter->count() - 1);
        QCOMPARE(lastToast(w), QStringLiteral("Waiter Nasir Uddin added"));
        QCOMPARE(waiter->currentText(), QStringLiteral("Nasir Uddin"));
        // A guest's second thoughts: asking for a waiter and cancelling keeps the one chosen.
        dialogs.answerDialog(int(QDialog::Rejected));
        waiter->setCurrentIndex(waiter->count() - 1);
        emit waiter->activated(waiter->count() - 1);
        QCOMPARE(waiter->currentText(), QStringLiteral("Nasir Uddin"));
        // Only the one who waits at tables is offered as a waiter, the cashier is not.
        HrEmployees::Terms cashier;
        cashier.designation = QStringLiteral("Cashier");
        cashier.joiningDate = QStringLiteral("2026-01-01");
        QVERIFY(HrEmployees::create(QStringLiteral("Karim"), QStringLiteral("01811000000"), cashier).ok);
        QCOMPARE(rst().waiters().size(), 1);
        QCOMPARE(rst().waiters().first().value(QStringLiteral("name")).toString(), QStringLiteral("Nasir Uddin"));

        dialogs.answerDialog([](QDialog* d) {
            auto* floor = d->findChild<QComboBox*>(QStringLiteral("rstQuickTableFloor"));
            floor->setCurrentIndex(floor->count() - 1);
            d->findChild<QLineEdit*>(QStringLiteral("rstQuickTableName"))->setText(QStringLiteral("R1"));
            return int(QDialog::Accepted);
        });
        dialogs.answerText(QStringLiteral("Roof"));
        w.findChild<QPushButton*>(QStringLiteral("rstAddTable"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("Table R1 added"));
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("rstTable"))->currentText(), QStringLiteral("R1  (Roof)"));
        QCOMPARE(scalar(QStringLiteral("SELECT f.name FROM rst_tables t JOIN rst_floors f ON f.id=t.floor_id "
                                       "WHERE t.name='R1'"))
                     .toString(),
                 QStringLiteral("Roof"));
    }
};

ORVANE_TEST_MAIN(TstRestaurantScreens)
#include "tst_restaurantscreens.moc"
