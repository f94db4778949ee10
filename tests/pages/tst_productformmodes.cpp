// The product form and the products page in each of the seven business modes: which
// sections show, where the picture sits, and what the titles and labels say.

#include "../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/settings/businessmode.h"
#include "pages/inventory/itemwidget.h"
#include "pharmacy/pharmacyservice.h"
#include "restaurant/restaurantservice.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace ItemFixture;

namespace {

// Opens the product form under each business mode and compares what it shows with a table of
// expectations. The mode is a stored setting, written before the form is opened; a queued callback
// then copies the form's visible state into a plain record, and the checks run after the form has
// closed. Two further tests follow restaurant data through the form: kitchen stations read at each
// opening, and a dish saved with its recipe. Widgets are found by object name, so those names are
// part of what the tests depend on.
struct FormState
{
    // Which card holds the picture at the moment of reading; the form moves it from one to the
    // other depending on the mode.
    bool imageLeft = false;
    int previewHeight = 0;
    bool serial = false;
    // Kept apart from visibility because a hidden box can still be ticked, and its state would
    // then count without the user seeing it.
    bool serialChecked = false;
    bool medicine = false;
    bool restaurant = false;
    bool warranty = false;
    bool models = false;
    bool wholesale = false;
    bool description = false;
    QString sectionTitle;
    QString nameLabel;
    QString placeholder;
    QString windowTitle;
    QString header;
    QString saveText;
    // Text of the quantity field's label, which changes between adding and editing in a pharmacy.
    QString stockLabel;
};

// Asks whether the widget would be visible if the form were, so the answer does not depend on the
// form being on screen. A widget that does not exist counts as not shown.
bool shown(QDialog* form, const char* name)
{
    QWidget* w = form->findChild<QWidget*>(QLatin1String(name));
    return w && w->isVisibleTo(form);
}

// The group is found by a fixed name, while its label may say something else: the group "Product
// Name" reads "Medicine Name" in a pharmacy. A missing group gives an empty text.
QString caption(QDialog* form, const QString& group)
{
    QWidget* g = form->findChild<QWidget*>(QStringLiteral("formGroup_") + group);
    return g ? g->findChild<QLabel*>(QStringLiteral("formLabel"))->text() : QString();
}

// Must run while the form is open. Apart from what goes through shown() and caption(), the widgets
// are taken to exist in every mode, so renaming one crashes here.
FormState read(QDialog* form)
{
    FormState s;
    QWidget* image = form->findChild<QWidget*>(QStringLiteral("imageCard"));
    // The parent's name tells the side, because moving the card into another layout gives it
    // another parent.
    s.imageLeft = image->parentWidget()->objectName() == QLatin1String("leftCard");
    // The maximum height is the limit the form sets; the actual height would vary with the layout.
    s.previewHeight = form->findChild<QLabel*>(QStringLiteral("imagePreview"))->maximumHeight();
    auto* serial = form->findChild<QCheckBox*>(QStringLiteral("chkSerial"));
    s.serial = serial->isVisibleTo(form);
    s.serialChecked = serial->isChecked();
    s.medicine = shown(form, "medicineSection");
    s.restaurant = shown(form, "restaurantSection");
    s.warranty = shown(form, "warrantySection");
    s.models = shown(form, "modelTypeRow");
    s.wholesale = shown(form, "formGroup_Wholesale Price");
    s.description = shown(form, "formGroup_Description");
    s.sectionTitle = form->findChild<QLabel*>(QStringLiteral("productInfoTitle"))->text();
    s.nameLabel = caption(form, QStringLiteral("Product Name"));
    s.placeholder = form->findChild<QLineEdit*>(QStringLiteral("editName"))->placeholderText();
    s.windowTitle = form->windowTitle();
    s.header = form->findChild<QLabel*>(QStringLiteral("formTitle"))->text();
    s.saveText = form->findChild<QPushButton*>(QStringLiteral("btnSave"))->text();
    s.stockLabel = caption(form, QStringLiteral("Stock Quantity (Base Unit)"));
    return s;
}

// The exact markup that follows a required field's label. It is compared as text, so a change of
// colour in the form has to be repeated here.
const QString kStar = QStringLiteral(" <span style='color:#EF4444'>*</span>");

} // namespace

// The session is shared, while each test writes the mode it needs, so the tests do not depend on
// one another's order.
class TstProductFormModes : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase()
    {
        // The session comes first, since the pharmacy service is set up on top of an open
        // database.
        QVERIFY(m_session.open());
        QVERIFY(Pharmacy::PharmacyService::instance().initialize());
    }
    void init()
    {
        // Runs before each of the seven rows too, so the product with SKU "T-1" can be added
        // afresh every time.
        resetAsAdmin(m_session);
    }

    // One row for each mode. The values in a row must follow the order of the columns, and the
    // column names must match those fetched in the test.
    void sevenModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("imageLeft");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("medicine");
        QTest::addColumn<bool>("restaurant");
        // Two sections share this column because they appear and disappear together in every mode;
        // so do the two fields of the next one.
        QTest::addColumn<bool>("warrantyAndModels");
        QTest::addColumn<bool>("wholesaleAndDescription");
        QTest::addColumn<QString>("sectionTitle");
        // The tab on the page does not follow the section in the form: a restaurant has the tab
        // without the section, footwear the section without the tab.
        QTest::addColumn<bool>("warrantyTab");
        // mode, image left, serial, medicine, restaurant, warranty+models, wholesale+desc, title, warranty tab
        QTest::newRow("General") << "General" << false << true << false << false << true << true
                                 << "Product Information" << true;
        // The one mode with the picture on the left.
        QTest::newRow("Pharmacy") << "Pharmacy" << true << false << true << false << false << true
                                  << "Medicine Information" << false;
        // Shows the medicine fields next to serial numbers and warranty, but keeps the general
        // titles and labels.
        QTest::newRow("Hybrid") << "Hybrid" << false << true << true << false << true << true << "Product Information"
                                << true;
        QTest::newRow("Footwear") << "Footwear" << false << false << false << false << true << true
                                  << "Footwear Product" << false;
        QTest::newRow("Clothing") << "Clothing" << false << false << false << false << true << true
                                  << "Clothing / Fashion Product" << false;
        // The one mode that hides the wholesale price and the description.
        QTest::newRow("Restaurant") << "Restaurant" << false << false << false << true << false << false
                                    << "Menu Item Information" << true;
        QTest::newRow("Grocery") << "Grocery" << false << false << false << false << false << true
                                 << "Product Information" << false;
    }
    void sevenModes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, imageLeft);
        QFETCH(bool, serial);
        QFETCH(bool, medicine);
        QFETCH(bool, restaurant);
        QFETCH(bool, warrantyAndModels);
        QFETCH(bool, wholesaleAndDescription);
        QFETCH(QString, sectionTitle);
        QFETCH(bool, warrantyTab);
        // Written before the page is built, so page and form both start out in this mode.
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"), mode));
        // The wording differs for a pharmacy only; the other six modes, Hybrid included, share one
        // set of texts.
        const bool pharmacy = mode == QLatin1String("Pharmacy");

        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QList<FormState> opened;
        // Reads the form and closes it without saving, so one callback serves all three openings.
        auto capture = [&](QDialog* form) {
            opened << read(form);
            return int(QDialog::Rejected);
        };
        // Each opening uses up one answer, so two are queued for the two calls below.
        dialogs.answerDialog(capture);
        dialogs.answerDialog(capture); // a second opening must not move the picture again
        QVERIFY(!page.openAddProductDialog());
        QVERIFY(!page.openAddProductDialog());
        // Makes sure both openings were really recorded; with an empty list the loop below would
        // check nothing.
        QCOMPARE(opened.size(), 2);
        // The constant view keeps the loop from detaching, and so copying, the shared list.
        for (const FormState& s : std::as_const(opened)) {
            QCOMPARE(s.imageLeft, imageLeft);
            QCOMPARE(s.previewHeight, pharmacy ? 120 : 150);
            QCOMPARE(s.serial, serial);
            // Where the box is hidden it must also be unticked. Where it is shown, either state is
            // accepted.
            if (!serial)
                QVERIFY(!s.serialChecked);
            QCOMPARE(s.medicine, medicine);
            QCOMPARE(s.restaurant, restaurant);
            QCOMPARE(s.warranty, warrantyAndModels);
            QCOMPARE(s.models, warrantyAndModels);
            QCOMPARE(s.wholesale, wholesaleAndDescription);
            QCOMPARE(s.description, wholesaleAndDescription);
            QCOMPARE(s.sectionTitle, sectionTitle);
            // The star belongs to the expected text, so this also checks that the name is marked
            // as required.
            QCOMPARE(s.nameLabel, (pharmacy ? QStringLiteral("Medicine Name") : QStringLiteral("Product Name")) + kStar);
            QCOMPARE(s.placeholder, pharmacy ? QStringLiteral("e.g. Napa 500mg") : QStringLiteral("Enter product name..."));
            QCOMPARE(s.windowTitle, pharmacy ? QStringLiteral("Add Medicine") : QStringLiteral("Add Product"));
            QCOMPARE(s.header, pharmacy ? QStringLiteral("Add New Medicine") : QStringLiteral("Add New Product"));
            QCOMPARE(s.saveText, pharmacy ? QStringLiteral("\U0001F4BE  Save Medicine") : QStringLiteral("\U0001F4BE  Save Product"));
            // The opening stock may be none: the field is not marked required.
            QCOMPARE(s.stockLabel, QStringLiteral("Stock Quantity (Base Unit)"));
        }

        // Editing: titles keep the item code, the stock label changes in a pharmacy only.
        QVariantMap p = product(QStringLiteral("Thing"), QStringLiteral("T-1"));
        // Added straight to the database, so the form's own checks, such as the one for a unit,
        // play no part.
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        // The code is given when the product is stored, so it is read back and not assumed.
        const QString code = DatabaseManager::instance().getItem(id, false).value(QStringLiteral("item_code")).toString();
        dialogs.answerDialog(capture);
        QVERIFY(!page.openEditProductDialog(id));
        // The third state recorded, after the two from adding.
        const FormState edit = opened.last();
        QCOMPARE(edit.windowTitle, pharmacy ? QStringLiteral("Edit Medicine") : QStringLiteral("Edit Product"));
        QCOMPARE(edit.header, (pharmacy ? QStringLiteral("Edit Medicine \u2014 ") : QStringLiteral("Edit Product \u2014 "))
                                  + code);
        QCOMPARE(edit.saveText,
                 pharmacy ? QStringLiteral("\U0001F4BE  Update Medicine") : QStringLiteral("\U0001F4BE  Update Product"));
        QCOMPARE(edit.stockLabel, pharmacy ? QStringLiteral("Add Opening Stock (Base Unit)")
                                           : QStringLiteral("Stock Quantity (Base Unit)"));

        // The page.
        page.refreshData();
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("productTabs"));
        // The blanks around the caption are part of the text and have to match.
        QCOMPARE(tabs->tabText(0), pharmacy ? QStringLiteral("  Medicines  ") : QStringLiteral("  All Products  "));
        // A hidden tab keeps its index, so 5 means the same tab in every mode.
        QCOMPARE(tabs->isTabVisible(5), warrantyTab);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("productDetailTitle"))->text(),
                 pharmacy ? QStringLiteral("Medicine Detail") : QStringLiteral("Product Detail"));
    }

    // In a restaurant the kitchen stations are read again at each opening: one added
    // elsewhere is listed next time, and the station chosen before stays chosen.
    void kitchenStationsAreReadAtEachOpening()
    {
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                                          QStringLiteral("Restaurant")));
        // Clears whatever stations are there already, so the lists can be compared as a whole.
        exec(QStringLiteral("DELETE FROM rst_kitchen_stations"));
        // The sort order 1 leaves room for a station that is to come before it.
        exec(QStringLiteral("INSERT INTO rst_kitchen_stations (name, sort_order, active) VALUES ('Grill', 1, 1)"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList first;
        QStringList second;
        QString kept;
        // Collects the entries in the order shown, including the "Select" entry at the top.
        auto names = [](QDialog* form) {
            QStringList list;
            auto* combo = form->findChild<QComboBox*>(QStringLiteral("comboKitchenStation"));
            for (int i = 0; i < combo->count(); ++i)
                list << combo->itemText(i);
            return list;
        };
        dialogs.answerDialog([&](QDialog* form) {
            first = names(form);
            auto* combo = form->findChild<QComboBox*>(QStringLiteral("comboKitchenStation"));
            combo->setCurrentIndex(combo->findText(QStringLiteral("Grill")));
            // Added while the form is open and its list already read, so it can appear only at the
            // next opening. Its sort order 0 puts it ahead of Grill, which has 1.
            exec(QStringLiteral("INSERT INTO rst_kitchen_stations (name, sort_order, active) VALUES ('Bar', 0, 1)"));
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(first, (QStringList{QStringLiteral("\u2014 Select \u2014"), QStringLiteral("Grill")}));
        // An edit shows the station the item stores.
        QVariantMap p = product(QStringLiteral("Kebab"), QStringLiteral("K-1"));
        p.insert(QStringLiteral("item_type"), QStringLiteral("Menu"));
        p.insert(QStringLiteral("kitchen_station"), QStringLiteral("Grill"));
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        dialogs.answerDialog([&](QDialog* form) {
            second = names(form);
            // Read without touching the list, so it is the choice the form made by itself from the
            // stored item.
            kept = form->findChild<QComboBox*>(QStringLiteral("comboKitchenStation"))->currentText();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openEditProductDialog(id));
        // Grill has moved from position 1 to position 2. Keeping the old position would now select
        // Bar, so the station has to be found by name.
        QCOMPARE(second, (QStringList{QStringLiteral("\u2014 Select \u2014"), QStringLiteral("Bar"), QStringLiteral("Grill")}));
        QCOMPARE(kept, QStringLiteral("Grill"));
    }

    // In a restaurant a new item is a dish: cooked to order, it is saved as "Menu" with no
    // purchase price and no opening stock, and the order screen offers it at once; the
    // recipe's cost shows as soon as a recipe is chosen. A stocked product stays a choice.
    void aRestaurantDishIsAMenuItem()
    {
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                                          QStringLiteral("Restaurant")));
        // The lines go before the recipes they belong to, so no line is left pointing at a recipe
        // that is gone.
        exec(QStringLiteral("DELETE FROM mfg_recipe_items"));
        exec(QStringLiteral("DELETE FROM mfg_recipes"));
        // The batch size of 4 is what the cost is divided by to get a single plate.
        exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, batch_size, expected_output, status) "
                            "VALUES ('RCP-K', 'Kacchi', 4, 4, 'Active')"));
        // The line cost is quantity times unit cost: 2 x 90 = 180.
        exec(QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code, required_qty, unit, unit_cost, "
                            "line_cost) VALUES ('RCP-K', 'RICE-T', 2, 'KG', 90, 180)"));
        ItemWidget page;
        page.resize(1280, 720);
        Dialogs::ScriptedHandler dialogs;
        QString type;
        // These flags start as the opposite of what is expected, so a callback that never ran
        // could not pass the checks.
        bool purchaseShown = true;
        bool openingShown = true;
        bool typeShown = false;
        QString costBefore;
        QString costAfter;
        dialogs.answerDialog([&](QDialog* form) {
            auto* combo = form->findChild<QComboBox*>(QStringLiteral("comboType"));
            // The data behind the entry is the value stored in the product; the visible text may
            // be worded differently.
            type = combo->currentData().toString();
            typeShown = combo->isVisibleTo(form);
            purchaseShown = shown(form, "formGroup_Purchase Price");
            openingShown = shown(form, "openingCard");
            form->findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("Kacchi"));
            // The sale price has to be set before the cost is read, because the percentage is
            // worked out against it.
            form->findChild<QDoubleSpinBox*>(QStringLiteral("spinSale"))->setValue(300);
            costBefore = form->findChild<QLabel*>(QStringLiteral("lblFoodCost"))->text();
            auto* recipe = form->findChild<QComboBox*>(QStringLiteral("comboRecipe"));
            // Choosing the recipe in the list is enough to update the cost line; nothing is saved
            // in between.
            recipe->setCurrentIndex(recipe->findData(QStringLiteral("RCP-K")));
            costAfter = form->findChild<QLabel*>(QStringLiteral("lblFoodCost"))->text();
            form->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
            return form->result();
        });
        QVERIFY(page.openAddProductDialog());
        QCOMPARE(type, QStringLiteral("Menu"));
        QVERIFY(typeShown);
        QVERIFY(!purchaseShown);
        QVERIFY(!openingShown);
        QCOMPARE(costBefore, QStringLiteral("Recipe cost: \u2014 (link a recipe)"));
        // 2 kg a batch of 4 at 90 a kg: 45 a plate, 15 % of 300.
        QCOMPARE(costAfter, QStringLiteral("Recipe cost: 45.00  |  Food cost %: 15.0"));
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Kacchi'")).toInt();
        QVERIFY(id > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT item_type FROM items WHERE id=?"), {id}).toString(), QStringLiteral("Menu"));
        QCOMPARE(scalar(QStringLiteral("SELECT purchase_price FROM items WHERE id=?"), {id}).toDouble(), 0.0);
        // No movement of any kind may exist, as a dish is never counted into stock here.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {id}), 0);
        // Goes through the restaurant service and not the table, so it proves that the dish can be
        // found for ordering.
        const QList<QVariantMap> menu = Restaurant::RestaurantService::instance().menuItems(0, QStringLiteral("Kacchi"));
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu.first().value(QStringLiteral("is_available")).toInt(), 1);
        // The recipe chosen in the form must have been stored with the item, not merely used for
        // the cost shown.
        QCOMPARE(Restaurant::RestaurantService::instance().menuRecipeCode(id), QStringLiteral("RCP-K"));
        // Elsewhere the form chooses no type: a product is a product.
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                                          QStringLiteral("General")));
        // The same page is used after the mode has changed, so the form has to read the mode again
        // when it opens. The captured values still hold the restaurant's answers, the opposite of
        // those expected now.
        dialogs.answerDialog([&](QDialog* form) {
            auto* combo = form->findChild<QComboBox*>(QStringLiteral("comboType"));
            type = combo->currentData().toString();
            typeShown = combo->isVisibleTo(form);
            purchaseShown = shown(form, "formGroup_Purchase Price");
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(type, QStringLiteral("Product"));
        QVERIFY(!typeShown);
        QVERIFY(purchaseShown);
    }
};

// The generated moc file has to follow the class here as well, because the class is declared in a
// source file.
ORVANE_TEST_MAIN(TstProductFormModes)
#include "tst_productformmodes.moc"
