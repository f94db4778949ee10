// The installment page's widget kit: the price rule of a cart line and of a product for a
// customer, the status colours, the searchable combo and the figure widgets before their
// first fill.

#include "support/testmain.h"

#include "pages/installment/installmentui.h"

#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopedPointer>
#include <QtTest>

namespace {

// Makes a cart line from the values given. An invalid QVariant leaves its key out, which lets the
// rows below tell a missing rate from a stored 0.
QVariantMap instUiLine(const QVariant& qty, const QVariant& price, const QVariant& discount, const QVariant& rate)
{
    QVariantMap line;
    const std::pair<const char*, QVariant> keys[] = {
        {"qty", qty}, {"unit_price", price}, {"discount_pct", discount}, {"conversion_rate", rate}};
    for (const auto& [key, value] : keys) {
        if (value.isValid())
            line.insert(QLatin1String(key), value);
    }
    return line;
}

} // namespace

// Needs no database session: the tests call the kit's functions directly, with values from their
// data rows or with widgets they make themselves.
class TstInstallmentUi : public QObject
{
    Q_OBJECT

private slots:
    void aLineIsPricedFromItsQuantityPriceDiscountAndRate_data()
    {
        // The column names and types have to match the QFETCH lines of the test, as Qt Test looks
        // them up by name at run time.
        QTest::addColumn<QVariantMap>("line");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("saleQty");
        QTest::addColumn<double>("saleUnitPrice");
        QTest::addColumn<double>("total");
        // 2 units of 12 make 24 pieces, and 150 / 12 gives 12.5 for each. The total is 2 x 150 =
        // 300 less 10 %, so 270; the discount goes into the total only and not into the piece
        // price.
        QTest::newRow("second unit, 10 % off") << instUiLine(2, 150, 10, 12) << 12.0 << 24.0 << 12.5 << 270.0;
        // A missing rate, a rate of 0 and a negative one all count as 1, and that 1 is written
        // back to the line. The price is divided by the rate, so a 0 must not get through.
        QTest::newRow("no rate") << instUiLine(3, 100, QVariant(), QVariant()) << 1.0 << 3.0 << 100.0 << 300.0;
        QTest::newRow("rate 0") << instUiLine(3, 100, 0, 0) << 1.0 << 3.0 << 100.0 << 300.0;
        QTest::newRow("rate -3") << instUiLine(3, 100, 0, -3) << 1.0 << 3.0 << 100.0 << 300.0;
        QTest::newRow("all off") << instUiLine(4, 250, 100, 1) << 1.0 << 4.0 << 250.0 << 0.0;
        // The discount is not limited here: 200 less 150 % gives -100.
        QTest::newRow("more than all off") << instUiLine(1, 200, 150, 1) << 1.0 << 1.0 << 200.0 << -100.0;
        QTest::newRow("empty line") << QVariantMap() << 1.0 << 0.0 << 0.0 << 0.0;
        // Nothing is rounded to cents at this step: 33.335 / 2 stays 16.6675 and 3 x 33.335 stays
        // 100.005.
        QTest::newRow("unrounded") << instUiLine(3, 33.335, 0, 2) << 2.0 << 6.0 << 16.6675 << 100.005;
    }

    void aLineIsPricedFromItsQuantityPriceDiscountAndRate()
    {
        QFETCH(QVariantMap, line);
        QFETCH(double, rate);
        QFETCH(double, saleQty);
        QFETCH(double, saleUnitPrice);
        QFETCH(double, total);
        // recomputeLine() changes the line in place, so the inputs are compared with this copy. An
        // absent discount has to stay absent, not turn into a stored 0. The rate is left out of
        // that comparison because it may be rewritten.
        const QVariantMap before = line;
        InstUi::recomputeLine(line);
        QCOMPARE(line.value(QStringLiteral("conversion_rate")).toDouble(), rate);
        QCOMPARE(line.value(QStringLiteral("sale_qty")).toDouble(), saleQty);
        QCOMPARE(line.value(QStringLiteral("sale_unit_price")).toDouble(), saleUnitPrice);
        // QCOMPARE allows doubles a tiny relative difference, so the last bits of a product do not
        // matter. Where 0 is expected the result has to be 0 itself.
        QCOMPARE(line.value(QStringLiteral("line_total")).toDouble(), total);
        // The inputs stay as they were.
        for (const char* key : {"qty", "unit_price", "discount_pct"})
            QCOMPARE(line.value(QLatin1String(key)), before.value(QLatin1String(key)));
    }

    void theWholesalePriceIsTakenOnlyWhenThereIsOne_data()
    {
        QTest::addColumn<QVariant>("wholesalePrice");
        QTest::addColumn<bool>("wholesale");
        QTest::addColumn<double>("price");
        QTest::newRow("wholesale customer") << QVariant(80.0) << true << 80.0;
        QTest::newRow("no wholesale price") << QVariant(0.0) << true << 100.0;
        // The limit itself still counts as no price and gives the sale price of 100; a wholesale
        // price has to be above 0.0001 to be taken.
        QTest::newRow("at the tolerance") << QVariant(0.0001) << true << 100.0;
        QTest::newRow("just above it") << QVariant(0.0002) << true << 0.0002;
        // The invalid value leaves the key out of the item, where the row "no wholesale price"
        // stores a 0. Both fall back to the sale price.
        QTest::newRow("none stored") << QVariant() << true << 100.0;
        QTest::newRow("retail customer") << QVariant(80.0) << false << 100.0;
    }

    void theWholesalePriceIsTakenOnlyWhenThereIsOne()
    {
        QFETCH(QVariant, wholesalePrice);
        QFETCH(bool, wholesale);
        QFETCH(double, price);
        QVariantMap item{{QStringLiteral("id"), 0}, {QStringLiteral("sale_price"), 100.0}};
        if (wholesalePrice.isValid())
            item.insert(QStringLiteral("wholesale_price"), wholesalePrice);
        QCOMPARE(InstUi::effectiveUnitPrice(item, wholesale), price);
        // A product with neither price costs 0, for wholesale and retail customers alike.
        QCOMPARE(InstUi::effectiveUnitPrice(QVariantMap(), wholesale), 0.0);
    }

    void wholesaleIsAWordInTheCustomerType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("wholesale");
        QTest::newRow("Wholesale") << QStringLiteral("Wholesale") << true;
        QTest::newRow("lower case") << QStringLiteral("wholesale") << true;
        // Neither letter case nor a word after it matters, so this type counts just as "wholesale"
        // does.
        QTest::newRow("Wholesale Dealer") << QStringLiteral("Wholesale Dealer") << true;
        QTest::newRow("Wholesale Customer") << QStringLiteral("Wholesale Customer") << true;
        QTest::newRow("Retail") << QStringLiteral("Retail") << false;
        // A customer without a type is charged as retail.
        QTest::newRow("empty") << QString() << false;
    }

    void wholesaleIsAWordInTheCustomerType()
    {
        QFETCH(QString, type);
        QFETCH(bool, wholesale);
        QCOMPARE(InstUi::isWholesaleCustomerType(type), wholesale);
    }

    void everyStatusHasItsColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        QTest::newRow("Active") << QStringLiteral("Active") << QStringLiteral("#DBEAFE") << QStringLiteral("#1D4ED8");
        QTest::newRow("Overdue") << QStringLiteral("Overdue") << QStringLiteral("#FEE2E2") << QStringLiteral("#B91C1C");
        QTest::newRow("Completed") << QStringLiteral("Completed") << QStringLiteral("#DCFCE7") << QStringLiteral("#15803D");
        // Several statuses share a pair of colours: Paid looks like Completed, and Due Today like
        // Partial.
        QTest::newRow("Paid") << QStringLiteral("Paid") << QStringLiteral("#DCFCE7") << QStringLiteral("#15803D");
        QTest::newRow("Partial") << QStringLiteral("Partial") << QStringLiteral("#FEF3C7") << QStringLiteral("#B45309");
        QTest::newRow("Due Today") << QStringLiteral("Due Today") << QStringLiteral("#FEF3C7") << QStringLiteral("#B45309");
        QTest::newRow("Due Soon") << QStringLiteral("Due Soon") << QStringLiteral("#E0F2FE") << QStringLiteral("#0369A1");
        QTest::newRow("Cancelled") << QStringLiteral("Cancelled") << QStringLiteral("#F3F4F6") << QStringLiteral("#6B7280");
        QTest::newRow("Draft") << QStringLiteral("Draft") << QStringLiteral("#F1F5F9") << QStringLiteral("#475569");
        QTest::newRow("Pending") << QStringLiteral("Pending") << QStringLiteral("#F1F5F9") << QStringLiteral("#475569");
        // Statuses are matched with their case, unlike the customer types above. "active" gets the
        // same grey as Draft, Pending and an empty status.
        QTest::newRow("active") << QStringLiteral("active") << QStringLiteral("#F1F5F9") << QStringLiteral("#475569");
        QTest::newRow("empty") << QString() << QStringLiteral("#F1F5F9") << QStringLiteral("#475569");
    }

    void everyStatusHasItsColours()
    {
        QFETCH(QString, status);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        // Both start empty, so a colour that statusColors() failed to set would not match the
        // expected one.
        QString bg;
        QString fg;
        InstUi::statusColors(status, &bg, &fg);
        QCOMPARE(bg, background);
        QCOMPARE(fg, foreground);
        // The pill shows the status as text, whatever it holds.
        QScopedPointer<QWidget> cell(InstUi::statusPill(status + QStringLiteral("<b>")));
        // The pill is a label inside the returned cell widget, so it has to be looked up and is
        // freed together with the cell.
        auto* pill = cell->findChild<QLabel*>();
        QVERIFY(pill);
        // With the default text format Qt would take a text holding a tag as markup and not show
        // the tag.
        QCOMPARE(pill->textFormat(), Qt::PlainText);
        QCOMPARE(pill->text(), status + QStringLiteral("<b>"));
    }

    void aSearchableComboSettlesOnWhatWasTyped()
    {
        QComboBox combo;
        // The order matters to the checks below: "abc" is not first, so a match differs from the
        // fall back to the first entry, and "abcd" also contains the typed text, so the exact
        // match has to win.
        combo.addItems({QStringLiteral("xyz"), QStringLiteral("abc"), QStringLiteral("abcd")});
        InstUi::makeSearchableCombo(&combo, QStringLiteral("Search..."));
        QVERIFY(combo.isEditable());
        QCOMPARE(combo.lineEdit()->placeholderText(), QStringLiteral("Search..."));
        // Finds what is typed anywhere in an entry, not only at its start.
        QCOMPARE(combo.completer()->filterMode(), Qt::MatchContains);
        QCOMPARE(combo.completer()->caseSensitivity(), Qt::CaseInsensitive);
        // The spaces and capitals have to be ignored: " ABC " settles on "abc" at index 1, and the
        // field then shows the entry as it is written in the list.
        combo.lineEdit()->setText(QStringLiteral(" ABC "));
        // setText() does not send this signal, as no key was pressed, so the test sends it itself.
        emit combo.lineEdit()->editingFinished();
        QCOMPARE(combo.currentIndex(), 1);
        QCOMPARE(combo.currentText(), QStringLiteral("abc"));
        combo.lineEdit()->setText(QStringLiteral("nothing like it"));
        emit combo.lineEdit()->editingFinished();
        // Without a match the combo goes to the first entry and does not stay on the one chosen
        // before, which was at index 1.
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(combo.currentText(), QStringLiteral("xyz"));
        // Nothing typed where nothing is offered changes nothing.
        QComboBox empty;
        InstUi::makeSearchableCombo(&empty, QString());
        empty.lineEdit()->setText(QStringLiteral("abc"));
        emit empty.lineEdit()->editingFinished();
        // With no entries there is no first one to fall back to, so the index has to stay at -1.
        QCOMPARE(empty.currentIndex(), -1);
        // A null combo has to be accepted and do nothing; the check is that the call returns.
        InstUi::makeSearchableCombo(nullptr, QString());
    }

    void figuresReadADashUntilFilled()
    {
        // statCard() hands its two labels back through these pointers. They are part of the card,
        // so they are not freed here and must not be used once the card is gone.
        QLabel* value = nullptr;
        QLabel* sub = nullptr;
        QScopedPointer<QFrame> card(InstUi::statCard(QStringLiteral("📊"), QStringLiteral("Active"),
                                                     QStringLiteral("#2563EB"), QStringLiteral("#DBEAFE"), &value, &sub));
        QVERIFY(value && sub);
        // The dash keeps a figure that was not filled yet apart from a real 0.
        QCOMPARE(value->text(), QStringLiteral("—"));
        QVERIFY(sub->text().isEmpty());
        QCOMPARE(card->minimumHeight(), 92);
        QLabel* chipValue = nullptr;
        QScopedPointer<QFrame> chip(InstUi::headerChip(QStringLiteral("📄"), QStringLiteral("Contract No"), &chipValue));
        QCOMPARE(chipValue->text(), QStringLiteral("—"));
        // The value is shown as it is, so a contract number with markup characters in it is not
        // read as markup.
        QCOMPARE(chipValue->textFormat(), Qt::PlainText);
        QCOMPARE(chip->objectName(), QStringLiteral("hdrChip"));
        // Only a required caption carries the red mark.
        QScopedPointer<QLabel> required(InstUi::fieldLabel(QStringLiteral("Customer"), true));
        // The word "(optional)" belongs to the caption passed in; fieldLabel() adds nothing to a
        // caption that is not required.
        QScopedPointer<QLabel> optional(InstUi::fieldLabel(QStringLiteral("Notes (optional)"), false));
        QVERIFY(required->text().endsWith(QStringLiteral(" <span style='color:#dc3545'>*</span>")));
        QCOMPARE(optional->text(), QStringLiteral("Notes (optional)"));
    }
};

ORVANE_TEST_MAIN(TstInstallmentUi)
#include "tst_installmentui.moc"
