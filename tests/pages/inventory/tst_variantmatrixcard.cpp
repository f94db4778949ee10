// The size and colour card of the product form in the clothing mode: a matrix built from
// the pickers, saved after the product and loaded back; stock moved by the difference to
// the loaded figure; a failed write kept for the next save; the table's own rules.

#include "../../items/itemfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/variantchippicker.h"
#include "pages/inventory/variantmatrixcard.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace ItemFixture;
using Dialogs::Kind;

namespace {

// Looks through the whole subtree by type and object name and gives null when either does not fit.
// The tests use the result unchecked, so a renamed widget has to be renamed here too.
template<typename T>
T* field(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// Column 0 holds the size and column 1 the colour. Both must match exactly, and an empty string
// stands for a product without sizes or without colours.
int rowOf(QTableWidget* t, const QString& size, const QString& color)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0)->text() == size && t->item(r, 1)->text() == color)
            return r;
    }
    return -1;
}

// Column 2 is the stock and column 3 the price. A pair without a row is passed over, so a misspelt
// size shows up only later, as a figure that did not change.
void setCell(QTableWidget* t, const QString& size, const QString& color, int column, const QString& text)
{
    const int r = rowOf(t, size, color);
    if (r >= 0)
        t->item(r, column)->setText(text);
}

// A missing row reads as an empty string, the same as an empty cell.
QString cell(QTableWidget* t, const QString& size, const QString& color, int column)
{
    const int r = rowOf(t, size, color);
    return r < 0 ? QString() : t->item(r, column)->text();
}

// Matches the stored spelling exactly; a variant without a size is found with "".
int variantId(int itemId, const QString& size, const QString& color)
{
    return scalar(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND size=? AND color=?"),
                  {itemId, size, color})
        .toInt();
}

// The figure covers all warehouses of the variant: with 4 pieces in warehouse 7 and 6 in warehouse
// 0 it is 10.
double variantStock(int itemId, const QString& size, const QString& color)
{
    return Variant::VariantService::instance().variantStock(variantId(itemId, size, color), 0);
}

// Counts the movements of every product, so it is of use only as a difference between two moments.
int movements()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
}

// A product kept by variant, made through the service, with `stock` of each combination.
int variantProduct(const QString& name, const QStringList& sizes, const QStringList& colors, double stock)
{
    // The price of 300 set here is what a variant shows as its sale price until it gets one of its
    // own.
    QVariantMap p = product(name, name.toUpper() + QStringLiteral("-1"), 300);
    // Takes the lowest unit id there is, so init() must have put a unit in first.
    p.insert(QStringLiteral("unit_id"), scalar(QStringLiteral("SELECT MIN(id) FROM units")).toInt());
    const int id = DatabaseManager::instance().addItem(p);
    Variant::VariantService& service = Variant::VariantService::instance();
    QString err;
    // Fewer than one variant created counts as a failure. It is only logged and the id is still
    // returned, so the test that asked for the product fails at its own checks.
    if (service.createVariantMatrix(id, sizes, colors, {}, &err) < 1)
        qWarning() << "matrix" << err;
    // The stock is given to each variant, not shared out: two colours at 5 make a product of 10.
    for (const QVariantMap& v : service.variantsForItem(id, false))
        service.adjustVariantStock(v.value(QStringLiteral("id")).toInt(), stock, 0, QStringLiteral("opening"), 0);
    return id;
}

} // namespace

// The session is opened once for the whole class, while Qt Test runs init() before every test
// function. A test may therefore change settings and products freely, but must not count on
// anything an earlier test has saved.
class TstVariantMatrixCard : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The reset comes first, so that the settings and the unit written after it are still
        // there when the test starts.
        resetAsAdmin(m_session);
        exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='serial_tracking_enabled'"));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Clothing')"));
        exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece','pc')"));
        // A temporary trigger belongs to the connection and outlives a test that stopped before
        // dropping it. Left in place it would refuse stock writes in the tests that follow.
        exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.refuse_variant_stock"));
    }

    // S, M x Red, Blue with stock typed per cell and one price changed: the product is
    // saved first, then the four variants with their stock and prices; the edit form loads
    // them back, and saving it again writes nothing.
    void clothingFormBuildsSavesAndReloadsMatrix()
    {
        // Serial tracking on: a matrix product asks for no serials for its stock.
        exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='serial_tracking_enabled'"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        int builtRows = 0;
        bool openingLocked = false;
        QString total;
        // The script is handed over before the dialog is opened and runs while
        // openAddProductDialog() is still at work. What it reads goes into locals that are
        // compared afterwards, because QCOMPARE leaves its function with a plain return, which a
        // lambda that returns a result cannot do.
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Oxford Shirt"));
            field<QLineEdit>(form, "editSku")->setText(QStringLiteral("OX-1"));
            field<QDoubleSpinBox>(form, "spinPurchase")->setValue(200);
            field<QDoubleSpinBox>(form, "spinSale")->setValue(350);
            field<QDoubleSpinBox>(form, "spinWholesale")->setValue(300);
            field<QComboBox>(form, "comboGender")->setCurrentText(QStringLiteral("Men"));
            // The blanks around the word are typed on purpose: the product must be stored with
            // "Summer".
            field<QComboBox>(form, "comboCollection")->setEditText(QStringLiteral(" Summer "));
            field<VariantChipPicker>(form, "pickSizes")->setChecked({QStringLiteral("S"), QStringLiteral("M")});
            field<VariantChipPicker>(form, "pickColors")->setChecked({QStringLiteral("Red"), QStringLiteral("Blue")});
            // Two sizes by two colours give four rows. The cells can be filled only after this
            // click, since setCell() skips rows that do not exist yet.
            field<QPushButton>(form, "btnBuildVariantMatrix")->click();
            auto* table = field<QTableWidget>(form, "variantMatrixTable");
            builtRows = table->rowCount();
            // M / Red is left alone, so it has to be saved as a variant with no stock and without
            // a stock movement.
            setCell(table, "S", "Red", 2, "5");
            setCell(table, "S", "Blue", 2, "3");
            setCell(table, "M", "Blue", 2, "2");
            // The only price typed in the table; the other three rows take the 350 of the form.
            setCell(table, "M", "Blue", 3, "400.00");
            // With a matrix the stock comes from the rows, 5 + 3 + 2 = 10, so the form's opening
            // stock must not accept a second figure.
            openingLocked = !field<QDoubleSpinBox>(form, "spinOpening")->isEnabled();
            total = field<QLabel>(form, "lblVariantTotal")->text();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openAddProductDialog());
        QCOMPARE(builtRows, 4);
        QVERIFY(openingLocked);
        QCOMPARE(total, QStringLiteral("Total stock: <b>10</b> pcs &nbsp;\u2022&nbsp; 4 variant(s)"));
        QVERIFY(dialogs.requests(Kind::Warning).isEmpty());
        const QString saved = dialogs.requests(Kind::Information).last().text;
        QVERIFY2(saved.endsWith(QStringLiteral("\nVariants: 4  \u2022  Total stock: 10")), qPrintable(saved));

        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE sku='OX-1'")).toInt();
        QVERIFY(id > 0);
        const QVariantMap item = DatabaseManager::instance().getItem(id, false);
        QCOMPARE(item.value("has_variants").toInt(), 1);
        // Serial tracking is switched on in the settings, yet the product is stored without it.
        QCOMPARE(item.value("track_serial").toInt(), 0);
        QCOMPARE(item.value("collection").toString(), QStringLiteral("Summer"));
        QCOMPARE(item.value("gender").toString(), QStringLiteral("Men"));
        // The script never touches the size system, so this is the form's preselected entry being
        // stored.
        QCOMPARE(item.value("size_system").toString(), QStringLiteral("Alpha (S-XXL)"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=?"), {id}), 4);
        QCOMPARE(variantStock(id, "S", "Red"), 5.0);
        QCOMPARE(variantStock(id, "S", "Blue"), 3.0);
        QCOMPARE(variantStock(id, "M", "Red"), 0.0);
        QCOMPARE(variantStock(id, "M", "Blue"), 2.0);
        // The product's own stock is its variants' total, never an opening stock on top.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                        {id, m_session.biz.mainBranch})
                     .toDouble(),
                 10.0);
        // One movement for each row with stock (5, 3 and 2), none for M / Red.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {id}), 3);
        Variant::VariantService& service = Variant::VariantService::instance();
        const QVariantMap mBlue = service.getVariant(variantId(id, "M", "Blue"));
        QCOMPARE(mBlue.value("sale_price").toDouble(), 400.0);
        // The table's price column sets the sale price only; the purchase price still comes from
        // the form.
        QCOMPARE(mBlue.value("purchase_price").toDouble(), 200.0);
        QCOMPARE(service.getVariant(variantId(id, "S", "Red")).value("sale_price").toDouble(), 350.0);

        // The edit form loads the matrix and the choice back; an unchanged save writes nothing.
        const int movementsBefore = movements();
        // The time of the last update is part of the string, so writing the same price again also
        // shows once the time stamp differs. The price alone would hide such a write.
        const QString pricesBefore =
            scalar(QStringLiteral("SELECT group_concat(variant_id || ':' || sale_price || ':' || updated_at) "
                                  "FROM item_variant_branch_prices"))
                .toString();
        QStringList loaded;
        QStringList sizes;
        QStringList colors;
        QString collection;
        // Copies every row as size/colour=stock@price before saving, so the loaded figures are
        // checked apart from what the save does with them.
        dialogs.answerDialog([&](QDialog* form) {
            auto* table = field<QTableWidget>(form, "variantMatrixTable");
            for (int r = 0; r < table->rowCount(); ++r)
                loaded << table->item(r, 0)->text() + "/" + table->item(r, 1)->text() + "="
                              + table->item(r, 2)->text() + "@" + table->item(r, 3)->text();
            sizes = field<VariantChipPicker>(form, "pickSizes")->checked();
            colors = field<VariantChipPicker>(form, "pickColors")->checked();
            collection = field<QComboBox>(form, "comboCollection")->currentText();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        // The order of the rows is not what is tested here, so they are sorted before the
        // comparison.
        loaded.sort();
        QCOMPARE(loaded, (QStringList{"M/Blue=2@400.00", "M/Red=0@350.00", "S/Blue=3@350.00", "S/Red=5@350.00"}));
        QCOMPARE(sizes, (QStringList{"S", "M"}));
        QCOMPARE(colors, (QStringList{"Blue", "Red"})); // in the presets' order
        QCOMPARE(collection, QStringLiteral("Summer"));
        QCOMPARE(dialogs.requests(Kind::Information).last().text, QStringLiteral("Item updated successfully."));
        // The loaded stock equals the stock in the table, so every difference is zero and no
        // movement may be added.
        QCOMPARE(movements(), movementsBefore);
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(variant_id || ':' || sale_price || ':' || updated_at) "
                                       "FROM item_variant_branch_prices"))
                     .toString(),
                 pricesBefore);
        QCOMPARE(DatabaseManager::instance().getItem(id, false).value("has_variants").toInt(), 1);
    }

    // A variant with 4 pieces in a bin and 2 outside any warehouse shows 6; typing 10 moves
    // the unbinned stock by 4, so the bin keeps its 4 and the total is what was typed.
    void stockMovesByTheDifferenceToTheLoadedFigure()
    {
        const int id = variantProduct(QStringLiteral("Chino"), {QStringLiteral("32")}, {QStringLiteral("Khaki")}, 2);
        const int vid = variantId(id, "32", "Khaki");
        // Written straight to the table, past the service, so the product's branch stock has to be
        // raised by the same 4 below. Both sides then stand at 2 + 4 = 6.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                                    "VALUES (?,?,7,4)"),
                     {vid, m_session.biz.mainBranch}));
        // The product's branch stock holds the binned pieces too.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty+4 WHERE item_id=? AND branch_id=?"),
                     {id, m_session.biz.mainBranch}));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        dialogs.answerDialog([&](QDialog* form) {
            auto* table = field<QTableWidget>(form, "variantMatrixTable");
            // Read before the cell is overwritten: the row must show the sum of both places, 6,
            // and not just the 2 outside the bin.
            shown = cell(table, "32", "Khaki", 2);
            setCell(table, "32", "Khaki", 2, "10");
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(shown, QStringLiteral("6"));
        QVERIFY2(dialogs.requests(Kind::Warning).isEmpty(), qPrintable(dialogs.requests(Kind::Warning).value(0).text));
        // The binned pieces must not be touched by a figure typed in the form.
        QCOMPARE(scalar(QStringLiteral("SELECT quantity FROM item_variant_stock WHERE variant_id=? AND warehouse_id=7"),
                        {vid})
                     .toDouble(),
                 4.0);
        // 10 typed less 6 loaded is 4, added to the 2 that were here.
        QCOMPARE(scalar(QStringLiteral("SELECT quantity FROM item_variant_stock WHERE variant_id=? AND warehouse_id=0"),
                        {vid})
                     .toDouble(),
                 6.0);
        QCOMPARE(Variant::VariantService::instance().variantStock(vid, 0), 10.0);
        // The newest movement carries the difference of 4, not the typed 10.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE variant_id=? ORDER BY id DESC LIMIT 1"),
                        {vid})
                     .toDouble(),
                 4.0);
    }

    // One row's stock write is refused: that row is named in the warning and stays dirty,
    // the other row is saved; once the cause is gone the next commit writes only that row.
    void failedStockWriteKeepsThatRowDirty()
    {
        const int id = variantProduct(QStringLiteral("Polo"), {QStringLiteral("S")},
                                      {QStringLiteral("Red"), QStringLiteral("Blue")}, 5);
        const int blue = variantId(id, "S", "Blue");
        // SQLite takes no bound parameters inside a trigger, so the variant's id is written into
        // the text. Both variants already have a stock row from their opening stock, and the new
        // figure reaches it as an UPDATE. The condition lets Red through, and RAISE(ABORT) hands
        // its message back as the error of that one statement.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_variant_stock BEFORE UPDATE ON item_variant_stock "
                                    "WHEN NEW.variant_id=%1 BEGIN SELECT RAISE(ABORT, 'stock row locked'); END")
                         .arg(blue)));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            auto* table = field<QTableWidget>(form, "variantMatrixTable");
            setCell(table, "S", "Red", 2, "8");
            setCell(table, "S", "Blue", 2, "8");
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        // Must be queued before the page is opened, because the warning is raised before
        // openEditProductDialog() returns.
        dialogs.answerButton(QMessageBox::Ok); // the "Variants" warning
        QVERIFY(page.openEditProductDialog(id));
        const QList<Dialogs::Request> warnings = dialogs.requests(Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().title, QStringLiteral("Variants"));
        // The text names the row by size and colour and says which of its figures failed, so the
        // user can tell a refused stock from a refused price.
        QVERIFY2(warnings.first().text.startsWith(QStringLiteral("Some variants could not be saved:\nS / Blue stock: ")),
                 qPrintable(warnings.first().text));
        QVERIFY(warnings.first().text.contains(QStringLiteral("stock row locked")));
        QVERIFY(!warnings.first().text.contains(QStringLiteral("Red")));
        // The product itself was saved, so the usual message still appears next to the warning.
        QCOMPARE(dialogs.requests(Kind::Information).last().text, QStringLiteral("Item updated successfully."));
        // Red goes from 5 to 8 although Blue is refused: a failed row must not take the others
        // back with it.
        QCOMPARE(variantStock(id, "S", "Red"), 8.0);
        QCOMPARE(variantStock(id, "S", "Blue"), 5.0);

        // The row kept its old baseline: the next commit retries it, and only it.
        exec(QStringLiteral("DROP TRIGGER temp.refuse_variant_stock"));
        // The card is still found under the page after the dialog has closed, with the typed
        // figures in its table, so it can be committed again without opening the form.
        auto* card = page.findChild<VariantMatrixCard*>();
        QVERIFY(card);
        const int before = movements();
        QString err;
        QVERIFY2(card->commitVariantMatrix(id, &err), qPrintable(err));
        // Exactly one movement more, Blue's step from 5 to 8. A second one would mean that Red,
        // already saved, was written again.
        QCOMPARE(movements(), before + 1);
        QCOMPARE(variantStock(id, "S", "Blue"), 8.0);
        QCOMPARE(variantStock(id, "S", "Red"), 8.0);
        // Now every row matches what is stored. The commit succeeds and must add nothing.
        QVERIFY(card->commitVariantMatrix(id, &err));
        QCOMPARE(movements(), before + 1);
    }

    // A refused price write is reported for its row and tried again by the next commit.
    void failedPriceWriteKeepsThatRowDirty()
    {
        // No sizes are given, so both variants have an empty size and are addressed by "" and
        // their colour.
        const int id = variantProduct(QStringLiteral("Cap"), {}, {QStringLiteral("Black"), QStringLiteral("White")}, 1);
        const int white = variantId(id, "", "White");
        // The price write arrives at its table as an INSERT, so the trigger watches that and not
        // UPDATE as in the stock test. Again only one of the two variants is refused.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_variant_price BEFORE INSERT ON "
                                    "item_variant_branch_prices WHEN NEW.variant_id=%1 "
                                    "BEGIN SELECT RAISE(ABORT, 'price row locked'); END")
                         .arg(white)));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            auto* table = field<QTableWidget>(form, "variantMatrixTable");
            setCell(table, "", "Black", 3, "120");
            setCell(table, "", "White", 3, "130");
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(page.openEditProductDialog(id));
        const QList<Dialogs::Request> warnings = dialogs.requests(Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        // Only the part after the size is compared, as this product has none.
        QVERIFY2(warnings.first().text.contains(QStringLiteral(" / White price: ")), qPrintable(warnings.first().text));
        Variant::VariantService& service = Variant::VariantService::instance();
        // Black has its new price while White still shows the product's 300, so each row's price
        // is written on its own.
        QCOMPARE(service.getVariant(variantId(id, "", "Black")).value("sale_price").toDouble(), 120.0);
        QCOMPARE(service.getVariant(white).value("sale_price").toDouble(), 300.0);
        exec(QStringLiteral("DROP TRIGGER temp.refuse_variant_price"));
        QString err;
        // Nothing is typed again: the 130 still stands in the table and is written now that the
        // trigger is gone.
        QVERIFY2(page.findChild<VariantMatrixCard*>()->commitVariantMatrix(id, &err), qPrintable(err));
        QCOMPARE(service.getVariant(white).value("sale_price").toDouble(), 130.0);
    }

    // A new matrix is saved in one pass: the product's variants are read once, not after
    // each new row, and the product's record goes to the outbox once, listing every
    // variant; a row whose size and colour exist already takes that variant (8, not 9).
    void newMatrixSavedInOnePass()
    {
        // S / Red is saved beforehand with 2 pieces. The card below is never told about it, so the
        // commit has to find that variant by its size and colour.
        const int id = variantProduct(QStringLiteral("Polo"), {QStringLiteral("S")}, {QStringLiteral("Red")}, 2);
        // Without form fields and without a parent the card works on its own, so only its own
        // rules come into play.
        VariantMatrixCard card(VariantMatrixCard::FormFields{}, nullptr);
        // The test owns both frames. They are declared after the card and are therefore destroyed
        // before it.
        std::unique_ptr<QFrame> left(card.buildVariantCard());
        std::unique_ptr<QFrame> right(card.rightCard());
        const QStringList sizes{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};
        // Four sizes by two colours make 8 rows, one of which stands for the variant that exists
        // already.
        card.rebuildMatrixRows(sizes, {QStringLiteral("Red"), QStringLiteral("Blue")});
        QCOMPARE(card.table()->rowCount(), 8);
        for (int r = 0; r < 8; ++r)
            card.table()->item(r, 2)->setText(QStringLiteral("3"));
        // Clears what making the product has queued, so that the outbox holds only what the commit
        // adds.
        exec(QStringLiteral("DELETE FROM sync_outbox"));
        // Set up right before the commit, after the product has been made and the rows filled, so
        // that their statements do not enter the count.
        StatementCounter statements(DatabaseManager::instance().database());
        QString err;
        QVERIFY2(card.commitVariantMatrix(id, &err), qPrintable(err));
        int variantListReads = 0;
        // The read of the variant list is recognised by its sort clause. If that clause changes in
        // the service, this text has to change too, or the count falls to 0.
        for (const QString& sql : statements.statements())
            variantListReads += sql.contains(QStringLiteral("ORDER BY v.sort_order, v.size, v.color")) ? 1 : 0;
        QCOMPARE(variantListReads, 2); // the rows' look-up, and the product's outbox record
        // Seven new variants and the one from before; 9 would mean that S / Red was created twice.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=?"), {id}), 8);
        QCOMPARE(variantStock(id, "XL", "Blue"), 3.0);
        const QString itemCode = scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {id}).toString();
        // One record for the whole save. With one per variant, the earlier ones would carry an
        // unfinished list.
        QCOMPARE(outboxCount(QStringLiteral("product")), 1);
        QCOMPARE(outboxPayload(QStringLiteral("product"), itemCode).value(QStringLiteral("variants")).toList().size(),
                 8);
    }

    // The table's own rules, without the form around it.
    void rebuildKeepsKnownRowsAndSavedVariants()
    {
        VariantMatrixCard card(VariantMatrixCard::FormFields{}, nullptr);
        std::unique_ptr<QFrame> left(card.buildVariantCard());
        std::unique_ptr<QFrame> right(card.rightCard());
        QTableWidget* t = card.table();
        // With sizes alone each size gets a single row whose colour is empty.
        card.rebuildMatrixRows({QStringLiteral("S"), QStringLiteral("M")}, {});
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 1)->text(), QString());
        QCOMPARE(t->maximumHeight(), 110);
        // The figure to follow through the next rebuild. It sits in an unsaved row, so it exists
        // nowhere but in this cell.
        t->item(0, 2)->setText(QStringLiteral("7"));
        // Lower case and blanks map to the same row, its stock kept; a size typed twice is one row.
        card.rebuildMatrixRows({QStringLiteral(" s "), QStringLiteral("S"), QStringLiteral("L")}, {});
        // The two spellings of S make one row, L is new, and M goes because it is neither chosen
        // nor saved.
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("S"));
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("7"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("L"));
        // A saved variant's row survives being unchosen; an unsaved one goes.
        card.setMatrixRow(1, QStringLiteral("L"), QString(), 99, 3, 10, 3, 10);
        card.rebuildMatrixRows({}, {QStringLiteral("Red")});
        QCOMPARE(t->rowCount(), 2);
        // The newly chosen Red comes first, and the saved L row stays behind it.
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("Red"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("L"));
        // The 7 pieces of the unsaved S row went with it and Red starts at nothing, which leaves
        // the 3 of L.
        QCOMPARE(card.totalStock(), 3.0);
    }

    // A new size system drops the checked sizes it lacks but keeps those with saved variants;
    // "Apply to all" writes one figure into every Stock cell.
    void sizeSystemKeepsSavedSizesAndBulkStockFillsAll()
    {
        VariantMatrixCard card(VariantMatrixCard::FormFields{}, nullptr);
        std::unique_ptr<QFrame> left(card.buildVariantCard());
        std::unique_ptr<QFrame> right(card.rightCard());
        // Fills the size systems and the chips. The size system selected after this decides which
        // sizes the picker offers.
        card.reloadVariantPresets();
        QCOMPARE(card.sizeSystemCombo()->currentText(), QStringLiteral("Alpha (S-XXL)"));
        card.sizePicker()->setChecked({QStringLiteral("S"), QStringLiteral("XL")});
        card.rebuildMatrixRows({QStringLiteral("S"), QStringLiteral("XL")}, {QStringLiteral("Red")});
        // Only XL gets an id and so counts as saved. S is checked and has a row as well, but
        // nothing stored behind it.
        card.setMatrixRow(1, QStringLiteral("XL"), QStringLiteral("Red"), 42, 0, 10, 0, 10);
        // Changing the selection is all the test does; the card has to follow the combo box by
        // itself. Neither S nor XL is a waist size, so the saved variant alone decides which of
        // them stays.
        card.sizeSystemCombo()->setCurrentText(QStringLiteral("Waist (26-44)"));
        QCOMPARE(card.sizePicker()->checked(), QStringList{QStringLiteral("XL")});
        // The presets of the new system lead the list, and the kept XL does not push in front of
        // them.
        QCOMPARE(card.sizePicker()->options().first(), QStringLiteral("26"));

        // Both widgets are looked up in the right-hand frame. Setting the value alone is not
        // enough, the button applies it.
        right->findChild<QDoubleSpinBox*>(QStringLiteral("spinBulkStock"))->setValue(12);
        right->findChild<QPushButton*>(QStringLiteral("btnBulkStock"))->click();
        QCOMPARE(card.table()->item(0, 2)->text(), QStringLiteral("12"));
        QCOMPARE(card.table()->item(1, 2)->text(), QStringLiteral("12"));
        // Two rows at 12 each. The saved row is overwritten just like the unsaved one.
        QCOMPARE(card.totalStock(), 24.0);
        QCOMPARE(card.totalLabel()->text(), QStringLiteral("Total stock: <b>24</b> pcs &nbsp;\u2022&nbsp; 2 variant(s)"));
    }

    void buildWithoutChoiceAsksForOne()
    {
        VariantMatrixCard card(VariantMatrixCard::FormFields{}, nullptr);
        std::unique_ptr<QFrame> left(card.buildVariantCard());
        std::unique_ptr<QFrame> right(card.rightCard());
        Dialogs::ScriptedHandler dialogs;
        // Called directly, with no chip picked in either picker. It must ask once and leave the
        // table without rows, since a build with nothing chosen has no size or colour to make a
        // row from.
        card.onBuildVariantMatrix();
        QCOMPARE(dialogs.requests(Kind::Information).size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Variants"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Select at least one Size or Colour first."));
        QCOMPARE(card.table()->rowCount(), 0);
    }

    // The form outside the apparel modes hides the card and keeps a product's variant mark.
    // In Bangla the drop-downs show Bengali. A product saved there stores its gender, size
    // system and collection as their English words, and editing it again shows them chosen,
    // never the first entry (which a save would then have written).
    void banglaEntriesAreStoredAndFoundByTheirEnglishWords()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        const LanguageManager phrases;
        // Looks the phrase up in the same table that the form's entries are put through below, so
        // both sides of a comparison come from one source.
        const auto bangla = [&phrases](const char* english) {
            return phrases.translate(QStringLiteral("bn"), QString::fromUtf8(english));
        };
        // What the window's language pass does to the form's drop-downs when it is first shown.
        const auto inBangla = [&phrases](QDialog* form) {
            for (const char* name : {"comboGender", "comboSizeSystem", "comboCollection"}) {
                auto* combo = field<QComboBox>(form, name);
                // setItemText() changes only what is shown; the index of an entry and any data
                // stored with it stay. A save that went by the shown text would store Bengali.
                for (int i = 0; i < combo->count(); ++i)
                    combo->setItemText(i, phrases.translate(QStringLiteral("bn"), combo->itemText(i)));
            }
        };
        dialogs.answerDialog([&](QDialog* form) {
            // Has to run before the entries are picked. The look-ups below search for Bengali
            // texts, and findText() gives -1 for a text that is not in the list.
            inBangla(form);
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Cotton Kurta"));
            field<QLineEdit>(form, "editSku")->setText(QStringLiteral("KU-1"));
            field<QDoubleSpinBox>(form, "spinSale")->setValue(500);
            auto* gender = field<QComboBox>(form, "comboGender");
            gender->setCurrentIndex(gender->findText(bangla("Women")));
            auto* sizes = field<QComboBox>(form, "comboSizeSystem");
            sizes->setCurrentIndex(sizes->findText(bangla("Kids (Age)")));
            auto* collection = field<QComboBox>(form, "comboCollection");
            collection->setCurrentIndex(collection->findText(bangla("Eid")));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openAddProductDialog());
        // Makes sure that the phrases really have a translation. If the Bengali word were the same
        // as the English one, the checks below would pass without showing anything.
        QVERIFY(bangla("Women") != QStringLiteral("Women") && bangla("Eid") != QStringLiteral("Eid"));
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE sku='KU-1'")).toInt();
        QVERIFY(id > 0);
        QVariantMap item = DatabaseManager::instance().getItem(id, false);
        // The database holds the English words, although the form showed and was given Bengali
        // ones.
        QCOMPARE(item.value("gender").toString(), QStringLiteral("Women"));
        QCOMPARE(item.value("size_system").toString(), QStringLiteral("Kids (Age)"));
        QCOMPARE(item.value("collection").toString(), QStringLiteral("Eid"));

        QString gender;
        QString sizeSystem;
        QString collection;
        // The language pass is not repeated in this script, so the Bengali texts expected below
        // are those the first script left in the page's form. The shown entries are read before
        // the save, which then changes nothing.
        dialogs.answerDialog([&](QDialog* form) {
            gender = field<QComboBox>(form, "comboGender")->currentText();
            sizeSystem = field<QComboBox>(form, "comboSizeSystem")->currentText();
            collection = field<QComboBox>(form, "comboCollection")->currentText();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(gender, bangla("Women"));
        QCOMPARE(sizeSystem, bangla("Kids (Age)"));
        QCOMPARE(collection, bangla("Eid"));
        // Read again after the second save: had the form fallen back to a first entry or to the
        // shown text, it would be stored here now.
        item = DatabaseManager::instance().getItem(id, false);
        QCOMPARE(item.value("gender").toString(), QStringLiteral("Women"));
        QCOMPARE(item.value("size_system").toString(), QStringLiteral("Kids (Age)"));
        QCOMPARE(item.value("collection").toString(), QStringLiteral("Eid"));
    }

    void otherModesHideTheCardAndKeepTheMark()
    {
        // Overrides the mode set by init(), and does so before the page is made.
        exec(QStringLiteral("UPDATE settings SET value='General' WHERE key='business_mode'"));
        const int id = variantProduct(QStringLiteral("Scarf"), {}, {QStringLiteral("Red")}, 1);
        // Gives the product values that the hidden fields cannot show, so that losing them on the
        // way through the form would be noticed.
        exec(QStringLiteral("UPDATE items SET collection='Winter', gender='Women' WHERE id=?"), {id});
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Starts as true, so the test fails if the script never runs.
        bool cardShown = true;
        QVariantMap collected;
        dialogs.answerDialog([&](QDialog* form) {
            // isVisibleTo() asks whether the card would show if the form did. isVisible() would
            // also be false merely because the form is not on the screen.
            cardShown = field<QFrame>(form, "variantMatrixCard")->isVisibleTo(form);
            // Collected while the form is open and loaded; this is the map whose contents are
            // checked, and nothing has to be saved for it.
            collected = page.collectFormData();
            // Leaves the form as if cancelled, which is why openEditProductDialog() is expected to
            // return false.
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openEditProductDialog(id));
        QVERIFY(!cardShown);
        QCOMPARE(collected.value("has_variants").toInt(), 1);
        QCOMPARE(collected.value("collection").toString(), QStringLiteral("Winter"));
        QCOMPARE(collected.value("gender").toString(), QStringLiteral("Women"));
    }

    // A product holding plain stock is not switched to sizes and colours behind the variant
    // service's back: the save says why and changes nothing, so the product stays sellable;
    // without a chip it saves as a plain product, and one left marked without any variant
    // is made plain again.
    void plainStockRefusesTheSwitch()
    {
        QVariantMap p = product(QStringLiteral("Denim"), QStringLiteral("DN-1"), 300);
        p.insert(QStringLiteral("unit_id"), scalar(QStringLiteral("SELECT MIN(id) FROM units")).toInt());
        // Ordinary opening stock, with no variant behind it. That is what makes the later switch a
        // conflict: 10 pieces in the branch against 0 in variants.
        p.insert(QStringLiteral("opening_qty"), 10);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        // Queries the database on every call, so the same helper serves before and after each
        // save.
        const auto stock = [&] {
            return scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                          {id, m_session.biz.mainBranch})
                .toDouble();
        };
        QCOMPARE(stock(), 10.0);

        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString refusal;
        bool openAfterRefusal = false;
        // One script saves twice. The first try with a size picked is refused, the second without
        // one goes through in the same open form.
        dialogs.answerDialog([&](QDialog* form) {
            field<VariantChipPicker>(form, "pickSizes")->setChecked({QStringLiteral("S")});
            field<QPushButton>(form, "btnSave")->click();
            // The check for an empty list matters, as last() may not be called on one. Without a
            // warning the text stays empty and the comparison below fails in the ordinary way.
            if (!dialogs.requests(Kind::Warning).isEmpty())
                refusal = dialogs.requests(Kind::Warning).last().text;
            // Anything but Accepted means that the refused save has not closed the form.
            openAfterRefusal = form->result() != QDialog::Accepted;
            // Taking the chip away leaves nothing to build variants from, so the product can be
            // saved as a plain one.
            field<VariantChipPicker>(form, "pickSizes")->setChecked({});
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(refusal, QStringLiteral("Existing branch stock does not match variant stock. Review the legacy "
                                         "quantity before enabling variants."));
        QVERIFY(openAfterRefusal);
        QCOMPARE(dialogs.requests(Kind::Information).last().text, QStringLiteral("Item updated successfully."));
        // The refused try must leave no trace: no mark on the product, the stock still at 10, and
        // no variant row.
        QCOMPARE(DatabaseManager::instance().getItem(id, false).value("has_variants").toInt(), 0);
        QCOMPARE(stock(), 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=?"), {id}), 0);

        // Marked by an earlier save without a single variant: no chip picked makes it plain.
        QVERIFY(exec(QStringLiteral("UPDATE items SET has_variants=1 WHERE id=?"), {id}));
        // Nothing is changed in the form. The save alone has to see that there is neither a chip
        // nor a variant and take the mark away, with the 10 pieces kept.
        dialogs.answerDialog([&](QDialog* form) {
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(DatabaseManager::instance().getItem(id, false).value("has_variants").toInt(), 0);
        QCOMPARE(stock(), 10.0);
    }
};

// As the class is defined in this source file, its moc output has to be included here, after the
// class.
ORVANE_TEST_MAIN(TstVariantMatrixCard)
#include "tst_variantmatrixcard.moc"
