// The product form: adding with units and opening stock, loading and collecting a stored
// product, the checks before a save, and the product picture.

#include "../items/itemfixture.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/productimages.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QApplication>
#include <QScreen>

using namespace ItemFixture;
using Dialogs::Kind;

namespace {

using WidgetProbe::field;

// Drives the real product form through a page, without a user, and checks the rows that end up in
// the database. Queued callbacks act as the user: opening the form blocks the test, the handler
// runs the next callback on the dialog, and the callback fills fields, clicks Save and hands back
// the dialog's result. Answers therefore have to be queued before the form is opened, in the order
// the dialogs appear. The one session is shared by the tests, and init() resets its data before
// each. The two helpers supply lookup rows, whose new id they return, and picture files of an
// exact length.
int addMaster(const QString& table, const QString& name, const QString& shortName = QString())
{
    // The query runs on the same connection the page uses, so the new row is there when the form
    // fills its lists.
    QSqlQuery q(DatabaseManager::instance().database());
    if (table == QLatin1String("units")) {
        q.prepare(QStringLiteral("INSERT INTO units (name, short_name) VALUES (?, ?)"));
        q.addBindValue(name);
        q.addBindValue(shortName);
    } else {
        // A table name cannot be bound as a value, so it is put into the text. Pass fixed names
        // only, as the callers here do.
        q.prepare(QStringLiteral("INSERT INTO %1 (name) VALUES (?)").arg(table));
        q.addBindValue(name);
    }
    // A failed insert is logged and does not stop the test. The id returned is then 0, which
    // matches no stored row.
    if (!q.exec())
        qWarning() << q.lastError().text();
    return q.lastInsertId().toInt();
}

// A PNG padded after its end with zero bytes to exactly `size` bytes.
QString pictureOfSize(const QTemporaryDir& dir, qint64 size, const QString& name)
{
    // The file lives in the caller's temporary folder and goes with it, so that folder must
    // outlive each use of the path.
    const QString path = dir.filePath(name);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    QFile f(path);
    f.open(QIODevice::Append);
    // The padding is the wanted length less what the PNG already takes: if the picture took 100
    // bytes, 2,097,152 would need 2,097,052 zeros. The wanted length must not be below the PNG's
    // own. Image readers stop at the PNG's end marker, so the file still loads.
    f.write(QByteArray(int(size - f.size()), '\0'));
    f.close();
    return path;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test and
// before each data row. A test can therefore count rows in the whole items table and expect only
// its own.
class TstProductForm : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    // Opened once for the whole class. If this fails, Qt Test skips the tests, since none can run
    // without the database.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The reset comes first so that the setting written next is the one the test sees.
        resetAsAdmin(m_session);
        // Serial tracking off: the opening stock needs no serials here.
        exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='serial_tracking_enabled'"));
    }

    // Unit Box with a new 12-Piece conversion and opening stock 10: the product, its branch
    // rows and the opening movement are written and the message names the SKU and stock.
    void addWithConversionAndOpeningStock()
    {
        // The ids are kept because the unit lists are searched by id, and the saved product is
        // checked against them.
        const int box = addMaster(QStringLiteral("units"), QStringLiteral("Box"), QStringLiteral("bx"));
        const int piece = addMaster(QStringLiteral("units"), QStringLiteral("Piece"), QStringLiteral("pc"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString sku;
        // This runs while openAddProductDialog() is still waiting. Everything it captures by
        // reference must live until that call returns.
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Pens"));
            // The form proposes a SKU by itself. It is read here, not typed, so the saved row and
            // the message can be checked against it.
            sku = field<QLineEdit>(form, "editSku")->text();
            field<QDoubleSpinBox>(form, "spinPurchase")->setValue(40);
            field<QDoubleSpinBox>(form, "spinSale")->setValue(60);
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(10);
            field<QPushButton>(form, "btnSelectUnit")->click(); // answered by the unit dialog below
            // The click above returns only when the unit dialog has closed, so the save already
            // sees the chosen unit and rate.
            field<QPushButton>(form, "btnSave")->click();
            // The result is what Save left behind: Accepted if it closed the form, 0 (Rejected) if
            // a check kept it open. Returning a fixed value would hide a refused save.
            return form->result();
        });
        bool newRateOffered = false;
        QString preview;
        // Second in the queue because this dialog opens second, from inside the first callback.
        dialogs.answerDialog([&](QDialog* unit) {
            auto* base = field<QComboBox>(unit, "unitBase");
            // Searching by the stored id keeps the test independent of how the list writes a unit,
            // such as "Box (bx)".
            base->setCurrentIndex(base->findData(box));
            auto* second = field<QComboBox>(unit, "unitSecondary");
            second->setCurrentIndex(second->findData(piece));
            newRateOffered = field<QRadioButton>(unit, "customRadio")->isChecked(); // no saved rate yet
            field<QLineEdit>(unit, "customRate")->setText(QStringLiteral("12"));
            // Read after the rate is typed, since the summary line contains the rate.
            preview = field<QLabel>(unit, "unitSummary")->text();
            field<QPushButton>(unit, "unitSave")->click();
            return unit->result();
        });
        // True means the form was accepted. Both callbacks have finished by now, so the captured
        // values can be checked.
        QVERIFY(page.openAddProductDialog());
        QVERIFY(newRateOffered);
        QCOMPARE(preview, QStringLiteral("1 Box (bx)  =  12 Piece (pc)"));
        QVERIFY(!sku.isEmpty());
        // The success message is the latest information shown, so the last request is the one to
        // compare.
        const Dialogs::Request shown = dialogs.requests(Kind::Information).last();
        // The expected quantity comes from the program's own formatter. The check is thus about
        // what is passed to it (10 in the base unit, 12 pieces to a box), not about its layout.
        QCOMPARE(shown.text, QStringLiteral("Item saved: %1\nOpening stock: %2")
                                 .arg(sku, UiStyle::stockQty(10, QStringLiteral("Box (bx)"), 12, QStringLiteral("pc"))));
        // Looking the product up by the captured SKU also proves that the SKU shown in the form is
        // the one stored.
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
        QVERIFY(id > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {id}).toInt(), box);
        QCOMPARE(scalar(QStringLiteral("SELECT secondary_unit_id FROM items WHERE id=?"), {id}).toInt(), piece);
        QCOMPARE(scalar(QStringLiteral("SELECT conversion_rate FROM items WHERE id=?"), {id}).toDouble(), 12.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND branch_id=?"),
                       {id, m_session.biz.mainBranch}),
                 1);
        // Stock is kept in the base unit: 10 boxes stay 10 and are not turned into 120 pieces by
        // the rate of 12.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                        {id, m_session.biz.mainBranch})
                     .toDouble(),
                 10.0);
        // Exactly one movement must explain the stock. A second one would mean the opening
        // quantity had been booked twice.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND qty=10 "
                                      "AND note LIKE 'Opening stock%'"),
                       {id}),
                 1);
        QCOMPARE(dialogs.unanswered(), 1); // only the success message fell through
    }

    // A stored product loads into the form and comes back as the same columns, the menu
    // fields and a scan code the form has no field for included.
    // The product form is kept and opened again for each product: it opens where it was
    // last, within the screen, not lower each time by its title bar.
    void addProductOpensWhereItWasLast()
    {
        // This test uses a real window and no scripted handler, because the position on screen is
        // what it measures.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The window owns the page as its child and deletes it at the end of the test, so the page
        // must not be deleted here.
        auto* page = new ItemWidget(&window);
        layout->addWidget(page);
        window.resize(1280, 720);
        window.show();
        // Until the window is exposed, the window system may not have placed it, and positions
        // read from it would mean little.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->availableGeometry();
        QList<QRect> opened;
        // The same page is used for all three openings, because the remembered position belongs to
        // its form. The second and third openings are compared with the first.
        for (int opening = 0; opening < 3; ++opening) {
            // The timer has to be set before the blocking call and fires inside the form's own
            // event loop. Capturing the loop counter by reference is fine because the form closes
            // before the counter moves on.
            QTimer::singleShot(0, page, [&] {
                auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(form);
                // The user put it where it suits them the first time.
                if (opening == 0)
                    form->move(screen.left() + 10, screen.top() + 20);
                // Lets the move and any answer from the window system take effect before the
                // position is read.
                QCoreApplication::processEvents();
                // geometry() leaves out the window frame while move() places the frame. With a 30
                // pixel title bar, a form moved to y 20 has its geometry at 50; moving it to that
                // 50 next time would put it at 80.
                opened << form->geometry();
                // Ends the form's event loop, which lets the call below return false and the next
                // round begin.
                form->reject();
            });
            QVERIFY(!page->openAddProductDialog());
        }
        // Checked first, since reading entries 1 and 2 of a shorter list would stop the program.
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened.at(1), opened.at(0));
        QCOMPARE(opened.at(2), opened.at(0));
    }

    // The form is filled from the stored product and read back unchanged while it is open. Closing
    // it without saving leaves the stored row as the yardstick.
    void loadThenCollectRoundTrip()
    {
        const int cat = addMaster(QStringLiteral("categories"), QStringLiteral("Drinks"));
        const int unit = addMaster(QStringLiteral("units"), QStringLiteral("Cup"));
        QVariantMap p = product(QStringLiteral("Latte"), QStringLiteral("LAT-1"), 5);
        p.insert(QStringLiteral("category_id"), cat);
        p.insert(QStringLiteral("unit_id"), unit);
        p.insert(QStringLiteral("barcode"), QStringLiteral("8901234567890"));
        p.insert(QStringLiteral("location"), QStringLiteral("Bar"));
        p.insert(QStringLiteral("description"), QStringLiteral("Milk coffee"));
        // Fractions are used here and for the VAT so that a field cutting 2.5 down to 2 would show
        // up in the comparison.
        p.insert(QStringLiteral("min_stock"), 2.5);
        p.insert(QStringLiteral("cooking_time_min"), 7);
        p.insert(QStringLiteral("is_veg"), 1);
        p.insert(QStringLiteral("is_available"), 0);
        p.insert(QStringLiteral("vat_percent"), 7.5);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QVariantMap collected;
        dialogs.answerDialog([&](QDialog*) {
            // Must happen inside the callback, while the form still holds this product.
            collected = page.collectFormData();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openEditProductDialog(id));
        const QVariantMap stored = DatabaseManager::instance().getItem(id, false);
        for (const char* key : {"name", "sku", "barcode", "location", "description", "item_type", "category_id",
                                "unit_id", "sale_price", "purchase_price", "wholesale_price", "min_stock",
                                "is_active", "cooking_time_min", "is_veg", "is_available", "vat_percent"}) {
            // Values are compared as text because the form and the database may hold them in
            // different types. A flag has to come back as a number: a bool would read "true" and
            // not match "1". The column name is the failure message.
            QVERIFY2(collected.value(QLatin1String(key)).toString() == stored.value(QLatin1String(key)).toString(),
                     key);
        }
        QVERIFY(!collected.contains(QStringLiteral("opening_qty"))); // an edit never books opening stock
    }

    // The checks in their order, each keeping the form open with nothing written.
    void validationOrder()
    {
        // One form gets three saves in a row, each with one more field put right, so each warning
        // shows which check comes next.
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList warnings;
        dialogs.answerDialog([&](QDialog* form) {
            auto* name = field<QLineEdit>(form, "editName");
            auto* sku = field<QLineEdit>(form, "editSku");
            auto* save = field<QPushButton>(form, "btnSave");
            // The form fills in a SKU on its own, so it is emptied first. The first save then
            // lacks a name, a SKU and a unit, and may complain about the name only.
            sku->clear();
            save->click();
            name->setText(QStringLiteral("Pen"));
            save->click();
            sku->setText(QStringLiteral("PEN-1"));
            save->click(); // no unit yet
            // No save got through, so the form is still open and its result is 0, which makes the
            // call below return false.
            return form->result();
        });
        QVERIFY(!page.openAddProductDialog());
        // No answers are queued for these messages; the handler records them all the same.
        for (const Dialogs::Request& r : dialogs.requests(Kind::Warning))
            warnings << r.text;
        // Comparing the whole list checks the texts, their order and that no further warning came
        // up.
        QCOMPARE(warnings, (QStringList{QStringLiteral("Item name is required."),
                                        QStringLiteral("SKU is required. Click Auto to generate."),
                                        QStringLiteral("Select a base unit for this product. A conversion is optional.")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
    }

    // A price below cost asks; No keeps the dialog open and stores nothing.
    void lossPriceAsks()
    {
        // With a single unit in the business the form has it chosen already, so the save gets past
        // the unit check without the unit dialog.
        addMaster(QStringLiteral("units"), QStringLiteral("Piece"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Pen"));
            // Cost 100 against a sale price of 90 is a loss of 10 a piece, which is what brings up
            // the question.
            field<QDoubleSpinBox>(form, "spinPurchase")->setValue(100);
            field<QDoubleSpinBox>(form, "spinSale")->setValue(90);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        // Queued after the form's callback because the question appears while that callback is
        // clicking Save.
        dialogs.answerButton(QMessageBox::No);
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(dialogs.requests(Kind::Question).first().title, QStringLiteral("Price Warning"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
    }

    // 2,097,152 bytes is the largest picture; it is copied into the program's folder and
    // the product stores the copy's plain name.
    void pictureLimitAndStorage()
    {
        // The form chooses this only unit by itself, so the save at the end cannot stop at the
        // unit check.
        addMaster(QStringLiteral("units"), QStringLiteral("Piece"));
        QTemporaryDir dir;
        // The two files lie one byte apart, 2,097,152 and 2,097,153, so a limit tested with the
        // wrong comparison fails on one of them.
        const QString atLimit = pictureOfSize(dir, ProductImages::kMaxBytes, QStringLiteral("ok.png"));
        const QString tooBig = pictureOfSize(dir, ProductImages::kMaxBytes + 1, QStringLiteral("big.png"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Lamp"));
            // Each click takes one queued path as the chosen file: the first gets the file that is
            // too big, the second the one at the limit.
            field<QPushButton>(form, "btnChooseImage")->click();
            field<QPushButton>(form, "btnChooseImage")->click();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        // The order follows the clicks: a path, the button that closes the refusal, then the
        // second path.
        dialogs.answerText(tooBig);
        dialogs.answerButton(QMessageBox::Ok); // "Image too large"
        dialogs.answerText(atLimit);
        QVERIFY(page.openAddProductDialog());
        const QList<Dialogs::Request> warnings = dialogs.requests(Kind::Warning);
        // Exactly one warning shows that the file at the limit was accepted without complaint.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().title, QStringLiteral("Image too large"));
        QCOMPARE(warnings.first().text, QStringLiteral("Please select an image under 2 MB."));
        const QString stored = scalar(QStringLiteral("SELECT image_path FROM items WHERE name='Lamp'")).toString();
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(QLatin1Char('/')) && !stored.contains(QLatin1Char('\\')));
        // The name alone would not prove that a copy was made. It is turned back into a full path
        // and the file must be there.
        QVERIFY(QFile::exists(ProductImages::resolve(stored)));
    }

    // A picture path that arrived from elsewhere is never opened and survives an edit.
    void foreignPicturePathsAreNotOpened_data()
    {
        QTest::addColumn<QString>("path");
        // The doubled backslashes are C++ escapes; the path itself starts with two backslashes and
        // has one before each later part.
        QTest::newRow("UNC") << "\\\\server\\share\\pic.png";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("climbing") << "../../secret.png";
        QTest::newRow("missing plain name") << "gone.png";
    }
    void foreignPicturePathsAreNotOpened()
    {
        QFETCH(QString, path);
        // The last row is a plain name and so not refused as a path. For it, only the empty
        // preview and the kept value are checked.
        if (path != QLatin1String("gone.png"))
            QVERIFY(ProductImages::resolve(path).isEmpty());
        QVariantMap p = product(QStringLiteral("Lamp"), QStringLiteral("L-1"));
        p.insert(QStringLiteral("image_path"), path);
        // The product needs a unit, or the save would stop at the unit check.
        p.insert(QStringLiteral("unit_id"), addMaster(QStringLiteral("units"), QStringLiteral("Piece")));
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        bool noPicture = false;
        dialogs.answerDialog([&](QDialog* form) {
            // A null pixmap means the label shows no picture.
            noPicture = field<QLabel>(form, "imagePreview")->pixmap().isNull();
            // The name is changed so that the check on it proves the row was written, and the kept
            // path is not just the result of a save that did nothing.
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Desk lamp"));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QVERIFY(noPicture);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {id}).toString(), QStringLiteral("Desk lamp"));
        // The path must come back exactly as stored, neither emptied nor shortened to its file
        // name.
        QCOMPARE(scalar(QStringLiteral("SELECT image_path FROM items WHERE id=?"), {id}).toString(), path);
    }

    // An edit keeps a scan code stored from elsewhere (the form has no field for it).
    void editKeepsTheBarcode()
    {
        QVariantMap p = product(QStringLiteral("Soap"), QStringLiteral("S-1"));
        p.insert(QStringLiteral("barcode"), QStringLiteral("4006381333931"));
        p.insert(QStringLiteral("unit_id"), addMaster(QStringLiteral("units"), QStringLiteral("Piece")));
        const int id = DatabaseManager::instance().addItem(p);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            // A real change to another field, checked below, shows that the product was saved and
            // the barcode came through that save.
            field<QDoubleSpinBox>(form, "spinSale")->setValue(120);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(scalar(QStringLiteral("SELECT barcode FROM items WHERE id=?"), {id}).toString(),
                 QStringLiteral("4006381333931"));
        QCOMPARE(DatabaseManager::instance().getItem(id, false).value(QStringLiteral("sale_price")).toDouble(), 120.0);
    }

    // A SKU is taken whatever its letter case: an edit to another product's SKU in other
    // case is refused and nothing changes.
    void editRefusesASkuInOtherCase()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int unit = addMaster(QStringLiteral("units"), QStringLiteral("Piece"));
        QVariantMap first = product(QStringLiteral("Cable"), QStringLiteral("CAB-1"));
        first.insert(QStringLiteral("unit_id"), unit);
        // Both products have a name and a unit, so the SKU is the one thing the save can object
        // to.
        QVariantMap second = product(QStringLiteral("Plug"), QStringLiteral("PLG-1"));
        second.insert(QStringLiteral("unit_id"), unit);
        QVERIFY(db.addItem(first) > 0);
        const int plug = db.addItem(second);
        QVERIFY(plug > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            // Differs from the first product's "CAB-1" in letter case only.
            field<QLineEdit>(form, "editSku")->setText(QStringLiteral("cab-1"));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        // The refused save leaves the form open with result 0, so the call reports that nothing
        // was saved.
        QVERIFY(!page.openEditProductDialog(plug));
        QCOMPARE(dialogs.requests(Kind::Warning).last().text, QStringLiteral("SKU already used by another item."));
        QCOMPARE(scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {plug}).toString(), QStringLiteral("PLG-1"));
    }

    // The unit is marked required like the other required fields; with no unit in the
    // business yet, its button says how to add one.
    void unitIsMarkedRequired()
    {
        // Removes any units the reset may have left, since the button text under test belongs to
        // an empty list.
        exec(QStringLiteral("DELETE FROM units"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        bool required = false;
        QString unitText;
        dialogs.answerDialog([&](QDialog* form) {
            auto* group = form->findChild<QWidget*>(QStringLiteral("formGroup_Unit"));
            // A missing group or label leaves the flag false, so the test fails at its check and
            // does not crash inside the callback.
            auto* caption = group ? group->findChild<QLabel*>(QStringLiteral("formLabel")) : nullptr;
            // Both signs are needed: the property on the label and the star the user sees.
            required = caption && caption->property("required").toBool() && caption->text().contains(QLatin1Char('*'));
            unitText = field<QPushButton>(form, "btnSelectUnit")->text();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        QVERIFY(required);
        QCOMPARE(unitText, QStringLiteral("No units yet: add one with +"));
    }

    // Unit button texts and the warranty order by length.
    // A product saved with a warranty is counted under it on the Warranty tab, also when
    // that tab is the one on screen while the product is saved.
    void productSavedWithAWarrantyIsCovered()
    {
        // The duration is stored as a number and a separate unit, so one year is 1 and 'Year'.
        exec(QStringLiteral("INSERT INTO warranties (name, duration, duration_type) VALUES ('1 Year', 1, 'Year')"));
        const int piece = addMaster(QStringLiteral("units"), QStringLiteral("Piece"), QStringLiteral("pc"));
        const int warrantyId = scalar(QStringLiteral("SELECT id FROM warranties WHERE name='1 Year'")).toInt();
        ItemWidget page;
        page.resize(1280, 720);
        // The page is shown because the count has to change on a tab that is on screen.
        page.show();
        auto* tabs = page.findChild<QTabWidget*>();
        QVERIFY(tabs);
        // The tab is found by its caption, so moving it to another position does not break the
        // test.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).contains(QStringLiteral("Warranty")))
                tabs->setCurrentIndex(i);
        // Waits until the label exists, as the tab may build its content later. The pointer taken
        // next would otherwise be null.
        QTRY_VERIFY(page.findChild<QLabel*>(QStringLiteral("statProducts")));
        auto* covered = page.findChild<QLabel*>(QStringLiteral("statProducts"));
        QTRY_COMPARE(covered->text(), QStringLiteral("0")); // counted apart
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Zeta Z5"));
            field<QDoubleSpinBox>(form, "spinSale")->setValue(20000);
            auto* warranty = field<QComboBox>(form, "comboWarranty");
            warranty->setCurrentIndex(warranty->findData(warrantyId));
            field<QPushButton>(form, "btnSelectUnit")->click();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        dialogs.answerDialog([&](QDialog* unit) {
            auto* base = field<QComboBox>(unit, "unitBase");
            base->setCurrentIndex(base->findData(piece));
            field<QPushButton>(unit, "unitSave")->click();
            return unit->result();
        });
        // On failure the text of the last message shown is printed, which normally says why the
        // form refused. The test for an empty list is needed because last() must not be called on
        // one.
        QVERIFY2(page.openAddProductDialog(), qPrintable(dialogs.requests().isEmpty() ? QString() : dialogs.last().text));
        QCOMPARE(scalar(QStringLiteral("SELECT warranty_id FROM items WHERE name='Zeta Z5'")).toInt(), warrantyId);
        // Polls until the count changes, since it may arrive after the save has returned. The same
        // label is read as before, so the tab has to update it in place.
        QTRY_COMPARE(covered->text(), QStringLiteral("1"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("table"));
        QVERIFY(table);
        // The test adds one warranty, so its row is the first in the table.
        QTRY_COMPARE(table->item(0, 3)->text(), QStringLiteral("1 products"));
    }

    void unitButtonAndWarrantyOrder()
    {
        // The rows go in longest first. Neither insertion order, nor the bare numbers 2, 18 and
        // 400, nor the alphabet gives the expected list; only real length does: 400 days, about
        // 548 days, about 730 days.
        exec(QStringLiteral("INSERT INTO warranties (name, duration, duration_type) VALUES "
                            "('2 Years', 2, 'Year'), ('18 Months', 18, 'Month'), ('400 Days', 400, 'Day')"));
        addMaster(QStringLiteral("units"), QStringLiteral("Box"), QStringLiteral("bx"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString unitText;
        QStringList warranties;
        dialogs.answerDialog([&](QDialog* form) {
            unitText = field<QPushButton>(form, "btnSelectUnit")->text();
            auto* warranty = field<QComboBox>(form, "comboWarranty");
            for (int i = 0; i < warranty->count(); ++i)
                warranties << warranty->itemText(i);
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        // The only unit is chosen when the form opens, which other tests here rely on when they
        // save without the unit dialog.
        QCOMPARE(unitText, QStringLiteral("Box (bx) (Base Unit)"));
        // The entry for no warranty stays ahead of the sorted ones.
        QCOMPARE(warranties, (QStringList{QStringLiteral("No Warranty"), QStringLiteral("400 Days"),
                                          QStringLiteral("18 Months"), QStringLiteral("2 Years")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc file has to be
// included here, after the class.
ORVANE_TEST_MAIN(TstProductForm)
#include "tst_productform.moc"
