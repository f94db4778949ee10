// "Complete Sale" at the pharmacy counter: the pharmacist's confirmations asked per cart,
// the sale posted with its batches, money and outbox rows, refusals before anything is
// asked, and the invoice previewed on the paper chosen at the counter.

#include "support/pharmacyshopfixture.h"
#include "support/pdfprobe.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "pages/pharmacy/pharmacyprint.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pages/shared/customerpicker.h"
#include "pharmacy/pharmacyinvoice.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// The three question texts are compared in full with what the page asked, so a change of wording
// there has to be repeated here.
const QString kRxQuestion = QStringLiteral("A prescription is required for this medicine and has been checked?");
const QString kAntibioticQuestion =
    QStringLiteral("This antibiotic is sold on a valid prescription / pharmacist approval?");
const QString kControlledQuestion =
    QStringLiteral("Controlled medicine: customer identity and legal requirements verified?");

} // namespace

// A test opens the counter, fills the cart through the add dialog, queues the answers it expects
// to need and presses the sale button. It then reads the recorded questions and the sales tables.
// The helpers at the end of the class carry these steps and share the page, the dialog handler and
// the ids created in init().
class TstPharmacyCheckout : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment comes first because everything after it works on the database opened
        // inside it. The units must exist before medicine() is called, as that helper reads m_tab
        // and m_strip.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        m_tab = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        m_strip = pharmacyUnit(QStringLiteral("Strip"), QStringLiteral("Strip"));
        // Switched on for all tests in this class, since the Amoxil cases expect the antibiotic
        // question after the prescription one.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_antibiotic_control"), QStringLiteral("1")));
        // The flags are prescription, antibiotic and controlled, in that order. Amoxil has the
        // first two, Losectil only the first, Sedil only the third and Napa none, so a test picks
        // its questions by picking its medicine.
        m_amoxi = medicine(QStringLiteral("Amoxil"), true, true, false);
        m_napa = medicine(QStringLiteral("Napa"), false, false, false);
        m_rx = medicine(QStringLiteral("Losectil"), true, false, false);
        m_valium = medicine(QStringLiteral("Sedil"), false, false, true);
        m_drawer = addPharmacyAccount(QStringLiteral("Cash drawer"));
        QVERIFY(addPharmacyCustomer(QStringLiteral("C-1"), QStringLiteral("Rahim"), QStringLiteral("01711000000"),
                                    QStringLiteral("Road 5")));
    }
    void cleanup()
    {
        // The page goes first, while the dialog handler and the database it works with still
        // exist. The environment goes last.
        m_page.reset();
        m_dialogs.reset();
        m_env.reset();
    }

    // 2 strips of a prescription antibiotic: RX is asked, then ANTIBIOTIC, then the sale
    // posts 20 tablets at 5 with its batches, its money and its records for the cloud.
    void antibioticStripsAskThenPost()
    {
        openCounter();
        // Two strips at 50 make 100. The discount of 10 brings the total to 90, and with 60 paid,
        // 30 stays open.
        addStrips(QStringLiteral("Amoxil"), 2);
        auto* accounts = WidgetProbe::field<QComboBox>(m_page.get(), "posAccount");
        accounts->setCurrentIndex(accounts->findData(m_drawer));
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posDiscount")->setValue(10);
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(60);
        // Bangla mode rewrites the texts shown; the sale keeps the method's own name.
        WidgetProbe::field<QComboBox>(m_page.get(), "posPayMethod")
            ->setItemText(0, QStringLiteral("\u0995\u09CD\u09AF\u09BE\u09B6"));
        // The count is taken before the sale, because only its growth shows that this sale added
        // records.
        const int outboxBefore = FixtureBasics::outboxCount(QStringLiteral("sale"));
        // Answers are used in the order they are queued, so they must follow the order of the
        // questions: prescription, antibiotic, print.
        m_dialogs->answerButton(QMessageBox::Yes);
        m_dialogs->answerButton(QMessageBox::Yes);
        m_dialogs->answerButton(QMessageBox::No); // no print
        pay();
        // The print question contains the invoice number, so the expected list can be built only
        // after pay() has posted the sale.
        QCOMPARE(questions(), QStringList({kRxQuestion, kAntibioticQuestion, QStringLiteral("Invoice %1 saved. Print "
                                                                                           "invoice?")
                                                                                 .arg(lastSale())}));
        QCOMPARE(m_dialogs->requests(Dialogs::Kind::Question).first().title, QStringLiteral("Pharmacist confirmation"));
        QCOMPARE(m_dialogs->requests(Dialogs::Kind::Question).last().title, QStringLiteral("Sale complete"));
        const QString sale = lastSale();
        QVERIFY(!sale.isEmpty());
        // The batches are kept in tablets, not strips: 2 strips of 10 give 20, and the strip price
        // of 50 becomes 5 for each.
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {sale}), 20.0);
        QCOMPARE(num(QStringLiteral("SELECT unit_price FROM sale_line_batches WHERE sale_id=?"), {sale}), 5.0);
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}), 90.0);
        QCOMPARE(num(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}), 60.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales WHERE sale_id=?"), {sale}).toString(),
                 QStringLiteral("Cash"));
        // The drawer started without entries, so its balance is exactly what the customer handed
        // over: 60, not the total of 90.
        QCOMPARE(num(QStringLiteral("SELECT SUM(credit) - SUM(debit) FROM account_transactions WHERE account_id=?"), {m_drawer}),
                 60.0);
        // The two audit rows match the two confirmations given for this sale.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_sale_audit WHERE sale_id=?"), {sale}), 2);
        QVERIFY(FixtureBasics::outboxCount(QStringLiteral("sale")) > outboxBefore);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE payload LIKE ?"),
                      {QStringLiteral("%") + sale + QStringLiteral("%")})
                > 0);
        // The counter is ready for the next customer.
        QCOMPARE(WidgetProbe::field<QTableWidget>(m_page.get(), "posCart")->rowCount(), 0);
        QCOMPARE(WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->value(), 0.0);
        QCOMPARE(WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posDiscount")->value(), 0.0);
        // Paid and discount return to zero for the next sale, but the chosen account is kept.
        QCOMPARE(accounts->currentData().toInt(), m_drawer);
    }

    // The cash method's own account (a new shop's till) is the counter's without a pick: a
    // first cash sale goes through and its money lands there.
    void theCashMethodsAccountIsTaken()
    {
        QString err;
        // The mapping is stored before the counter opens, because the page is expected to show the
        // account as its starting choice.
        QVERIFY2(DatabaseManager::instance().setMappedAccountForPayment(QStringLiteral("Cash"), m_drawer, &err),
                 qPrintable(err));
        openCounter();
        auto* accounts = WidgetProbe::field<QComboBox>(m_page.get(), "posAccount");
        QCOMPARE(accounts->currentData().toInt(), m_drawer);
        // Two tablets at 5 come to the 10 that is paid. Napa needs no confirmation, so the one
        // queued answer goes to the print question.
        addTablets(QStringLiteral("Napa"), 2);
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(10);
        m_dialogs->answerButton(QMessageBox::No); // no print
        pay();
        const QString sale = lastSale();
        // If no sale was posted, the failure message carries the page's last warning, which tells
        // why the checkout refused.
        QVERIFY2(!sale.isEmpty(), qPrintable(m_dialogs->requests(Dialogs::Kind::Warning).isEmpty()
                                                  ? QString()
                                                  : m_dialogs->requests(Dialogs::Kind::Warning).last().text));
        QCOMPARE(num(QStringLiteral("SELECT SUM(credit) - SUM(debit) FROM account_transactions WHERE account_id=?"),
                     {m_drawer}),
                 10.0);
    }

    // Two lines, each needing its own rule, with a named customer: RX first, CONTROLLED on
    // the next post, then the sale, under the customer's own name and phone.
    void oneRuleAPass()
    {
        openCounter();
        chooseCustomer(QStringLiteral("C-1"));
        addTablets(QStringLiteral("Losectil"), 1);
        addTablets(QStringLiteral("Sedil"), 1);
        m_dialogs->answerButton(QMessageBox::Yes);
        m_dialogs->answerButton(QMessageBox::Yes);
        pay();
        // Just the first two questions are compared, which leaves out the print question that
        // follows a posted sale.
        QCOMPARE(questions().mid(0, 2), QStringList({kRxQuestion, kControlledQuestion}));
        const QString sale = lastSale();
        QVERIFY(!sale.isEmpty());
        // Joining the three columns lets one comparison cover them all. A NULL in any of them
        // would make the whole value NULL and fail the test.
        QCOMPARE(scalar(QStringLiteral("SELECT customer_name || '|' || customer_phone || '|' || customer_id FROM sales "
                                       "WHERE sale_id=?"),
                        {sale})
                     .toString(),
                 QStringLiteral("Rahim|01711000000|C-1"));
    }

    // A No breaks the round off: nothing is posted, and the next press asks from the start.
    void noEndsTheCheckout()
    {
        openCounter();
        addTablets(QStringLiteral("Amoxil"), 1);
        m_dialogs->answerButton(QMessageBox::Yes);
        m_dialogs->answerButton(QMessageBox::No);
        pay();
        QCOMPARE(questions(), QStringList({kRxQuestion, kAntibioticQuestion}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        // Answering No is a choice and not an error, so no warning may follow it, and the cart
        // keeps its line.
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);
        QCOMPARE(WidgetProbe::field<QTableWidget>(m_page.get(), "posCart")->rowCount(), 1);
        // Clears the recorded requests, so that questions() reports only what the second press
        // asks.
        m_dialogs->clear();
        pay();
        // The earlier Yes to the prescription question is not remembered, because its round was
        // never completed. value(0) gives an empty text instead of failing hard when nothing was
        // asked.
        QCOMPARE(questions().value(0), kRxQuestion);
    }

    // A round answered Yes stays confirmed for the cart: past a refusal of another kind and
    // the removal of a line, but not past clearing the cart.
    void confirmationsBelongToTheCart()
    {
        openCounter();
        addTablets(QStringLiteral("Losectil"), 1);
        addTablets(QStringLiteral("Napa"), 1);
        selectAccount();
        // The cart holds two tablets at 5, so 500 is far above the total of 10. The sale is
        // refused after the question has been answered, which leaves a confirmed cart that is
        // still unsold.
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(500);
        m_dialogs->answerButton(QMessageBox::Yes);
        pay();
        QCOMPARE(questions(), QStringList({kRxQuestion}));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("Paid amount cannot exceed the sale total."));
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(0);
        auto* cart = WidgetProbe::field<QTableWidget>(m_page.get(), "posCart");
        // Napa was added second and so sits in row 1. Removing it leaves Losectil, the line that
        // the confirmation was about.
        cart->setCurrentCell(1, 0);
        WidgetProbe::button(m_page.get(), QStringLiteral("Remove Line"))->click();
        m_dialogs->clear();
        m_dialogs->answerButton(QMessageBox::No); // no print
        pay();
        // Had the confirmation been lost, the prescription question would come first, take the
        // queued No and stop the sale.
        QCOMPARE(questions().size(), 1); // only the print question
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);

        // A new cart after the sale, and one cleared: each asks again.
        addTablets(QStringLiteral("Losectil"), 1);
        // The account from the first sale is still selected, so an excessive payment is again
        // refused for its size alone, after the question. That gives a confirmed cart for Clear
        // Cart to empty.
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(500);
        m_dialogs->clear();
        m_dialogs->answerButton(QMessageBox::Yes);
        pay();
        QCOMPARE(questions(), QStringList({kRxQuestion}));
        WidgetProbe::button(m_page.get(), QStringLiteral("Clear Cart"))->click();
        WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(0);
        addTablets(QStringLiteral("Losectil"), 1);
        m_dialogs->clear();
        // Nothing is queued this time, so the sale stops at the question and the count of sales
        // stays at 1.
        pay(); // the question is answered No
        QCOMPARE(questions(), QStringList({kRxQuestion}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    }

    void refusedBeforeAnyQuestion_data()
    {
        // The setup word tells the test body which situation to create, and the message is the
        // exact warning expected for it.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("paid without an account") << "paid" << "Select a payment account for the sale";
        QTest::newRow("controlled medicine, walk-in")
            << "controlled" << "Controlled medicine requires a named customer";
        QTest::newRow("All Branches") << "allbranches"
                                      << "Select an authorized branch. Sales are disabled in All Branches mode.";
        QTest::newRow("empty cart") << "empty" << "Cart is empty";
        QTest::newRow("no right") << "viewer" << "You do not have permission to create in the sales module.";
    }
    void refusedBeforeAnyQuestion()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        openCounter();
        // Sedil is added without choosing a customer, which makes it a walk-in sale. The other
        // filled carts use Amoxil, which would raise two questions if the checkout got that far.
        if (setup != QLatin1String("empty"))
            addTablets(setup == QLatin1String("controlled") ? QStringLiteral("Sedil") : QStringLiteral("Amoxil"), 1);
        // No account is selected, and a payment as small as 0.01 is enough to require one.
        if (setup == QLatin1String("paid"))
            WidgetProbe::field<QDoubleSpinBox>(m_page.get(), "posPaid")->setValue(0.01);
        // The mode, like the sign-in below, changes after the cart is filled, so the checkout has
        // to notice the state at the moment of the press.
        if (setup == QLatin1String("allbranches"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        if (setup == QLatin1String("viewer"))
            BranchFixture::signIn(QStringLiteral("u-9"), QStringLiteral("viewer"));
        pay();
        // These checks must come before the confirmations: a pharmacist should not answer for a
        // sale that cannot be posted anyway.
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Question), 0);
        QCOMPARE(m_dialogs->last().text, message);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        // BranchContext is one shared instance that outlives the page, so the mode is switched
        // back for the rows that follow.
        if (setup == QLatin1String("allbranches"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    // Paid 0 with no account posts; the invoice goes to a preview of a 58 mm roll with
    // 2 mm margins, and prints as a 58 mm PDF with its batch lines.
    void invoicePreviewOn58mm()
    {
        openCounter();
        addStrips(QStringLiteral("Napa"), 1);
        auto* paperBox = WidgetProbe::field<QComboBox>(m_page.get(), "posPaper");
        paperBox->setCurrentText(QStringLiteral("58mm"));
        // The shown text changes after the paper is picked. The preview must still be 58 mm wide,
        // so the choice cannot be read from the visible text.
        paperBox->setItemText(paperBox->currentIndex(), QStringLiteral("\u09EB\u09EE mm"));
        m_dialogs->answerButton(QMessageBox::Yes);
        QSizeF page;
        QMarginsF margins;
        // The printer belongs to the preview dialog, so its size and margins are copied out while
        // the dialog is open. Returning Rejected closes it without printing. If another dialog
        // appears, page keeps its invalid default size and the width check fails.
        m_dialogs->answerDialog([&](QDialog* d) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(d);
            if (!preview || d->objectName() != QLatin1String("pharmacyPrintPreview"))
                return int(QDialog::Rejected);
            const QPageLayout layout = preview->printer()->pageLayout();
            page = layout.pageSize().size(QPageSize::Millimeter);
            margins = layout.margins(QPageLayout::Millimeter);
            return int(QDialog::Rejected);
        });
        pay();
        const QString sale = lastSale();
        QVERIFY(!sale.isEmpty());
        // Page sizes are converted between units, so the millimetres are rounded before they are
        // compared.
        QCOMPARE(qRound(page.width()), 58);
        QCOMPARE(qRound(page.height()), 297);
        QCOMPARE(margins, QMarginsF(2, 2, 2, 2));

        const QString html = Pharmacy::buildInvoiceHtml(db(), sale, Pharmacy::Thermal58);
        QVERIFY(html.contains(QStringLiteral("width:160px")));
        const QString pdf = m_env->path(QStringLiteral("receipt58.pdf"));
        {
            // The inner block destroys the printer before the PDF is read, so the file is finished
            // by then.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            QVERIFY(PharmacyPrint::setUpPage(printer, Pharmacy::Thermal58));
            PharmacyPrint::paint(&printer, html);
        }
        // The width is read back from the written file, which shows that the page set-up reached
        // the output and not just the printer object.
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(qRound(probe.sizeMm.width()), 58);
        const QString text = PdfProbe::text(pdf);
        // The batch was stocked as "N-Napa" and is expected on the receipt in capitals.
        QVERIFY2(text.contains(QStringLiteral("B:N-NAPA")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("EXP:") + pharmacyExpiry(400).left(7)));
        QVERIFY(text.contains(sale));
    }

    void a4PageSetUp()
    {
        QPrinter printer(QPrinter::HighResolution);
        // The same printer is set up twice, first for A4 and then for an 80 mm roll, so the second
        // call must replace the earlier page size.
        QVERIFY(PharmacyPrint::setUpPage(printer, Pharmacy::A4));
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
        // The margins are given as left, top, right, bottom: 10 mm at the sides and 2 mm above and
        // below.
        QCOMPARE(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(10, 2, 10, 2));
        QVERIFY(PharmacyPrint::setUpPage(printer, Pharmacy::Thermal80));
        QCOMPARE(qRound(printer.pageLayout().pageSize().size(QPageSize::Millimeter).width()), 80);
    }

private:
    int medicine(const QString& name, bool rx, bool antibiotic, bool controlled)
    {
        MedicineFacts m;
        m.name = name;
        m.unit = m_tab;
        m.packUnit = m_strip;
        // Ten tablets make a strip. With a sale price of 5 a tablet, a strip costs 50, which is
        // the price addStrips() enters.
        m.packRate = 10;
        m.salePrice = 5;
        m.mrp = 6;
        m.rx = rx;
        m.antibiotic = antibiotic;
        m.controlled = controlled;
        const int item = addPharmacyMedicine(m);
        // Stock is added only for a medicine that was really created. Each gets one batch of 100
        // tablets named after it, such as "N-Amoxil", which covers the quantities sold here.
        if (item > 0)
            stockPharmacyBatch(item, m_shop.store, QStringLiteral("N-") + name, 100);
        return item;
    }
    void openCounter()
    {
        // The handler is created before the page, so it is in place for any dialog the page opens.
        m_dialogs = std::make_unique<Dialogs::ScriptedHandler>();
        m_page = std::make_unique<PharmacyWidget>();
        m_page->showTab(QStringLiteral("pos"));
        // Waits until the account list is filled: one entry that is no account, plus the cash
        // drawer. Selecting an account earlier could miss it.
        QTRY_COMPARE(WidgetProbe::field<QComboBox>(m_page.get(), "posAccount")->count(), 2);
    }
    void addLine(const QString& name, const QString& unit, double qty, double price)
    {
        // The answer is queued here, but it runs when the double click below opens the add dialog.
        // It holds copies of its values and does not depend on the arguments.
        m_dialogs->answerDialog([unit, qty, price](QDialog* d) {
            auto* units = WidgetProbe::field<QComboBox>(d, "posAddUnit");
            // The unit is chosen first and the price set last, so the given price stands whatever
            // the change of unit does to the other fields.
            units->setCurrentIndex(units->findText(unit));
            WidgetProbe::field<QDoubleSpinBox>(d, "posAddQty")->setValue(qty);
            WidgetProbe::field<QDoubleSpinBox>(d, "posAddPrice")->setValue(price);
            return int(QDialog::Accepted);
        });
        auto* search = WidgetProbe::field<QLineEdit>(m_page.get(), "posSearch");
        search->setText(name);
        // Return starts the search at once, so the results can be checked on the next lines
        // without waiting.
        QTest::keyClick(search, Qt::Key_Return);
        auto* results = WidgetProbe::field<QTableWidget>(m_page.get(), "posResults");
        QVERIFY(results->rowCount() > 0);
        // The signal is emitted directly, which spares the test from finding the cell on screen.
        // Row 0 is the first match for the name.
        emit results->cellDoubleClicked(0, 0);
    }
    void addStrips(const QString& name, double strips) { addLine(name, QStringLiteral("Strip"), strips, 50); }
    void addTablets(const QString& name, double tablets) { addLine(name, QStringLiteral("Tab"), tablets, 5); }
    void selectAccount()
    {
        auto* accounts = WidgetProbe::field<QComboBox>(m_page.get(), "posAccount");
        accounts->setCurrentIndex(accounts->findData(m_drawer));
    }
    void chooseCustomer(const QString& id)
    {
        auto* combo = WidgetProbe::field<QComboBox>(m_page.get(), "posCustomer");
        auto* picker = combo->findChild<CustomerPicker*>();
        QVERIFY(picker);
        const int at = picker->entryOf(id);
        // A position above 0 rules out both a customer that was not found and the first entry of
        // the list.
        QVERIFY(at > 0);
        combo->setCurrentIndex(at);
    }
    // The button is found by its exact label, including the two spaces. The whole checkout runs
    // inside the click, so answers must be queued before it and results can be read right after.
    void pay() { WidgetProbe::button(m_page.get(), QStringLiteral("Complete Sale  (F10)"))->click(); }
    // Collects questions alone, in the order they were asked. Warnings and other dialogs are left
    // out and are checked separately.
    QStringList questions() const
    {
        QStringList texts;
        for (const Dialogs::Request& r : m_dialogs->requests(Dialogs::Kind::Question))
            texts << r.text;
        return texts;
    }
    // Takes the row with the highest id, which is the newest sale. With no sale in the table the
    // result is an empty string, and the tests use that to see whether anything was posted.
    static QString lastSale()
    {
        return scalar(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1")).toString();
    }

    // Members are destroyed in reverse order of declaration, so the environment, declared first,
    // outlives the dialogs and the page, just as in cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Dialogs::ScriptedHandler> m_dialogs;
    std::unique_ptr<PharmacyWidget> m_page;
    PharmacyShop m_shop;
    // The ids below are 0 until init() fills them, and init() creates them anew for each test.
    int m_tab = 0;
    int m_strip = 0;
    int m_amoxi = 0;
    int m_napa = 0;
    int m_rx = 0;
    int m_valium = 0;
    int m_drawer = 0;
};

// Supplies main() for this test, and the .moc include that follows brings in the meta-object code
// for the class declared above.
ORVANE_TEST_MAIN(TstPharmacyCheckout)
#include "tst_pharmacycheckout.moc"
