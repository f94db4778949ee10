/*
 * Tests the serial number input on its own and then inside the stock-in dialog, and follows a
 * posted entry into the stock figures, the serial list and the product detail page. The number of
 * serial rows and the quantity follow each other through rowCountChanged and setExpected, which is
 * the link most of the checks lean on. One StockSession holds the database for all tests and is
 * reset before each. Widgets are found by object name or through guideField, and a ScriptedHandler
 * records the messages that a refused entry raises.
 */
#include "../stock/stockfixture.h"
#include "support/testmain.h"

#include "pages/shared/productdetaildialog.h"
#include "pages/shared/serialinputwidget.h"
#include "pages/shared/seriallistdialog.h"
#include "pages/shared/stockindialog.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using namespace StockFixture;

namespace {

// Returns the serial boxes in the order the user sees them, which the order of child objects need
// not match.
QList<QLineEdit*> rows(SerialInputWidget& w)
{
    QList<QLineEdit*> out;
    const QList<QLineEdit*> all = w.findChildren<QLineEdit*>();
    for (QLineEdit* e : all)
        out << e;
    std::sort(out.begin(), out.end(), [](QLineEdit* a, QLineEdit* b) {
        // The prefix "Serial / IMEI #" is 15 characters long, so mid(15) leaves the row number. It
        // is compared as a number, which puts #10 after #2. A change to the placeholder text
        // breaks this order.
        return a->placeholderText().mid(15).toInt() < b->placeholderText().mid(15).toInt();
    });
    return out;
}

// Boxes removed with deleteLater remain children until their delete event is handled. Sending
// those events first keeps dropped rows out of the result. Pointers to dropped rows from an
// earlier call must not be used afterwards.
QList<QLineEdit*> liveRows(SerialInputWidget& w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rows(w);
}

QLabel* hintOf(SerialInputWidget& w)
{
    return w.findChild<QLabel*>(QStringLiteral("serialHint"));
}

// A cell without an item becomes an empty string, so the position in the list always equals the
// table row.
QStringList column(QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

} // namespace

class TstStockDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    // Releases the environment before the test object itself is destroyed.
    void cleanupTestCase() { m_session.env.reset(); }

    void serialRowsFollowTheExpectedCount();
    void serialValidation();
    void enterAddsARowOnlyAfterAFilledLastRow();
    void setSerialsAndTrimming();
    void stockInOfThreeSerialsShowsEverywhere();
    void removingEveryRowKeepsTheQuantityAndThePostingRefuses();
    void plainProductFieldsAndUnknownProduct();

private:
    // Shared by all tests. Its biz.mainBranch is the branch in which the stock checks expect the
    // posted quantity.
    StockSession m_session;
};

void TstStockDialogs::serialRowsFollowTheExpectedCount()
{
    SerialInputWidget w;
    QSignalSpy spy(&w, &SerialInputWidget::rowCountChanged);
    w.setExpected(3);
    QList<QLineEdit*> edits = liveRows(w);
    QCOMPARE(edits.size(), 3);
    QCOMPARE(edits.at(2)->placeholderText(), QStringLiteral("Serial / IMEI #3"));
    QCOMPARE(hintOf(w)->text(), QStringLiteral("3 serial row(s) \u2014 0 filled. Extra rows increase quantity."));
    QCOMPARE(spy.count(), 1);
    w.setExpected(3);
    // Setting the same count again must stay silent. Quantity and row count update each other, so
    // a signal without a change would be needless traffic between them.
    QCOMPARE(spy.count(), 1);

    edits.at(0)->setText(QStringLiteral("a"));
    edits.at(1)->setText(QStringLiteral("b"));
    edits.at(2)->setText(QStringLiteral("c"));
    // Shrinking from 3 to 2 drops the row with c. Growing to 4 then adds two new, blank rows,
    // while a and b stay where they are.
    w.setExpected(2);
    w.setExpected(4);
    edits = liveRows(w);
    QCOMPARE(edits.size(), 4);
    QCOMPARE(edits.at(1)->text(), QStringLiteral("b"));
    QVERIFY(edits.at(2)->text().isEmpty()); // the dropped text does not come back
    QCOMPARE(w.serials(), (QStringList{"a", "b"}));

    w.clear();
    spy.clear();
    // Clearing an empty widget still sends the signal with 0, unlike setExpected with an unchanged
    // count.
    w.clear();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().first().toInt(), 0);
    // Removing a row when there is none leaves the count at 0; it must not become negative. Having
    // no rows at all also counts as valid input.
    w.onRemoveRow();
    QCOMPARE(w.expected(), 0);
    QVERIFY(w.validationError().isEmpty());
    QVERIFY(w.serials().isEmpty());
}

void TstStockDialogs::serialValidation()
{
    SerialInputWidget w;
    w.setExpected(3);
    QList<QLineEdit*> edits = liveRows(w);
    // Spaces around a serial are trimmed but its case is kept, so this box yields abc.
    edits.at(0)->setText(QStringLiteral("  abc "));
    edits.at(2)->setText(QStringLiteral("ABC"));
    QCOMPARE(w.serials(), (QStringList{"abc", "ABC"}));
    // Two of three boxes are filled, and abc and ABC already clash. The missing serial is reported
    // first, so the duplicate check has its say only when all boxes are filled.
    QCOMPARE(w.validationError(), QStringLiteral("Please fill all 3 serial field(s). Currently 2 filled."));
    edits.at(1)->setText(QStringLiteral("x"));
    // Duplicates are found without regard to case, and the message quotes the later of the two as
    // it was typed.
    QCOMPARE(w.validationError(), QStringLiteral("Duplicate serial: ABC"));
    edits.at(2)->setText(QStringLiteral("y"));
    QVERIFY(w.validationError().isEmpty());
    // A box holds one unit's number: a comma, a semicolon or a line break in it is refused
    // with the reason, whichever box it is in.
    for (const QString& typed : {QStringLiteral("C,D"), QStringLiteral("Q'1;\"x"), QStringLiteral("A-1\nA-2")}) {
        // The other two boxes hold valid, different serials, so the error can only come from this
        // one.
        edits.at(1)->setText(typed);
        QVERIFY2(w.validationError().contains(
                     QStringLiteral("a serial number cannot hold a comma, a semicolon or a line break")),
                 qPrintable(w.validationError()));
    }
}

void TstStockDialogs::enterAddsARowOnlyAfterAFilledLastRow()
{
    SerialInputWidget w;
    // The widget has to be shown, because a hidden one cannot take the keyboard focus that is
    // checked below.
    w.show();
    w.setExpected(1);
    QLineEdit* last = liveRows(w).first();
    QSignalSpy spy(&w, &SerialInputWidget::rowCountChanged);
    // Enter in a blank last row adds nothing, so repeated key presses do not pile up empty rows.
    QTest::keyClick(last, Qt::Key_Return);
    QCOMPARE(w.expected(), 1);
    QCOMPARE(spy.count(), 0);

    last->setText(QStringLiteral("SN-1"));
    QTest::keyClick(last, Qt::Key_Return);
    QCOMPARE(w.expected(), 2);
    QCOMPARE(spy.last().first().toInt(), 2);
    QList<QLineEdit*> edits = liveRows(w);
    QCOMPARE(edits.first()->text(), QStringLiteral("SN-1"));
    // Focus may arrive a little later through the event loop, so it is waited for.
    QTRY_VERIFY(edits.at(1)->hasFocus());

    // Adding a row on request has no such condition: the second row is still blank and a third one
    // appears.
    w.onAddRow();
    QTRY_VERIFY(liveRows(w).at(2)->hasFocus());
}

void TstStockDialogs::setSerialsAndTrimming()
{
    SerialInputWidget w;
    // Asking for 5 rows with two serials gives two filled rows followed by three blank ones.
    w.setSerials({QStringLiteral("S1"), QStringLiteral("S2")}, 5);
    QCOMPARE(w.expected(), 5);
    QCOMPARE(hintOf(w)->text(), QStringLiteral("5 serial row(s) \u2014 2 filled. Extra rows increase quantity."));
    // The minimum is 1, yet two rows remain, because trimming stops at the last filled row. In the
    // blank widget below nothing stops it, and it goes down to the minimum of 0.
    w.trimTrailingEmptyRows(1);
    QCOMPARE(w.expected(), 2);

    SerialInputWidget blanks;
    blanks.setExpected(2);
    blanks.trimTrailingEmptyRows(0);
    QCOMPARE(blanks.expected(), 0);
}

void TstStockDialogs::stockInOfThreeSerialsShowsEverywhere()
{
    DatabaseManager& db = DatabaseManager::instance();
    // The name holds characters with a meaning in rich text, so the pages below show whether they
    // escape it.
    const int item = newItem(QStringLiteral("Phone <X> & Co"), 80, true);
    QVERIFY(item > 0);
    QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-1','Acme'), ('SUP-2','bolt')")));

    StockInDialog dialog(item);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Stock In — Phone <X> & Co"));
    // Field names are case-sensitive: Qty finds nothing, qty finds the box.
    QVERIFY(!dialog.guideField(QStringLiteral("Qty")));
    auto* qty = qobject_cast<QDoubleSpinBox*>(dialog.guideField(QStringLiteral("qty")));
    auto* serialInput = qobject_cast<SerialInputWidget*>(dialog.guideField(QStringLiteral("serial")));
    auto* supplier = qobject_cast<QComboBox*>(dialog.guideField(QStringLiteral("supplier")));
    QVERIFY(qty && serialInput && supplier);
    // Each unit of this product has its own serial, so the quantity takes no decimals.
    QCOMPARE(qty->decimals(), 0);
    QCOMPARE(serialInput->expected(), 1);
    // Two suppliers and the entry that asks for a choice make three.
    QCOMPARE(supplier->count(), 3);
    QCOMPARE(supplier->itemText(0), QStringLiteral("Select Supplier"));

    // Quantity and rows follow each other in both directions: 3 in the box makes three rows, and a
    // fourth row makes the quantity 4.
    qty->setValue(3);
    QCOMPARE(serialInput->expected(), 3);
    serialInput->onAddRow(); // an extra row raises the quantity
    QCOMPARE(qty->value(), 4.0);
    serialInput->onRemoveRow();
    QCOMPARE(qty->value(), 3.0);

    const QList<QLineEdit*> edits = liveRows(*serialInput);
    QCOMPARE(edits.size(), 3);
    edits.at(0)->setText(QStringLiteral("IMEI-1"));
    edits.at(1)->setText(QStringLiteral("IMEI-2"));
    edits.at(2)->setText(QStringLiteral("IMEI-3"));
    // The supplier is chosen by its stored id, so the test does not depend on how the names are
    // sorted.
    supplier->setCurrentIndex(supplier->findData(QStringLiteral("SUP-1")));

    Dialogs::ScriptedHandler script;
    qobject_cast<QPushButton*>(dialog.guideField(QStringLiteral("ok")))->click();
    // No request of any kind may be recorded: a valid entry posts without a question or a warning.
    QCOMPARE(script.requests().size(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(db.branchStock(item, m_session.biz.mainBranch), 3.0);
    QCOMPARE(scalar(QStringLiteral("SELECT supplier_id FROM items WHERE id=?"), {item}).toString(),
             QStringLiteral("SUP-1"));

    SerialListDialog list(item);
    auto* serialTable = list.findChild<QTableWidget*>(QStringLiteral("serialTable"));
    QCOMPARE(column(serialTable, 0), (QStringList{"IMEI-1", "IMEI-2", "IMEI-3"}));
    QCOMPARE(column(serialTable, 1), (QStringList{"In Stock", "In Stock", "In Stock"}));
    QCOMPARE(serialTable->item(0, 1)->foreground().color(), QColor(QStringLiteral("#28a745")));
    const QString line = list.findChild<QLabel*>(QStringLiteral("serialItemLine"))->text();
    // This label is rich text, so the name must be escaped, whereas the window title above shows
    // it as typed.
    QVERIFY2(line.startsWith(QStringLiteral("<b>Phone &lt;X&gt; &amp; Co</b>")), qPrintable(line));

    ProductDetailDialog detail(item);
    auto* detailSerials = detail.findChild<QTableWidget*>(QStringLiteral("serialTable"));
    QCOMPARE(column(detailSerials, 1), (QStringList{"In Stock", "In Stock", "In Stock"}));
    // The dialog is never shown, so isVisible would be false for all its parts. isHidden tells
    // whether this section was hidden on purpose.
    QVERIFY(!detail.findChild<QFrame*>(QStringLiteral("serialSection"))->isHidden());
    const QString badges = detail.findChild<QLabel*>(QStringLiteral("serialSummaryLabel"))->text();
    // The closing tag is part of the match, so that 3 is not also found at the start of a number
    // such as 30.
    QVERIFY(badges.contains(QStringLiteral("Available: 3</span>")));
    QVERIFY(badges.contains(QStringLiteral("Sold: 0</span>")));
    QVERIFY(badges.contains(QStringLiteral("Total: 3</span>")));
    auto* history = detail.findChild<QTableWidget*>(QStringLiteral("stockHistoryTable"));
    QVERIFY(column(history, 0).contains(QStringLiteral("Stock In")));
    // The row is searched by its text, since the history may hold other entries and its order is
    // not what is tested here.
    const int row = int(column(history, 0).indexOf(QStringLiteral("Stock In")));
    QVERIFY(history->item(row, 1)->text().startsWith(QStringLiteral("+3")));
    QVERIFY(detail.findChild<QLabel*>(QStringLiteral("stockHistoryEmpty"))->isHidden());
}

void TstStockDialogs::removingEveryRowKeepsTheQuantityAndThePostingRefuses()
{
    const int item = newItem(QStringLiteral("Tablet"), 80, true);
    StockInDialog dialog(item);
    auto* qty = qobject_cast<QDoubleSpinBox*>(dialog.guideField(QStringLiteral("qty")));
    auto* serialInput = qobject_cast<SerialInputWidget*>(dialog.guideField(QStringLiteral("serial")));
    qty->setValue(3);
    // Clearing reports 0 rows, but the quantity stays at 3; a count of zero is not copied back to
    // it.
    serialInput->clear();
    QCOMPARE(qty->value(), 3.0);

    Dialogs::ScriptedHandler script;
    qobject_cast<QPushButton*>(dialog.guideField(QStringLiteral("ok")))->click();
    // No rows counts as valid for the input widget, so the dialog lets the entry pass, and the
    // posting refuses it because 3 serials are due. The stock must still be 0 after that.
    QCOMPARE(script.last().title, QStringLiteral("Failed"));
    QCOMPARE(script.last().text, QStringLiteral("Serial count must be 3."));
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(DatabaseManager::instance().branchStock(item, m_session.biz.mainBranch), 0.0);

    serialInput->setExpected(2);
    qty->setValue(2);
    QList<QLineEdit*> edits = liveRows(*serialInput);
    // These two differ in case only. This time the refusal has the title of the dialog's own
    // validation, which runs before anything is posted.
    edits.at(0)->setText(QStringLiteral("A1"));
    edits.at(1)->setText(QStringLiteral("a1"));
    qobject_cast<QPushButton*>(dialog.guideField(QStringLiteral("ok")))->click();
    QCOMPARE(script.last().title, QStringLiteral("Serial validation"));
    QCOMPARE(script.last().text, QStringLiteral("Duplicate serial: a1"));
}

void TstStockDialogs::plainProductFieldsAndUnknownProduct()
{
    QVariantMap data = product(QStringLiteral("<b>Bold</b> Box"), QStringLiteral("SKU<i>"));
    // A service keeps no stock. The page therefore says No for stock management, leaves out the
    // alert quantity, shows -- as current stock and hides the serial section.
    data.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
    QString err;
    const int item = DatabaseManager::instance().addItem(data, {}, &err);
    QVERIFY2(item > 0, qPrintable(err));

    ProductDetailDialog detail(item);
    auto* title = detail.findChild<QLabel*>(QStringLiteral("titleLabel"));
    auto* subtitle = detail.findChild<QLabel*>(QStringLiteral("subtitleLabel"));
    // In a plain text label tags are shown as typed, so name and SKU appear here unescaped.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(subtitle->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), QStringLiteral("<b>Bold</b> Box"));
    QVERIFY(subtitle->text().startsWith(QStringLiteral("SKU: SKU<i>  |  Item Code: ")));
    const QString classification = detail.findChild<QLabel*>(QStringLiteral("classificationBody"))->text();
    QVERIFY(classification.contains(QStringLiteral("<b>Manage Stock:</b> No")));
    const QString pricing = detail.findChild<QLabel*>(QStringLiteral("stockPricingBody"))->text();
    QVERIFY(!pricing.contains(QStringLiteral("Alert Quantity")));
    QVERIFY(pricing.endsWith(QStringLiteral("<b>Current Stock:</b> --")));
    QVERIFY(detail.findChild<QFrame*>(QStringLiteral("serialSection"))->isHidden());
    QCOMPARE(detail.findChild<QLabel*>(QStringLiteral("descriptionLabel"))->text(),
             QStringLiteral("No description provided."));
    QCOMPARE(detail.findChild<QLabel*>(QStringLiteral("imagePreview"))->text(), QStringLiteral("📦"));

    // An id without a product must still give a complete dialog, with fallback texts in its
    // labels.
    ProductDetailDialog missing(987654);
    QCOMPARE(missing.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Product not found"));
    QCOMPARE(missing.findChild<QLabel*>(QStringLiteral("basicInfoBody"))->text(), QStringLiteral("No data available."));
}

ORVANE_TEST_MAIN(TstStockDialogs)
#include "tst_stockdialogs.moc"
