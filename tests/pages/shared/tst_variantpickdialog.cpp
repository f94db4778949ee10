// The size and colour pick dialog of the selling and buying screens.

#include "../../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace ItemFixture;
using Dialogs::Kind;

namespace {

// A product with the given variants: {size, colour, stock, price}.
struct Cell
{
    // Empty for a variant without a size, as with the Belt and the Sock below; its row then shows
    // a dash in the size badge.
    QString size;
    QString color;
    // Pieces on hand. With 0 no stock adjustment is booked, so the variant exists but starts out
    // of stock.
    double stock;
    double price;
};

// Adds the product at a price of 100, then one variant per cell. Stock is not a field of the
// variant: it is booked afterwards as an "opening" adjustment, which needs the id that addVariant
// returns. The product's code is its name in capitals without spaces, so "Tee" gets "TEE".
int productWith(const QString& name, const QList<Cell>& cells)
{
    const int id = DatabaseManager::instance().addItem(product(name, name.toUpper().remove(' '), 100));
    Variant::VariantService& service = Variant::VariantService::instance();
    for (const Cell& c : cells) {
        QString err;
        const int vid = service.addVariant({{"item_id", id}, {"size", c.size}, {"color", c.color},
                                            {"sale_price", c.price}},
                                           &err);
        if (vid < 1)
            qWarning() << err;
        if (c.stock > 0)
            service.adjustVariantStock(vid, c.stock, 0, QStringLiteral("opening"), 0);
    }
    return id;
}

// Searches one row's card, not the dialog, because the rows repeat the same object names and a
// wider search could return another row's label. Null when the card has no such label; the tests
// use the result unchecked.
QLabel* labelIn(QFrame* card, const char* name)
{
    return card->findChild<QLabel*>(QLatin1String(name));
}

// Chips of one filter share an object name, so the exact text tells them apart. Null when no chip
// carries that text.
QPushButton* chip(VariantPickDialog& d, const char* name, const QString& text)
{
    for (QPushButton* b : d.findChildren<QPushButton*>(QLatin1String(name))) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// The dialogs here are never shown or run with exec(): the tests press the buttons directly and
// read result() and the selection getters afterwards.
class TstVariantPickDialog : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Qt Test runs init() before each test function, so no test depends on what an earlier one
        // left behind.
        resetAsAdmin(m_session);
    }

    void productWithoutVariantsOnlyCloses()
    {
        const int id = DatabaseManager::instance().addItem(product(QStringLiteral("Plain"), QStringLiteral("PL-1")));
        // As the tests below show, the arguments are the product, its title, the starting
        // quantity, whether quantities can be typed, the parent, and whether out-of-stock variants
        // may be picked.
        VariantPickDialog d(id, QStringLiteral("Plain"), 1, true, nullptr, false);
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("vpNoVariants")));
        QVERIFY(d.findChild<QPushButton*>(QStringLiteral("vpClose")));
        // Without variants there is neither a footer nor a confirm button. The getter returns null
        // then, so callers must check it, and setConfirmText must cope with the missing button.
        QVERIFY(!d.confirmButton());
        QVERIFY(!d.findChild<QFrame*>(QStringLiteral("vpFooter")));
        d.setConfirmText(QStringLiteral("Add to Sale")); // nothing to rename
        d.findChild<QPushButton*>(QStringLiteral("vpClose"))->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.selectedVariantId(), 0);
        QCOMPARE(d.selectedQty(), 0.0);
        // The getters must answer with empty values even though no row was ever built.
        QVERIFY(d.selections().isEmpty() && d.selectedVariant().isEmpty() && d.selectedSize().isEmpty());
    }

    // Rows in matrix order; an out-of-stock row is greyed and cannot be chosen; picks come
    // back in row order with the variant's record read at confirm time.
    void picksComeBackWithOutOfStockRowsDisabled()
    {
        // The 2.5 checks rounding down to whole pieces, the 0 the disabled row. The two prices
        // make the total show which rows were counted.
        const int id = productWith(QStringLiteral("Tee"), {{"S", "Red", 4, 100},
                                                           {"S", "Blue", 2.5, 100},
                                                           {"M", "Red", 0, 50},
                                                           {"M", "Blue", 3, 50}});
        VariantPickDialog d(id, QStringLiteral("Tee"), 1, true, nullptr, false);
        d.setConfirmText(QStringLiteral("Add to Sale"));
        QCOMPARE(d.rowCount(), 4);
        QCOMPARE(d.confirmButton()->text(), QStringLiteral("Add to Sale"));
        QVERIFY(!d.confirmButton()->isEnabled());
        // The rows' positions are looked up from their labels, so the checks below hold whichever
        // way the matrix is sorted.
        QStringList order;
        for (int r = 0; r < d.rowCount(); ++r)
            order << labelIn(d.rowCard(r), "vpSizeBadge")->text() + "/" + labelIn(d.rowCard(r), "vpColour")->text();
        const int out = int(order.indexOf(QStringLiteral("M/Red")));
        // indexOf gives -1 when the row is missing, which must not reach the row getters as an
        // index.
        QVERIFY(out >= 0);
        QVERIFY(!d.rowEnabled(out));
        QCOMPARE(d.qtyBox(out)->maximum(), 0.0);
        QCOMPARE(labelIn(d.rowCard(out), "vpStock")->text(), QStringLiteral("Out of stock"));
        QVERIFY(!d.rowCard(out)->findChild<QPushButton*>(QStringLiteral("vpPlus"))->isEnabled());
        // click() on a disabled button does nothing, so the quantity has to stay at 0.
        d.rowCard(out)->findChild<QPushButton*>(QStringLiteral("vpPlus"))->click();
        QCOMPARE(d.qtyBox(out)->value(), 0.0);
        const int half = int(order.indexOf(QStringLiteral("S/Blue")));
        QCOMPARE(labelIn(d.rowCard(half), "vpStock")->text(), QStringLiteral("In stock: 2.50"));
        QCOMPARE(d.qtyBox(half)->maximum(), 2.0); // whole pieces only, never above the stock

        const int mBlue = int(order.indexOf(QStringLiteral("M/Blue")));
        const int sRed = int(order.indexOf(QStringLiteral("S/Red")));
        // M/Blue is chosen before S/Red on purpose: the picks must follow the rows, not the order
        // of choosing.
        d.qtyBox(mBlue)->setValue(1);
        d.rowCard(sRed)->findChild<QPushButton*>(QStringLiteral("vpPlus"))->click();
        d.rowCard(sRed)->findChild<QPushButton*>(QStringLiteral("vpPlus"))->click();
        // 2 x 100 for S/Red plus 1 x 50 for M/Blue gives 250, over 2 variants and 3 pieces. The
        // label holds markup, so the money text is compared in its escaped form.
        QCOMPARE(d.summaryLabel()->text(),
                 QStringLiteral("<b>2</b> variant(s) &nbsp;\u2022&nbsp; <b>3</b> pcs &nbsp;\u2022&nbsp; %1")
                     .arg(UiStyle::moneyOrZero(250, UiStyle::moneyDecimals()).toHtmlEscaped()));
        QVERIFY(d.confirmButton()->isEnabled());
        d.confirmButton()->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QList<VariantPickDialog::Pick> picks = d.selections();
        QCOMPARE(picks.size(), 2);
        // The smaller row index is the upper row, which has to be the first pick. The
        // single-variant getter below answers for that same pick.
        QCOMPARE(picks.at(0).size + "/" + picks.at(0).color, order.at(qMin(mBlue, sRed)));
        QCOMPARE(picks.at(0).variantId, d.selectedVariantId());
        const VariantPickDialog::Pick& red = picks.at(sRed < mBlue ? 0 : 1);
        QCOMPARE(red.qty, 2.0);
        QCOMPARE(red.variant.value("sale_price").toDouble(), 100.0);
        // productWith passes no SKU, so a filled one shows that the pick carries the variant's
        // stored record and not just the fields given here.
        QVERIFY(!red.variant.value("sku").toString().isEmpty());
    }

    // A stock adjustment's line is valued at cost: priced at cost, each size shows its own
    // cost, a size that keeps none the product's, and the summary adds those up.
    void pricedAtCostShowsTheCostTheLineTakes()
    {
        // The product costs 80 (its sale price 100); its size S keeps a cost of its own.
        const int id = DatabaseManager::instance().addItem(product(QStringLiteral("Polo"), QStringLiteral("POLO"), 100));
        Variant::VariantService& service = Variant::VariantService::instance();
        QString err;
        // Size S gets a purchase price of 60; size M below gets none and falls back to the
        // product's cost.
        QVERIFY2(service.addVariant({{"item_id", id}, {"size", "S"}, {"color", "Red"}, {"sale_price", 100},
                                     {"purchase_price", 60}},
                                    &err) > 0,
                 qPrintable(err));
        QVERIFY2(service.addVariant({{"item_id", id}, {"size", "M"}, {"color", "Red"}, {"sale_price", 100}}, &err) > 0,
                 qPrintable(err));
        // Neither variant has stock. The last argument must be true here, or the quantity boxes
        // would be capped at 0 and could not be set to 1.
        VariantPickDialog d(id, QStringLiteral("Polo"), 1, true, nullptr, true);
        // The product's cost comes from the caller: 80 is the figure used for a variant without a
        // cost of its own.
        d.setPricedAtCost(80);
        QStringList shown;
        for (int r = 0; r < d.rowCount(); ++r)
            shown << labelIn(d.rowCard(r), "vpSizeBadge")->text() + "=" + labelIn(d.rowCard(r), "vpPrice")->text();
        // Sorting makes the comparison independent of the row order.
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("M=") + UiStyle::moneyOrZero(80, UiStyle::moneyDecimals()),
                                     QStringLiteral("S=") + UiStyle::moneyOrZero(60, UiStyle::moneyDecimals())}));
        // One piece of each gives 60 + 80 = 140; at sale prices it would be 200.
        for (int r = 0; r < d.rowCount(); ++r)
            d.qtyBox(r)->setValue(1);
        QVERIFY2(d.summaryLabel()->text().contains(UiStyle::moneyOrZero(140, UiStyle::moneyDecimals()).toHtmlEscaped()),
                 qPrintable(d.summaryLabel()->text()));
    }

    void singleVariantStartsAtDefaultQuantity()
    {
        // With a single variant the starting quantity is filled in at once, so the user can
        // confirm straight away. With several variants the rows start at 0.
        const int one = productWith(QStringLiteral("Belt"), {{"", "Brown", 5, 70}});
        VariantPickDialog d(one, QStringLiteral("Belt"), 0, true, nullptr, false); // 0 behaves as 1
        QCOMPARE(d.qtyBox(0)->value(), 1.0);
        QVERIFY(d.confirmButton()->isEnabled());
        QCOMPARE(labelIn(d.rowCard(0), "vpSizeBadge")->text(), QStringLiteral("\u2014"));
        // isHidden() is used because the dialog is never shown: isVisible() would be false for
        // these widgets in either case. One variant leaves nothing to filter.
        QVERIFY(d.findChild<QWidget*>(QStringLiteral("vpSizeFilter"))->isHidden());
        QVERIFY(d.findChild<QWidget*>(QStringLiteral("vpColorFilter"))->isHidden());

        const int empty = productWith(QStringLiteral("Sock"), {{"", "Grey", 0, 10}});
        // The wanted 3 is capped by the stock of 0, so the box starts at 0 and there is nothing to
        // confirm.
        VariantPickDialog none(empty, QStringLiteral("Sock"), 3, true, nullptr, false);
        QCOMPARE(none.qtyBox(0)->value(), 0.0);
        QVERIFY(!none.confirmButton()->isEnabled());
        // Buying allows what is out of stock, up to a large figure.
        VariantPickDialog buying(empty, QStringLiteral("Sock"), 3, true, nullptr, true);
        QCOMPARE(buying.qtyBox(0)->value(), 3.0);
        QCOMPARE(buying.qtyBox(0)->maximum(), 999999.0);
    }

    // Fixed quantities: no typing, "+" toggles between 0 and the default, "−" clears.
    void fixedQuantitiesToggle()
    {
        const int id = productWith(QStringLiteral("Jean"), {{"30", "Blue", 9, 10}, {"32", "Blue", 9, 10}});
        VariantPickDialog d(id, QStringLiteral("Jean"), 2, false, nullptr, false);
        QVERIFY(!d.qtyBox(0)->isEnabled());
        QPushButton* plus = d.rowCard(0)->findChild<QPushButton*>(QStringLiteral("vpPlus"));
        QPushButton* minus = d.rowCard(0)->findChild<QPushButton*>(QStringLiteral("vpMinus"));
        // With a fixed quantity of 2 the presses go 0, 2, 0, 2. Minus then clears to 0 rather than
        // stepping down to 1.
        plus->click();
        QCOMPARE(d.qtyBox(0)->value(), 2.0);
        plus->click();
        QCOMPARE(d.qtyBox(0)->value(), 0.0);
        plus->click();
        minus->click();
        QCOMPARE(d.qtyBox(0)->value(), 0.0);
    }

    // Hidden rows keep their quantity and still count; a combination with no row says so.
    void filtersHideRowsButKeepPicks()
    {
        // The two variants share neither size nor colour, so S with Blue and M with Red are
        // combinations without a row.
        const int id = productWith(QStringLiteral("Kurta"), {{"S", "Red", 5, 10}, {"M", "Blue", 5, 10}});
        VariantPickDialog d(id, QStringLiteral("Kurta"), 1, true, nullptr, false);
        QVERIFY(!d.findChild<QWidget*>(QStringLiteral("vpSizeFilter"))->isHidden());
        // Set before filtering, so that the picked row is the one that gets hidden.
        d.qtyBox(0)->setValue(2);
        const QString firstSize = labelIn(d.rowCard(0), "vpSizeBadge")->text();
        const QString otherSize = firstSize == QLatin1String("S") ? QStringLiteral("M") : QStringLiteral("S");
        chip(d, "vpSizeChip", otherSize)->click();
        QVERIFY(d.rowCard(0)->isHidden());
        QVERIFY(!d.rowCard(1)->isHidden());
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("vpNoMatch"))->isHidden());
        const QString firstColour = labelIn(d.rowCard(0), "vpColour")->text();
        // The other size is still chosen, and together with the first row's colour it matches
        // neither row. The label's text can be read although its row is hidden.
        chip(d, "vpColorChip", firstColour)->click();
        QVERIFY(!d.findChild<QLabel*>(QStringLiteral("vpNoMatch"))->isHidden());
        QVERIFY(d.summaryLabel()->text().startsWith(QStringLiteral("<b>1</b> variant(s)")));
        d.confirmButton()->click();
        QCOMPARE(d.selections().size(), 1);
        QCOMPARE(d.selectedSize(), firstSize);
        QCOMPARE(d.selectedQty(), 2.0);
    }

    void confirmWithoutQuantityWarns()
    {
        const int id = productWith(QStringLiteral("Vest"), {{"S", "Red", 5, 10}, {"M", "Red", 5, 10}});
        VariantPickDialog d(id, QStringLiteral("Vest"), 1, true, nullptr, false);
        // Must exist before accept() is called: it records the warning that would otherwise open
        // as a real message box and wait for a user.
        Dialogs::ScriptedHandler dialogs;
        // Called directly because the confirm button is disabled while every quantity is 0.
        d.accept();
        QCOMPARE(dialogs.requests(Kind::Warning).size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Variant"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Please select at least one size / colour."));
        QVERIFY(d.selections().isEmpty());
        // 0 means the dialog was not accepted: accept() stopped at the warning.
        QCOMPARE(d.result(), 0);
    }

    // Names, sizes and colours are shown as typed, never as markup.
    void dataStaysPlainText()
    {
        const int id = productWith(QStringLiteral("<i>Odd</i>"), {{"<b>S</b>", "<u>Red</u>", 1, 10}});
        VariantPickDialog d(id, QStringLiteral("<i>Odd</i>"), 1, true, nullptr, false);
        for (const char* name : {"vpTitle", "vpSizeBadge", "vpColour"}) {
            QLabel* l = d.findChild<QLabel*>(QLatin1String(name));
            // With QLabel's default automatic format, text that looks like markup would be
            // rendered, and "<b>S</b>" would show as a bold S.
            QVERIFY2(l && l->textFormat() == Qt::PlainText, name);
        }
        QCOMPARE(labelIn(d.rowCard(0), "vpSizeBadge")->text(), QStringLiteral("<b>S</b>"));
    }
};

// The test class is declared in this .cpp, so its moc output has to be included here as well.
ORVANE_TEST_MAIN(TstVariantPickDialog)
#include "tst_variantpickdialog.moc"
