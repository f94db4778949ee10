// Every layout of the printed sale invoice (classic and modern A4, the 80 mm and 58 mm
// receipts) shows the sale as it was stored: a sale with a line discount, an invoice
// discount, VAT charged on the sale, a partial return and a part payment, each printed
// figure compared with the stored sale. The item's VAT rate today is not what the sale
// charged, and the PAID / PAYMENT DUE badge follows the stored due.

#include "../../data/salefixture.h"
#include "invoicepreviewprobe.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/printing/a4invoicetemplate.h"
#include "pages/printing/printcenterwidget.h"
#include "pages/sales/saleinvoicepreview.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDialog>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>
#include <QTextBrowser>
#include <QtTest>

#include <cmath>

using namespace SaleFixture;

namespace {

// The A4 layout the branch prints, set as the settings page sets it.
bool useA4Template(const QString& key)
{
    QString err;
    const bool ok = dm().setBranchSetting(QStringLiteral("a4_invoice_template"), key, &err);
    if (!ok)
        qWarning() << "a4_invoice_template:" << err;
    return ok;
}

using InvoicePreviewProbe::amountAfter;

} // namespace

class TstSaleInvoiceStored : public QObject
{
    Q_OBJECT

    SaleSession m_session;
    QString m_sale;
    QString m_part; // 0.335 kg of rice
    int m_till = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        resetAsAdmin(m_session);
        const int till = m_till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        const int adapter = stockedItem(QStringLiteral("Adapter"), 10);
        const int cable = stockedItem(QStringLiteral("Cable"), 10);
        QVERIFY(till > 0 && adapter > 0 && cable > 0);
        // The adapter's VAT rate today: the sale charged its VAT as one total, not this.
        QVERIFY(exec(QStringLiteral("UPDATE items SET vat_percent=5 WHERE id=?"), {adapter}));

        // 2 adapters at 500 less 50 on the line (950) and a cable at 200: 1,150; 50 off the
        // invoice and 55 of VAT, 1,155; 600 paid.
        QVariantMap adapters = line(adapter, 2, 500);
        adapters.insert(QStringLiteral("line_total"), 950);
        QVariantMap h = header(1155);
        h.insert(QStringLiteral("subtotal"), 1150);
        h.insert(QStringLiteral("discount"), 50);
        h.insert(QStringLiteral("tax"), 55);
        h.insert(QStringLiteral("paid"), 600);
        h.insert(QStringLiteral("_cash_to_post"), 600);
        h.insert(QStringLiteral("_cash_account_id"), till);
        QString err;
        m_sale = dm().createSale(h, {adapters, line(cable, 1, 200)}, &err);
        QVERIFY2(!m_sale.isEmpty(), qPrintable(err));
        // The cable comes back for 210 (its 10 of the VAT with it), nothing refunded: off the due.
        const QVariantMap back{{QStringLiteral("sale_invoice"), m_sale},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), 210},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
        QVERIFY2(!dm().createSaleReturn(back, {returnLine(cable, 1, 210)}, &err).isEmpty(), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {m_sale}).toDouble(), 945.0);
        QCOMPARE(scalar(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {m_sale}).toDouble(), 45.0);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {m_sale}).toDouble(), 600.0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void everyLayoutPrintsTheStoredSale_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("a4Template");
        // Captions: subtotal, discount, tax, total as invoiced, returned, paid, due.
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("classic A4") << "a4" << "classic"
                                    << QStringList{"Subtotal", "Discount", "VAT/Tax", "Total:", "Returned",
                                                   "Amount Paid", "Invoice DUE"};
        QTest::newRow("modern A4") << "a4" << "modern"
                                   << QStringList{"Subtotal", "Discount", "Vat/tax", "Total Amount", "Returned",
                                                  "Paid Amount", "Amount Due"};
        QTest::newRow("thermal 80 mm") << "thermal80" << "classic"
                                       << QStringList{"Subtotal:", "Discount:", "VAT/Tax:", "Net Total:", "Returned:",
                                                      "Paid:", "Due:"};
        QTest::newRow("thermal 58 mm") << "thermal58" << "modern"
                                       << QStringList{"Subtotal:", "Discount:", "VAT/Tax:", "Net Total:", "Returned:",
                                                      "Paid:", "Due:"};
    }
    void everyLayoutPrintsTheStoredSale()
    {
        QFETCH(QString, type);
        QFETCH(QString, a4Template);
        QFETCH(QStringList, captions);
        QVERIFY(useA4Template(a4Template));
        const QStringList printed = InvoicePreviewProbe::printed(m_sale, type);
        QVERIFY2(printed.join(QLatin1Char(' ')).contains(m_sale), qPrintable(printed.join(QLatin1Char('|'))));
        // Subtotal - Discount + Tax = Total as invoiced; less Returned and Paid = Due.
        const QList<double> stored{1150, 50, 55, 1155, 210, 600, 345};
        for (int i = 0; i < captions.size(); ++i)
            QVERIFY2(amountAfter(printed, captions.at(i)) == stored.at(i),
                     qPrintable(QStringLiteral("%1: %2 in %3")
                                    .arg(captions.at(i))
                                    .arg(amountAfter(printed, captions.at(i)))
                                    .arg(printed.join(QLatin1Char('|')))));
        // The lines at their stored amounts.
        const QString all = printed.join(QLatin1Char('|'));
        QVERIFY2(all.contains(UiStyle::moneyGrouped(950)), qPrintable(all));
        QVERIFY2(all.contains(UiStyle::moneyGrouped(200)), qPrintable(all));
        if (type == QLatin1String("a4") && a4Template == QLatin1String("modern")) {
            // Qty, unit, price, the line's discount, its amount; no VAT of the item's.
            const qsizetype at = printed.indexOf(QStringLiteral("Adapter"));
            QVERIFY(at > 0);
            QCOMPARE(printed.mid(at + 1, 5), (QStringList{QStringLiteral("2"), QStringLiteral("pcs"),
                                                          A4Invoice::num(500), A4Invoice::num(50),
                                                          A4Invoice::num(950)}));
            QVERIFY(printed.contains(QStringLiteral("PAYMENT DUE")));
            QVERIFY(!printed.contains(QStringLiteral("PAID")));
        }
    }

    // The print center's page of the sale: the same stored figures.
    void thePrintCenterPrintsTheStoredSale()
    {
        PrintCenterWidget page;
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("printCenterTable"));
        auto* preview = page.findChild<QTextEdit*>(QStringLiteral("printCenterPreview"));
        QVERIFY(table && preview);
        page.refreshData();
        QTRY_VERIFY(table->rowCount() > 0);
        table->selectRow(0);
        const QString text = preview->toPlainText();
        QVERIFY2(text.contains(m_sale), qPrintable(text));
        for (const auto& [caption, amount] : {std::pair{"Subtotal: ", 1150.0}, std::pair{"Discount: ", 50.0},
                                              std::pair{"VAT/Tax: ", 55.0}, std::pair{"Total: ", 1155.0},
                                              std::pair{"Returned: ", 210.0}, std::pair{"Paid: ", 600.0},
                                              std::pair{"Due: ", 345.0}}) {
            const QRegularExpression shown(QStringLiteral("(^|\\n)%1[^0-9\\n]*%2")
                                               .arg(QRegularExpression::escape(QString::fromLatin1(caption)),
                                                    QRegularExpression::escape(UiStyle::moneyGrouped(amount))));
            QVERIFY2(shown.match(text).hasMatch(), qPrintable(QString::fromLatin1(caption) + QLatin1String(" in ") + text));
        }
    }

    // A third of a kilogram and a little is printed as the sale stored it, with the unit it is
    // counted in, on every layout (the modern one did already).
    void aPartQuantityPrintsAsStoredWithItsUnit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("a4Template");
        QTest::newRow("classic A4") << "a4" << "classic";
        QTest::newRow("modern A4") << "a4" << "modern";
        QTest::newRow("thermal 80 mm") << "thermal80" << "classic";
        QTest::newRow("thermal 58 mm") << "thermal58" << "classic";
    }
    void aPartQuantityPrintsAsStoredWithItsUnit()
    {
        QFETCH(QString, type);
        QFETCH(QString, a4Template);
        QString& sold = m_part;
        if (sold.isEmpty()) {
            const int rice = stockedItem(QStringLiteral("Rice"), 5, {}, 60);
            QVERIFY(rice > 0);
            QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Rice kilogram', 'kg')")));
            QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE name='Rice kilogram') "
                                        "WHERE id=?"),
                         {rice}));
            QVariantMap part = line(rice, 0.335, 100);
            part.insert(QStringLiteral("line_total"), 33.5);
            QString err;
            sold = dm().createSale(header(33.5), {part}, &err);
            QVERIFY2(!sold.isEmpty(), qPrintable(err));
        }
        QVERIFY(useA4Template(a4Template));
        const QStringList printed = InvoicePreviewProbe::printed(sold, type);
        const QString all = printed.join(QLatin1Char('|'));
        if (type == QLatin1String("a4") && a4Template == QLatin1String("modern"))
            QVERIFY2(all.contains(QStringLiteral("Rice|0.335|kg")), qPrintable(all));
        else
            QVERIFY2(all.contains(QStringLiteral("0.335 kg")), qPrintable(all));
        QVERIFY(!all.contains(QStringLiteral("0.34")));
    }

    // Paid in full after its return: every layout says so.
    void theBadgeFollowsTheStoredDue()
    {
        QVERIFY(useA4Template(QStringLiteral("modern")));
        QString err;
        QVERIFY2(dm().collectSaleDue(m_sale, 345, QStringLiteral("Cash"), &err, 0, m_till), qPrintable(err));
        const QStringList modern = InvoicePreviewProbe::printed(m_sale, QStringLiteral("a4"));
        QVERIFY2(modern.contains(QStringLiteral("PAID")), qPrintable(modern.join(QLatin1Char('|'))));
        QVERIFY(!modern.contains(QStringLiteral("PAYMENT DUE")));
        QCOMPARE(amountAfter(modern, QStringLiteral("Amount Due")), 0.0);
        QCOMPARE(amountAfter(modern, QStringLiteral("Paid Amount")), 945.0);
        QVERIFY(useA4Template(QStringLiteral("classic")));
        const QStringList classic = InvoicePreviewProbe::printed(m_sale, QStringLiteral("a4"));
        QVERIFY2(classic.contains(QStringLiteral("✓ PAID IN FULL")), qPrintable(classic.join(QLatin1Char('|'))));
    }
};

ORVANE_TEST_MAIN(TstSaleInvoiceStored)
#include "tst_saleinvoicestored.moc"
