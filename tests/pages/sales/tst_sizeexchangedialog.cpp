// The size / colour exchange: a sold variant swapped for another of the same product, as a
// return of the old one and a sale of the new one posted together, with the difference
// following the quantity and left due (or as credit) rather than paid from nowhere.

#include "../../data/salefixture.h"
#include "sizeexchangescript.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/documents/documentfigures.h"
#include "pages/sales/sizeexchangedialog.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

QString labelText(QWidget& w, const char* name)
{
    return child<QLabel>(w, name)->text();
}

int variantOf(int itemId, const QString& size, double price, double stock)
{
    Variant::VariantService& service = Variant::VariantService::instance();
    QString err;
    const int id = service.addVariant({{QStringLiteral("item_id"), itemId}, {QStringLiteral("size"), size},
                                       {QStringLiteral("color"), QStringLiteral("Red")},
                                       {QStringLiteral("sale_price"), price}},
                                      &err);
    if (id < 1)
        qWarning() << "variantOf:" << err;
    if (stock > 0 && !service.adjustVariantStock(id, stock, 0, QStringLiteral("opening"), 40, &err))
        qWarning() << "variantOf:" << err;
    return id;
}

double variantStock(int variantId)
{
    return Variant::VariantService::instance().variantStock(variantId, -1);
}

int rows(const char* table)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

} // namespace

class SizeExchangeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"sales", "sale_lines", "sale_returns", "sale_return_items", "item_variants"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-1', 'Karim', '01711', 'Retail')"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   m_session.biz.mainBranch);
        m_shirt = stockedItem(QStringLiteral("Shirt"), 0);
        m_medium = variantOf(m_shirt, QStringLiteral("M"), 500, 4);
        m_large = variantOf(m_shirt, QStringLiteral("L"), 650, 4);
        QVariantMap sold = line(m_shirt, 2, 500);
        sold.insert(QStringLiteral("variant_id"), m_medium);
        sold.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
        sold.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
        QString err;
        m_sale = dm().createSale(header(1000, QStringLiteral("C-1")), {sold}, &err);
        QVERIFY2(!m_sale.isEmpty(), qPrintable(err));
        QCOMPARE(variantStock(m_medium), 2.0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Old price 500, new 650, quantity 2: the customer pays 300 more, which stays due on the
    // new sale; the old sale gives up the paid value the new one takes over.
    void exchangePostsAReturnThenASale()
    {
        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        choose(dialog, dialogs);
        QCOMPARE(labelText(dialog, "exchangeDifference"), QStringLiteral("Customer pays extra: 150.00"));
        child<QDoubleSpinBox>(dialog, "exchangeQty")->setValue(2);
        QCOMPARE(labelText(dialog, "exchangeDifference"), QStringLiteral("Customer pays extra: 300.00"));
        child<QPushButton>(dialog, "exchangeComplete")->click();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QString ret = scalar(QStringLiteral("SELECT return_invoice FROM sale_returns")).toString();
        const QString newSale =
            scalar(QStringLiteral("SELECT sale_id FROM sales WHERE sale_id<>? ORDER BY id DESC LIMIT 1"), {m_sale}).toString();
        QCOMPARE(dialogs.last().title, QStringLiteral("Exchange complete"));
        // Only the difference is to collect, in the shop's money.
        QCOMPARE(dialogs.last().text, QStringLiteral("Returned on %1.\nNew sale %2.\nPrice difference was 300.00.\n"
                                                     "To collect for the new sale: %3.")
                                          .arg(ret, newSale, UiStyle::money(300)));
        QCOMPARE(scalar(QStringLiteral("SELECT reason || '/' || refund_method || '/' || total_amount FROM sale_returns"))
                     .toString(),
                 QStringLiteral("Size/Colour Exchange/Exchange/1000.0"));
        // The return came first, then the sale.
        QVERIFY(scalar(QStringLiteral("SELECT MIN(id) FROM sync_outbox WHERE record_type='sale_return'")).toInt()
                < scalar(QStringLiteral("SELECT MIN(id) FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                         {newSale})
                      .toInt());
        // Each document is queued once: the return, the old sale's new amounts, the new sale.
        for (const auto& [type, id] : {std::pair{QStringLiteral("sale_return"), ret}, std::pair{QStringLiteral("sale"), m_sale},
                                       std::pair{QStringLiteral("sale"), newSale}})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type=? AND record_id=?"),
                            {type, id})
                         .toInt(),
                     1);
        QCOMPARE(scalar(QStringLiteral("SELECT due_adjust || '/' || store_credit FROM sale_returns")).toString(),
                 QStringLiteral("0.0/0.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {m_sale}).toString(),
                 QStringLiteral("0.0/0.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {newSale}).toString(),
                 QStringLiteral("1300.0/1000.0"));
        QCOMPARE(variantStock(m_medium), 4.0);
        QCOMPARE(variantStock(m_large), 2.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 0);

        // Deleting the return gives the old sale its goods and total back; the paid value
        // stays with the new sale, so the customer owes for both and nothing is paid twice.
        QString err;
        QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {m_sale}).toString(),
                 QStringLiteral("1000.0/0.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(paid) FROM sales")).toDouble(), 1000.0);
        QCOMPARE(variantStock(m_medium), 2.0);
    }

    // What the customer had paid on the old invoice goes to the new sale as far as it is
    // beyond what the invoice stays open for (total - paid - due_discount); a waived due is
    // no money, so never more than was paid.
    void exchangeCarriesWhatWasPaid_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("waived");
        QTest::addColumn<QString>("newSale");
        QTest::addColumn<double>("moved");   // still owed on the old invoice, now on the new sale
        QTest::addColumn<double>("collect"); // the difference alone
        QTest::newRow("paid in full") << 1000.0 << 0.0 << QStringLiteral("1300.0/1000.0") << 0.0 << 300.0;
        QTest::newRow("rest waived") << 900.0 << 100.0 << QStringLiteral("1300.0/900.0") << 0.0 << 400.0;
        QTest::newRow("part waived, part due") << 500.0 << 100.0 << QStringLiteral("1300.0/500.0") << 400.0 << 400.0;
        QTest::newRow("nothing paid") << 0.0 << 0.0 << QStringLiteral("1300.0/0.0") << 1000.0 << 300.0;
    }

    void exchangeCarriesWhatWasPaid()
    {
        QFETCH(double, paid);
        QFETCH(double, waived);
        QFETCH(QString, newSale);
        QFETCH(double, moved);
        QFETCH(double, collect);
        // The invoice as a file of an earlier version left it: its figures written on it, taken
        // over from them when it is next put right.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid=?, due_discount=?, base_total=NULL WHERE sale_id=?"),
                     {paid, waived, m_sale}));
        QVERIFY(exec(QStringLiteral("DELETE FROM due_settlements")));
        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        choose(dialog, dialogs);
        child<QDoubleSpinBox>(dialog, "exchangeQty")->setValue(2);
        child<QPushButton>(dialog, "exchangeComplete")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QString created =
            scalar(QStringLiteral("SELECT sale_id FROM sales WHERE sale_id<>? ORDER BY id DESC LIMIT 1"), {m_sale})
                .toString();
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {created}).toString(),
                 newSale);
        // What was owed before is said to have moved, not to be due anew.
        const QString said = dialogs.last().text;
        QCOMPARE(said.contains(QStringLiteral("The %1 still owed on %2 now stands on the new sale.")
                                   .arg(UiStyle::money(moved), m_sale)),
                 moved > 0);
        QVERIFY2(said.endsWith(QStringLiteral("To collect for the new sale: %1.").arg(UiStyle::money(collect))),
                 qPrintable(said));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {m_sale}).toString(),
                 QStringLiteral("0.0/0.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT store_credit FROM sale_returns")).toDouble(), 0.0);
    }

    // A sale of two M at 500 with 5 % VAT on the invoice (1,000 + 50, paid): the two go back
    // with the VAT they carried (1,050) and the new size is charged VAT the same way, so the
    // old sale keeps no VAT of goods it no longer holds and the new one carries its own.
    void exchangeOfASaleWithInvoiceVat_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<QString>("oldSale"); // total / tax / paid
        QTest::addColumn<QString>("newSale");
        QTest::addColumn<QString>("said");
        QTest::newRow("same price") << "S" << 500.0 << "Price difference: none (even exchange)" << "0.0/0.0/0.0"
                                    << "1050.0/50.0/1050.0" << "Price difference was 0.00.";
        QTest::newRow("cheaper") << "XS" << 400.0 << "Refund to customer: 210.00" << "0.0/0.0/210.0"
                                 << "840.0/40.0/840.0"
                                 << QStringLiteral("Price difference was -210.00.\nKept as customer credit: %1.")
                                        .arg(UiStyle::money(210));
        QTest::newRow("dearer") << "XL" << 650.0 << "Customer pays extra: 315.00" << "0.0/0.0/0.0"
                                << "1365.0/65.0/1050.0"
                                << QStringLiteral("Price difference was 315.00.\nTo collect for the new sale: %1.")
                                       .arg(UiStyle::money(315));
    }
    void exchangeOfASaleWithInvoiceVat()
    {
        QFETCH(QString, size);
        QFETCH(double, price);
        QFETCH(QString, difference);
        QFETCH(QString, oldSale);
        QFETCH(QString, newSale);
        QFETCH(QString, said);
        const int picked = variantOf(m_shirt, size, price, 4);
        QVariantMap sold = line(m_shirt, 2, 500);
        sold.insert(QStringLiteral("variant_id"), m_medium);
        sold.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
        sold.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
        QVariantMap h = header(1050, QStringLiteral("C-1"));
        h.insert(QStringLiteral("subtotal"), 1000);
        h.insert(QStringLiteral("tax"), 50);
        QString err;
        const QString vatSale = dm().createSale(h, {sold}, &err);
        QVERIFY2(!vatSale.isEmpty(), qPrintable(err));

        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        dialog.setSaleInvoice(vatSale);
        child<QTableWidget>(dialog, "exchangeLines")->selectRow(0);
        child<QDoubleSpinBox>(dialog, "exchangeQty")->setValue(2);
        dialogs.answerDialog([picked](QDialog* d) { return SizeExchangeScript::pickVariant(d, picked); });
        child<QPushButton>(dialog, "exchangePick")->click();
        QCOMPARE(labelText(dialog, "exchangeDifference"), difference);
        child<QPushButton>(dialog, "exchangeComplete")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(dialogs.last().text.endsWith(said), qPrintable(dialogs.last().text));

        const QString created =
            scalar(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1")).toString();
        QVERIFY(created != vatSale);
        const auto figures = [](const QString& id) {
            return scalar(QStringLiteral("SELECT total || '/' || COALESCE(tax,0) || '/' || paid FROM sales WHERE sale_id=?"),
                          {id})
                .toString();
        };
        QCOMPARE(figures(vatSale), oldSale);
        QCOMPARE(figures(created), newSale);
        QCOMPARE(scalar(QStringLiteral("SELECT total_amount FROM sale_returns WHERE sale_invoice=?"), {vatSale}).toDouble(),
                 1050.0);
        // Made again from their records, both stand as written.
        for (const QString& id : {vatSale, created}) {
            bool changed = true;
            QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, id, nullptr, &changed));
            QVERIFY2(!changed, qPrintable(id));
        }
    }

    // Two M at 500 sold for 900 (an invoice discount of 100, paid): one M comes back at the
    // 450 paid for it, so the customer pays the new size's price less that, the old invoice
    // keeps what was paid for the other M, and the sheet's equity stays where it stood.
    void exchangeOfADiscountedSale_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<QString>("newSale"); // total / paid
        QTest::newRow("same price") << "S" << 500.0 << "Customer pays extra: 50.00" << "500.0/450.0";
        QTest::newRow("dearer") << "XL" << 650.0 << "Customer pays extra: 200.00" << "650.0/450.0";
    }
    void exchangeOfADiscountedSale()
    {
        QFETCH(QString, size);
        QFETCH(double, price);
        QFETCH(QString, difference);
        QFETCH(QString, newSale);
        const int picked = variantOf(m_shirt, size, price, 4);
        QVariantMap sold = line(m_shirt, 2, 500);
        sold.insert(QStringLiteral("variant_id"), m_medium);
        sold.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
        sold.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
        QVariantMap h = header(900, QStringLiteral("C-1"));
        h.insert(QStringLiteral("subtotal"), 1000);
        h.insert(QStringLiteral("discount"), 100);
        QString err;
        const QString discounted = dm().createSale(h, {sold}, &err);
        QVERIFY2(!discounted.isEmpty(), qPrintable(err));
        OpeningsCheck::Watch sheet(dm().database());

        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        dialog.setSaleInvoice(discounted);
        child<QTableWidget>(dialog, "exchangeLines")->selectRow(0);
        child<QDoubleSpinBox>(dialog, "exchangeQty")->setValue(1);
        dialogs.answerDialog([picked](QDialog* d) { return SizeExchangeScript::pickVariant(d, picked); });
        child<QPushButton>(dialog, "exchangePick")->click();
        QCOMPARE(labelText(dialog, "exchangeDifference"), difference);
        child<QPushButton>(dialog, "exchangeComplete")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const QString created = scalar(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1")).toString();
        QVERIFY(created != discounted);
        QCOMPARE(scalar(QStringLiteral("SELECT total_amount FROM sale_returns WHERE sale_invoice=?"), {discounted}).toDouble(),
                 450.0);
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {discounted}).toString(),
                 QStringLiteral("450.0/450.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {created}).toString(),
                 newSale);
        const QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
    }

    // The new sale cannot be posted: the return is not kept either, so pressing again does
    // not return the goods twice.
    void aFailedSaleKeepsNoReturn()
    {
        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        choose(dialog, dialogs);
        QString err;
        QVERIFY2(Variant::VariantService::instance().adjustVariantStock(m_large, -4, 0, QStringLiteral("gone"), 40, &err),
                 qPrintable(err));
        for (int attempt = 0; attempt < 2; ++attempt) {
            child<QPushButton>(dialog, "exchangeComplete")->click();
            QCOMPARE(dialogs.last().kind, Dialogs::Kind::Critical);
            QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("The exchange was not saved: ")),
                     qPrintable(dialogs.last().text));
            QCOMPARE(rows("sale_returns"), 0);
            QCOMPARE(rows("sales"), 1);
            QCOMPARE(variantStock(m_medium), 2.0);
        }
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {m_sale}).toString(),
                 QStringLiteral("1000.0/1000.0"));
        QVERIFY(dialog.result() != QDialog::Accepted);
    }

    void refusals()
    {
        SizeExchangeDialog dialog;
        Dialogs::ScriptedHandler dialogs;
        dialog.loadSale();
        QCOMPARE(dialogs.last().text, QStringLiteral("Enter a sale invoice number."));
        dialog.setSaleInvoice(QStringLiteral("S-404"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Sale not found."));
        dialog.setSaleInvoice(m_sale);
        child<QTableWidget>(dialog, "exchangeLines")->selectRow(0);
        // The sold size itself is refused.
        dialogs.answerDialog([this](QDialog* d) { return SizeExchangeScript::pickVariant(d, m_medium); });
        child<QPushButton>(dialog, "exchangePick")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Choose a different size or colour."));
        QVERIFY(!child<QPushButton>(dialog, "exchangeComplete")->isEnabled());
    }

private:
    // Loads the sale, picks its line and the large size.
    void choose(SizeExchangeDialog& dialog, Dialogs::ScriptedHandler& dialogs)
    {
        dialog.setSaleInvoice(m_sale);
        auto* table = child<QTableWidget>(dialog, "exchangeLines");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("500.00"));
        table->selectRow(0);
        auto* qty = child<QDoubleSpinBox>(dialog, "exchangeQty");
        QCOMPARE(qty->maximum(), 2.0);
        QCOMPARE(qty->value(), 1.0);
        dialogs.answerDialog([this](QDialog* d) { return SizeExchangeScript::pickVariant(d, m_large); });
        child<QPushButton>(dialog, "exchangePick")->click();
        QCOMPARE(labelText(dialog, "exchangeNewVariant").left(22), QStringLiteral("New variant: L / Red ("));
        QVERIFY(child<QPushButton>(dialog, "exchangeComplete")->isEnabled());
    }

    SaleSession m_session;
    int m_shirt = 0;
    int m_medium = 0;
    int m_large = 0;
    QString m_sale;
};

ORVANE_TEST_MAIN(SizeExchangeDialogTest)
#include "tst_sizeexchangedialog.moc"
