// The pharmacy counter before checkout: the search by barcode or name, the add dialog with
// its entry units, price and batches, the cart's merging of lines, its total and due, and
// what the tab keeps when it is shown again.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "pages/pharmacy/pharmacywidget.h"
#include "pages/shared/customerpicker.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// What the cashier types into the add dialog; an empty unit keeps the primary unit, a
// negative price keeps the one the dialog offers.
struct PosEntry
{
    QString unit;
    // Counted in the chosen unit: 2 with a strip of 10 means 20 tablets.
    double qty = 1;
    double price = -1;
    QString batch; // the batch combo's text to pick
};

// A missing cell gives an empty string, so the texts stay in step with the rows.
QStringList posColumn(const QTableWidget* t, int column)
{
    QStringList texts;
    for (int r = 0; r < t->rowCount(); ++r)
        texts << (t->item(r, column) ? t->item(r, column)->text() : QString());
    return texts;
}

// Keeps the order of the entries, which the tests check along with the texts.
QStringList posComboTexts(const QComboBox* c)
{
    QStringList texts;
    for (int i = 0; i < c->count(); ++i)
        texts << c->itemText(i);
    return texts;
}

} // namespace

// Every test starts with one stocked medicine but without a page. openCounter() builds the page,
// so a test can add data or change settings first. The answers for the add dialog and its
// follow-up question are queued in m_dialogs before the search or double click that opens them.
class TstPharmacyPos : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        m_tab = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        m_strip = pharmacyUnit(QStringLiteral("Strip"), QStringLiteral("Strip"));
        MedicineFacts napa;
        napa.name = QStringLiteral("Napa");
        napa.barcode = QStringLiteral("8901");
        napa.unit = m_tab;
        napa.packUnit = m_strip;
        // One strip is 10 tablets. The prices below are per tablet, so a strip is offered at 5 ×
        // 10 = 50.
        napa.packRate = 10;
        napa.salePrice = 5;
        napa.mrp = 6;
        m_napa = addPharmacyMedicine(napa);
        QVERIFY(m_napa > 0);
        // No expiry is passed, so the batch gets the fixture's default, which
        // batchesShownAndOffered expects to equal pharmacyExpiry(400).
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-1"), 100) > 0);
    }
    void cleanup()
    {
        // The page goes first, while the environment it works in still stands.
        m_page.reset();
        m_env.reset();
    }

    // An exact barcode skips the result list and goes straight to the add dialog, and the search
    // box is emptied, ready for the next scan. Closing the dialog without accepting leaves the
    // cart empty.
    void barcodeOpensTheDialogAtOnce()
    {
        openCounter();
        QString title;
        m_dialogs->answerDialog([&](QDialog* d) {
            // Filled only when the dialog opens, so the comparison below also proves that it did.
            title = d->windowTitle();
            return int(QDialog::Rejected);
        });
        search(QStringLiteral("8901"));
        QCOMPARE(title, QStringLiteral("Napa 500 mg"));
        QCOMPARE(m_search->text(), QString());
        QCOMPARE(m_results->rowCount(), 0);
        QCOMPARE(m_cart->rowCount(), 0);
    }

    // A text that finds one medicine by its name lists it instead, with its verified packs.
    void nameListsTheMatches()
    {
        MedicineFacts other;
        other.name = QStringLiteral("Napa Extra");
        other.unit = m_tab;
        // This medicine is never stocked, so its stock column has to read 0.
        other.salePrice = 2.5;
        addPharmacyMedicine(other);
        openCounter();
        search(QStringLiteral("Napa Extra"));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Exec), 0);
        QCOMPARE(posColumn(m_results, 0), QStringList({QStringLiteral("Napa Extra")}));
        search(QStringLiteral("napa"));
        QCOMPARE(m_results->horizontalHeaderItem(7)->toolTip(), QStringLiteral("Verified package units"));
        QCOMPARE(posColumn(m_results, 0), QStringList({QStringLiteral("Napa"), QStringLiteral("Napa Extra")}));
        QCOMPARE(posColumn(m_results, 4), QStringList({QStringLiteral("6"), QStringLiteral("6")}));
        // Whole amounts are shown without decimals and others with two: 5, but 2.50.
        QCOMPARE(posColumn(m_results, 5), QStringList({QStringLiteral("5"), QStringLiteral("2.50")}));
        QCOMPARE(posColumn(m_results, 6), QStringList({QStringLiteral("100"), QStringLiteral("0")}));
        // A pack reads as its name with the number of primary units in brackets; a medicine
        // without a pack has an empty cell.
        QCOMPARE(posColumn(m_results, 7), QStringList({QStringLiteral("Strip (10 Tab)"), QString()}));
        QCOMPARE(m_results->item(0, 0)->data(Qt::UserRole).toInt(), m_napa);
        // A name search leaves its text in the box, unlike a barcode.
        QCOMPARE(m_search->text(), QStringLiteral("napa"));

        search(QStringLiteral("aspirin"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("No medicine found"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Pharmacy"));
        // A search without a match also removes the rows of the search before, while the columns
        // stay.
        QCOMPARE(m_results->rowCount(), 0);
        QCOMPARE(m_results->columnCount(), 8);
        search(QStringLiteral("   "));
        // Blanks alone start no search: the one warning counted is still that for "aspirin".
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 1);
    }

    // At 1280 × 720 the results fit beside the cart: no sideways scrolling, the figures
    // whole, a long name cut with its whole text on hover; a wider window gives it back.
    void resultsFitAt1280()
    {
        MedicineFacts wordy;
        wordy.name = QStringLiteral("Paracetamol Paediatric Suspension Extra Strength Formula");
        wordy.unit = m_tab;
        wordy.packUnit = m_strip;
        wordy.packRate = 10;
        // Large figures and a long name make the columns compete for the width.
        wordy.salePrice = 1234.5;
        wordy.mrp = 1299.75;
        const int item = addPharmacyMedicine(wordy);
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("P-1"), 123456) > 0);
        openCounter();
        m_page->resize(980, 600); // the page's share of a 1280-pixel window beside the sidebar
        m_page->show();
        // The widths are measured on a window that is really exposed, since the layout follows the
        // size on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        search(QStringLiteral("Paracetamol"));
        QCOMPARE(m_results->rowCount(), 1);
        // The width the delegate asks for to show a cell of the first row whole. Greater than the
        // column's width means that the text is cut.
        const auto needed = [this](int column) {
            QStyleOptionViewItem option;
            option.initFrom(m_results);
            return m_results->itemDelegate()->sizeHint(option, m_results->model()->index(0, column)).width();
        };
        // The column widths may settle only after the results are in, so this waits.
        QTRY_COMPARE(m_results->horizontalScrollBar()->maximum(), 0);
        int sum = 0;
        for (int c = 0; c < m_results->columnCount(); ++c)
            sum += m_results->columnWidth(c);
        QVERIFY2(sum <= m_results->viewport()->width(), qPrintable(QString::number(sum)));
        // MRP, sale price and stock: a figure cut short could be read as a smaller one, so these
        // have to fit.
        for (int c : {4, 5, 6})
            QVERIFY2(needed(c) <= m_results->columnWidth(c), qPrintable(m_results->item(0, c)->text()));
        // The name is the column that gives way, and its tooltip has to make up for it.
        QVERIFY(needed(0) > m_results->columnWidth(0));
        QCOMPARE(m_results->item(0, 0)->toolTip(), wordy.name);
        QCOMPARE(m_results->horizontalHeaderItem(7)->toolTip(), QStringLiteral("Verified package units"));

        const QString cutHead = m_results->horizontalHeaderItem(7)->text();
        // The full caption has 22 characters, so a shortened one that ends in an ellipsis must
        // have fewer.
        QVERIFY2(cutHead.endsWith(QChar(0x2026)) && cutHead.size() < 22, qPrintable(cutHead));

        // The same page and the same results, only wider: the caption and the name have to recover
        // without a new search.
        m_page->resize(2400, 600);
        QTRY_VERIFY(needed(0) <= m_results->columnWidth(0));
        QCOMPARE(m_results->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(m_results->horizontalHeaderItem(7)->text(), QStringLiteral("Verified package units"));
    }

    // 2 strips at 50 a strip are 20 tablets at 5; the offered price follows the unit.
    void packUnitsConvert()
    {
        openCounter();
        double offeredForStrip = 0;
        m_dialogs->answerDialog([&](QDialog* d) {
            auto* unit = WidgetProbe::field<QComboBox>(d, "posAddUnit");
            auto* price = WidgetProbe::field<QDoubleSpinBox>(d, "posAddPrice");
            // The dialog must open on the primary unit at 5. If it does not, rejecting leaves
            // offeredForStrip at 0 and the check after it fails; a QVERIFY would not compile here,
            // as its bare return does not fit a lambda that returns an int.
            if (unit->currentText() != QLatin1String("Tab") || price->value() != 5)
                return int(QDialog::Rejected);
            unit->setCurrentIndex(unit->findText(QStringLiteral("Strip")));
            // Read right after the unit changed: 5 × 10 = 50.
            offeredForStrip = price->value();
            WidgetProbe::field<QDoubleSpinBox>(d, "posAddQty")->setValue(2);
            return int(QDialog::Accepted);
        });
        addFromResults(QStringLiteral("Napa"));
        QCOMPARE(offeredForStrip, 50.0);
        QCOMPARE(posColumn(m_cart, 0), QStringList({QStringLiteral("Napa 500 mg")}));
        // The cart counts in primary units: 2 × 10 = 20 tablets at 50 / 10 = 5 each, 100 in total.
        QCOMPARE(posColumn(m_cart, 1), QStringList({QStringLiteral("20 Tab")}));
        QCOMPARE(posColumn(m_cart, 2), QStringList({QStringLiteral("5")}));
        QCOMPARE(posColumn(m_cart, 3), QStringList({QStringLiteral("100")}));
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posTotal")->text(), QStringLiteral("Total: 100.00"));
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posDue")->text(), QStringLiteral("Due: 100.00"));
        // The due amount follows the paid field at once: 100 - 30 = 70.
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(30);
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posDue")->text(), QStringLiteral("Due: 70.00"));
    }

    // Automatic lines of one medicine become one line; a new price asks which to keep. A
    // line with a chosen batch always stays on its own.
    void linesMerge()
    {
        // Batches can be picked only with manual selection, which the last two adds need.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_batch_selection"), QStringLiteral("Manual")));
        openCounter();
        add(QStringLiteral("Napa"), {QString(), 2});
        // The price is the same, so the quantities are simply added, 2 + 3 = 5, and nothing is
        // asked.
        add(QStringLiteral("Napa"), {QString(), 3});
        QCOMPARE(cartText(), QStringLiteral("5@5"));
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Question), 0);

        // No refuses the price, not the tablet: the quantity still grows to 6, at the old 5.
        add(QStringLiteral("Napa"), {QString(), 1, 4.5}, QMessageBox::No);
        QCOMPARE(cartText(), QStringLiteral("6@5"));
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("This medicine is already in the cart at 5.00 per Tab.\nSell the whole line at the new "
                                "price 4.50?"));
        // Yes moves the whole line to the new price, the 6 tablets already there included.
        add(QStringLiteral("Napa"), {QString(), 1, 4.5}, QMessageBox::Yes);
        QCOMPARE(cartText(), QStringLiteral("7@4.50"));

        // The price offered is the medicine's own 5, not the 4.50 of the line in the cart. The two
        // entries agree in batch and price and still become two lines.
        add(QStringLiteral("Napa"), {QString(), 2, -1, QStringLiteral("N-1")});
        add(QStringLiteral("Napa"), {QString(), 2, -1, QStringLiteral("N-1")});
        QCOMPARE(cartText(), QStringLiteral("7@4.50 2@5 2@5"));
        // Both questions came from the two price changes; the lines with a batch asked nothing,
        // although their price differs from the first line's.
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Question), 2);
    }

    // The dialog's text names every batch with its expiry, state and quantity, the earliest expiry
    // first and expired ones included. The batch choice leaves the expired ones out, and its row
    // is visible only with manual selection and something to pick.
    void batchesShownAndOffered()
    {
        // The tags are part of the batch number and have to appear as characters, hence the check
        // for plain text. The dialog shows the numbers in capitals.
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("<b>N-near</b>"), 5, pharmacyExpiry(20)) > 0);
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-old"), 4, pharmacyExpiry(-3)) > 0);
        openCounter();
        QString batchInfo;
        // This value and the one below start as the opposite of what is expected, so the checks
        // cannot pass unless the callback ran.
        Qt::TextFormat format = Qt::AutoText;
        bool batchRowShown = true;
        QStringList offered;
        // Serves three openings of the dialog, each overwriting the same locals. It always
        // rejects, so the cart stays out of it.
        const auto look = [&](QDialog* d) {
            auto* label = WidgetProbe::field<QLabel>(d, "posAddBatches");
            batchInfo = label->text();
            format = label->textFormat();
            auto* batch = WidgetProbe::field<QComboBox>(d, "posAddBatch");
            // The form layout is asked, because the combo's own isVisible() also depends on the
            // dialog being on screen.
            batchRowShown = d->findChild<QFormLayout*>()->isRowVisible(batch);
            offered = posComboTexts(batch);
            return int(QDialog::Rejected);
        };
        m_dialogs->answerDialog(look);
        addFromResults(QStringLiteral("Napa"));
        QCOMPARE(format, Qt::PlainText);
        const QStringList lines = batchInfo.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("N-OLD  exp %1  Expired  qty 4").arg(pharmacyExpiry(-3)));
        QCOMPARE(lines.at(1), QStringLiteral("<B>N-NEAR</B>  exp %1  Near Expiry  qty 5").arg(pharmacyExpiry(20)));
        QVERIFY(!batchRowShown); // automatic allocation: no batch to choose
        QCOMPARE(offered, QStringList({QStringLiteral("Automatic (FEFO)")}));

        // Changed while the page is open; the next dialog has to follow it already.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_batch_selection"), QStringLiteral("Manual")));
        m_dialogs->answerDialog(look);
        addFromResults(QStringLiteral("Napa"));
        QVERIFY(batchRowShown);
        // N-OLD is missing because it has expired. The other two come in order of expiry, after
        // the automatic choice.
        QCOMPARE(offered, QStringList({QStringLiteral("Automatic (FEFO)"),
                                       QStringLiteral("<B>N-NEAR</B> (exp %1, qty 5)").arg(pharmacyExpiry(20)),
                                       QStringLiteral("N-1 (exp %1, qty 100)").arg(pharmacyExpiry(400))}));

        // Nothing sellable to choose: the row stays hidden.
        MedicineFacts empty;
        empty.name = QStringLiteral("Zinc");
        empty.unit = m_tab;
        addPharmacyMedicine(empty);
        m_dialogs->answerDialog(look);
        search(QStringLiteral("Zinc"));
        emit m_results->cellDoubleClicked(0, 2);
        QCOMPARE(batchInfo, QStringLiteral("No stock"));
        QVERIFY(!batchRowShown);
    }

    // A medicine without a primary unit is still found by the search, but the double click ends in
    // a message instead of the add dialog, and the cart stays empty.
    void medicineWithoutPrimaryUnit()
    {
        MedicineFacts bare;
        bare.name = QStringLiteral("Bare");
        addPharmacyMedicine(bare);
        openCounter();
        search(QStringLiteral("Bare"));
        emit m_results->cellDoubleClicked(0, 0);
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Exec), 0);
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("This medicine has no primary unit. Set its unit mapping before adding it to a sale."));
        QCOMPARE(m_cart->rowCount(), 0);
    }

    // Follows the total through a discount on an empty cart, two lines, the removal of one and the
    // clearing of the rest.
    void totalsAndLines()
    {
        openCounter();
        // The label is empty until something first changes a figure; a cart that was cleared reads
        // 0.00 instead, as the end of the test shows.
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posTotal")->text(), QString());
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posDiscount")->setValue(10);
        // The total may go below zero, 0 - 10 = -10, but the due amount stops at 0.
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posTotal")->text(), QStringLiteral("Total: -10.00"));
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posDue")->text(), QStringLiteral("Due: 0.00"));
        // Taken back, or the totals below would be 10 lower.
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posDiscount")->setValue(0);

        MedicineFacts seclo;
        seclo.name = QStringLiteral("Seclo");
        seclo.unit = m_tab;
        seclo.salePrice = 7;
        addPharmacyMedicine(seclo);
        add(QStringLiteral("Napa"), {QString(), 2});
        add(QStringLiteral("Seclo"), {QString(), 1});
        QCOMPARE(cartText(), QStringLiteral("2@5 1@7"));
        // The purchase tab has a button of that caption too: the counter's is on its own tab.
        QPushButton* remove = WidgetProbe::button(m_page->findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(1), QStringLiteral("Remove Line"));
        remove->click(); // no current row: nothing
        QCOMPARE(m_cart->rowCount(), 2);
        // Row 0 is the line of 2 Napa, so the line of Seclo at 7 is what remains.
        m_cart->setCurrentCell(0, 0);
        remove->click();
        QCOMPARE(cartText(), QStringLiteral("1@7"));
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posTotal")->text(), QStringLiteral("Total: 7.00"));
        WidgetProbe::button(m_page.get(), QStringLiteral("Clear Cart"))->click();
        QCOMPARE(m_cart->rowCount(), 0);
        QCOMPARE(WidgetProbe::field<QLabel>(m_page.get(), "posTotal")->text(), QStringLiteral("Total: 0.00"));
    }

    // Showing the tab again keeps the cart, the results and the choices; an account opened
    // since is offered, the chosen one stays chosen.
    void refreshKeepsTheCounter()
    {
        // Opened before the page, so it is among the accounts offered from the start.
        const int drawer = addPharmacyAccount(QStringLiteral("Cash drawer"));
        openCounter();
        auto* accounts = WidgetProbe::field<QComboBox>(m_page.get(), "posAccount");
        // The list may be filled a little after the page opens, so this waits for two entries: the
        // prompt and the drawer.
        QTRY_COMPARE(accounts->count(), 2);
        accounts->setCurrentIndex(accounts->findData(drawer));
        add(QStringLiteral("Napa"), {QString(), 2});
        WidgetProbe::field<QComboBox>(m_page.get(), "posPaper")->setCurrentText(QStringLiteral("A4"));
        // This name sorts before "Cash drawer", so the chosen account moves from index 1 to index
        // 2. Keeping the choice by position would select the wrong account.
        addPharmacyAccount(QStringLiteral("Bkash wallet"));
        m_page->refresh();
        QCOMPARE(cartText(), QStringLiteral("2@5"));
        QCOMPARE(m_results->rowCount(), 1);
        QCOMPARE(posComboTexts(accounts), QStringList({QStringLiteral("Select payment account"),
                                                       QStringLiteral("Bkash wallet"), QStringLiteral("Cash drawer")}));
        QCOMPARE(accounts->currentData().toInt(), drawer);
        QCOMPARE(WidgetProbe::field<QComboBox>(m_page.get(), "posPaper")->currentText(), QStringLiteral("A4"));
        // A sale elsewhere changes stock: the counter stays as it is.
        emit Pharmacy::PharmacyService::instance().stockChanged();
        QCOMPARE(cartText(), QStringLiteral("2@5"));
        QCOMPARE(m_results->rowCount(), 1);
    }

    // A change of pharmacy stock reloads the tab in view, and only while the workspace is
    // on screen: out of sight it reads nothing until it is shown.
    void stockChangesReloadOnlyWhenShown()
    {
        openCounter();
        auto* accounts = WidgetProbe::field<QComboBox>(m_page.get(), "posAccount");
        // One entry is the prompt alone, since no account exists yet.
        QTRY_COMPARE(accounts->count(), 1);
        // Serves as the marker: it can appear in the combo only when the tab is read again.
        addPharmacyAccount(QStringLiteral("Cash drawer"));
        emit Pharmacy::PharmacyService::instance().stockChanged();
        // The page has not been shown so far, so the signal must leave the old list in place.
        QCOMPARE(accounts->count(), 1);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // The same signal again, now with the window on screen: the prompt and the new account
        // make two.
        emit Pharmacy::PharmacyService::instance().stockChanged();
        QCOMPARE(accounts->count(), 2);
    }

    // The customer box searches as the user types, so a customer older than the list it
    // starts with can be chosen, and one added later too.
    void customersBeyondTheFirstPage()
    {
        // Ten more customers than the box starts with, so some must be left out. The ids are
        // padded with zeros, C-000 being the first one added.
        for (int i = 0; i < CustomerPicker::kPageRows + 10; ++i)
            QVERIFY(addPharmacyCustomer(QStringLiteral("C-%1").arg(i, 3, 10, QLatin1Char('0')),
                                        QStringLiteral("Customer %1").arg(i), QStringLiteral("0170%1").arg(i)));
        openCounter();
        auto* customer = WidgetProbe::field<QComboBox>(m_page.get(), "posCustomer");
        // The extra entry is the walk-in customer at index 0.
        QTRY_COMPARE(customer->count(), CustomerPicker::kPageRows + 1);
        QCOMPARE(customer->itemText(0), QStringLiteral("Walk-in customer"));
        // The premise of the test: the customer added first is not among the entries offered at
        // the start.
        QCOMPARE(customer->findData(QStringLiteral("C-000")), -1);
        auto* picker = customer->findChild<CustomerPicker*>();
        QVERIFY(picker);
        // Added once the box is already filled, so its first list cannot contain it.
        QVERIFY(addPharmacyCustomer(QStringLiteral("C-NEW"), QStringLiteral("Newcomer"), QStringLiteral("01999")));
        customer->lineEdit()->clear();
        // Sent key by key, because the search is driven by typing.
        QTest::keyClicks(customer->lineEdit(), QStringLiteral("Customer 0"));
        QVERIFY(picker->matches()->rowCount() >= 1);
        const int oldest = picker->entryOf(QStringLiteral("C-000"));
        // Index 0 belongs to the walk-in customer, so a customer that was found has to come after
        // it.
        QVERIFY(oldest > 0);
        QCOMPARE(customer->itemText(oldest), QStringLiteral("Customer 0 01700"));
        // The typed text does not match this name, so looking up an entry by its id is not limited
        // to the current matches.
        QVERIFY(picker->entryOf(QStringLiteral("C-NEW")) > 0);
    }

private:
    // Called by each test once its data is ready. The handler is created before the page, so it is
    // in place for whatever the page may ask. The three pointers belong to the page and are valid
    // only as long as it lives.
    void openCounter()
    {
        m_dialogs = std::make_unique<Dialogs::ScriptedHandler>();
        m_page = std::make_unique<PharmacyWidget>();
        m_page->showTab(QStringLiteral("pos"));
        m_search = WidgetProbe::field<QLineEdit>(m_page.get(), "posSearch");
        m_results = WidgetProbe::field<QTableWidget>(m_page.get(), "posResults");
        m_cart = WidgetProbe::field<QTableWidget>(m_page.get(), "posCart");
        QVERIFY(m_search && m_results && m_cart);
    }
    // Enter runs the search at once, so callers check the result without waiting. If the text is a
    // barcode, the add dialog has been opened and answered by the time this returns.
    void search(const QString& text)
    {
        m_search->setText(text);
        QTest::keyClick(m_search, Qt::Key_Return);
    }
    // Searches the name and double-clicks the first result.
    void addFromResults(const QString& name)
    {
        search(name);
        QVERIFY(m_results->rowCount() > 0);
        // Takes row 0, so the medicine wanted has to be the first match for the text.
        emit m_results->cellDoubleClicked(0, 1);
    }
    // `then` answers the question the add may ask.
    void add(const QString& name, const PosEntry& entry, QMessageBox::StandardButton then = QMessageBox::NoButton)
    {
        // The entry is captured by value, because the callback runs later, from within the double
        // click.
        m_dialogs->answerDialog([entry](QDialog* d) {
            auto* unit = WidgetProbe::field<QComboBox>(d, "posAddUnit");
            // The unit comes first: changing it makes the dialog offer a new price, which would
            // replace one typed earlier.
            if (!entry.unit.isEmpty())
                unit->setCurrentIndex(unit->findText(entry.unit));
            WidgetProbe::field<QDoubleSpinBox>(d, "posAddQty")->setValue(entry.qty);
            if (entry.price >= 0)
                WidgetProbe::field<QDoubleSpinBox>(d, "posAddPrice")->setValue(entry.price);
            auto* batch = WidgetProbe::field<QComboBox>(d, "posAddBatch");
            for (int i = 0; !entry.batch.isEmpty() && i < batch->count(); ++i) {
                // The space after the number keeps "N-1" from also matching "N-10": an entry reads
                // like "N-1 (exp ..., qty 100)".
                if (batch->itemText(i).startsWith(entry.batch + QLatin1Char(' ')))
                    batch->setCurrentIndex(i);
            }
            return int(QDialog::Accepted);
        });
        // Queued behind the dialog's answer, since the question appears only after the dialog was
        // accepted.
        if (then != QMessageBox::NoButton)
            m_dialogs->answerButton(then);
        addFromResults(name);
    }
    // "qty@price" per cart line, as the cart table shows them.
    QString cartText() const
    {
        QStringList parts;
        // The quantity cell holds the unit too, so only its first word is taken: "20 Tab" at 5
        // gives "20@5".
        for (int r = 0; r < m_cart->rowCount(); ++r)
            parts << m_cart->item(r, 1)->text().section(QLatin1Char(' '), 0, 0) + QLatin1Char('@')
                    + m_cart->item(r, 2)->text();
        return parts.join(QLatin1Char(' '));
    }
    // Members are destroyed in reverse order, so with this order the page goes before the handler
    // and the environment even without cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Dialogs::ScriptedHandler> m_dialogs;
    std::unique_ptr<PharmacyWidget> m_page;
    PharmacyShop m_shop;
    // Widgets of the current page, set by openCounter() and not owned here.
    QLineEdit* m_search = nullptr;
    QTableWidget* m_results = nullptr;
    QTableWidget* m_cart = nullptr;
    int m_tab = 0;
    int m_strip = 0;
    int m_napa = 0;
};

ORVANE_TEST_MAIN(TstPharmacyPos)
#include "tst_pharmacypos.moc"
