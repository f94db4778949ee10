/*
 * Fills the detail panel of the product list and runs the actions on one product: details,
 * serials, stock-in and delete. The panel is built as one HTML table from the product row, the
 * business mode and, where present, the stock per variant, and the trades table is pointed at the
 * same product. The actions that can change stock or remove a product end in refreshList, so the
 * list is read again after them. Stock-in and delete ask for the permission before anything else.
 * An id of 0 or less means no product throughout.
 */
#include "pages/inventory/itemwidget.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/inventory/tradehistorymodel.h"
#include "pages/shared/displaytexts.h"
#include "pages/shared/productdetaildialog.h"
#include "pages/shared/seriallistdialog.h"
#include "pages/shared/stockindialog.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QLabel>
#include <QListWidget>
#include <QSqlQuery>

namespace {

using DisplayTexts::kDash;

// The trim is for the test alone: "  " gives the dash, while " A " keeps its spaces. The result is
// ready to go into markup, so callers must not escape it again.
QString htmlOrDash(const QString& v)
{
    return v.trimmed().isEmpty() ? kDash : v.toHtmlEscaped();
}

// The caption in the window's language: the detail may be filled after the window's
// language pass over the page (a page's first show fills it after its first paint).
QString detailCell(const QString& caption, const QString& value, int span = 1)
{
    // The value goes in as it is, so the caller must have escaped it already. The three texts are
    // put in by one arg call, which makes a single pass: a "%3" inside a caption or value is not
    // taken for a marker in this step.
    return QStringLiteral("<td%1><span style='color:#6B7280; font-size:11px;'>%2</span><br><b>%3</b></td>")
        .arg(span > 1 ? QStringLiteral(" colspan='%1'").arg(span) : QString(), LanguageManager::currentText(caption),
             value);
}

// Generic and manufacturer names of a medicine; empty when the product has no medicine
// details.
QPair<QString, QString> medicineNames(int itemId)
{
    // The left joins keep the medicine row when its generic or manufacturer is not set, and
    // COALESCE turns the missing name into an empty text. A failed query ends like a missing row,
    // with two empty names, which the panel shows as dashes.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COALESCE(g.name,''), COALESCE(mf.name,'') FROM medicine_details md "
                             "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                             "LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id WHERE md.item_id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next())
        return {q.value(0).toString(), q.value(1).toString()};
    return {};
}

} // namespace

// Shows the product in the panel, or a hint when there is none. Every path that goes past the
// first check also sets or clears the trades, so the table never keeps the trades of the product
// shown before.
void ItemWidget::fillProductDetailPanel(int itemId)
{
    // The form-only build of the page makes no list, so a missing panel or trades model is a
    // normal case here.
    if (!detailBody || !m_trades)
        return;
    if (itemId > 0 && !m_paintedOnce && !isVisible() && parentWidget() && productList) {
        // Built in a window that shows it next: the first show lays out and paints the page
        // alone, and the product's detail (a rich-text table the layout measures several
        // times over) and its trades follow its first paint, so the window answers in
        // between.
        if (!m_detailHeld) {
            // The flag keeps the filter from being installed again when the selection changes
            // several times before the first paint.
            m_detailHeld = true;
            productList->viewport()->installEventFilter(this);
        }
        detailBody->clear();
        m_trades->clear();
        return;
    }
    // From here the panel is filled for real or shows a hint, so nothing is waiting any more.
    m_detailHeld = false;
    if (itemId <= 0) {
        detailBody->setText(tr("Select a product from the list"));
        m_trades->clear();
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap item = db.getItem(itemId, false);
    if (item.isEmpty()) {
        detailBody->setText(tr("Product not found"));
        m_trades->clear();
        return;
    }
    auto text = [&item](const char* key) { return item.value(QLatin1String(key)).toString(); };
    const bool service = text("item_type") == QLatin1String("Service");
    // A service holds no stock and shows the dash. Other products show their quantity with the
    // unit, the conversion rate and the secondary unit, escaped because the unit names are entered
    // text.
    const QString stock = service ? kDash
                                  : UiStyle::stockQty(item.value(QStringLiteral("stock")).toDouble(), text("unit_short"),
                                                      item.value(QStringLiteral("conversion_rate")).toDouble(),
                                                      text("secondary_unit_short"))
                                        .toHtmlEscaped();
    const QString name = text("name").toHtmlEscaped();
    const QString unit = htmlOrDash(text("unit_short"));
    const QString purchase = UiStyle::money(item.value(QStringLiteral("purchase_price")).toDouble()).toHtmlEscaped();
    const QString sale = UiStyle::money(item.value(QStringLiteral("sale_price")).toDouble()).toHtmlEscaped();
    const QString category = htmlOrDash(text("category_name"));
    const QString supplier = htmlOrDash(text("supplier_name"));
    const QString location = htmlOrDash(text("location"));

    // The mode is read at each fill, so a changed mode shows with the next selection. In pharmacy
    // mode the generic takes the place of the SKU and the manufacturer that of the brand.
    const bool medicine = Pharmacy::businessMode(db.database()) == Pharmacy::Pharmacy;
    QString row2b;
    QString row2d;
    if (medicine) {
        const auto names = medicineNames(itemId);
        row2b = detailCell(tr("Generic"), htmlOrDash(names.first));
        row2d = detailCell(tr("Manufacturer"), htmlOrDash(names.second));
    } else {
        row2b = detailCell(tr("SKU"), text("sku").toHtmlEscaped());
        row2d = detailCell(tr("Brand"), htmlOrDash(text("brand_name")));
    }
    if (detailTitle)
        detailTitle->setText(LanguageManager::currentText(medicine ? tr("Medicine Detail") : tr("Product Detail")));
    // The table is four columns wide. The third row has two cells that span two columns each, so
    // it lines up with the rows above.
    const QString html =
        QStringLiteral("<table cellspacing='6' cellpadding='2' width='100%'><tr>%1%2%3%4</tr><tr>%5%6%7%8</tr>"
                       "<tr>%9%10</tr></table>")
            .arg(detailCell(medicine ? tr("Medicine") : tr("Product"), name), detailCell(tr("Unit"), unit),
                 detailCell(tr("Purchase Price"), purchase), detailCell(tr("Selling Price"), sale), detailCell(tr("Current Stock"), stock),
                 row2b, detailCell(tr("Category"), category), row2d, detailCell(tr("Supplier"), supplier, 2))
            .arg(detailCell(tr("Product Location"), location, 2));
    // A product kept by size and colour shows what each of its variants holds.
    QString breakdown;
    Variant::VariantService& variants = Variant::VariantService::instance();
    if (!service && variants.itemHasVariants(itemId)) {
        QStringList parts;
        for (const QVariantMap& v : variants.variantsForItem(itemId, true)) {
            const QString size = v.value(QStringLiteral("size")).toString();
            const QString color = v.value(QStringLiteral("color")).toString();
            // With one part missing the other stands alone: "M" and no colour gives "M", while "M"
            // and "Red" give "M / Red".
            const QString label = size.isEmpty() || color.isEmpty() ? size + color : size + QStringLiteral(" / ") + color;
            parts << QStringLiteral("%1: %2").arg(label, UiStyle::qty(v.value(QStringLiteral("stock")).toDouble()));
        }
        // With no variant returned the panel ends after the main table, without an empty caption.
        // The sizes and colours are escaped after joining, once for the whole line.
        if (!parts.isEmpty())
            breakdown = QStringLiteral("<table cellspacing='6' cellpadding='2' width='100%'><tr>%1</tr></table>")
                            .arg(detailCell(tr("Stock by Size \u00D7 Colour"),
                                      parts.join(QStringLiteral("  \u00B7  ")).toHtmlEscaped(), 4));
    }
    detailBody->setText(html + breakdown);
    // The first page of trades, read once control is back in the event loop, so the page
    // built or refreshed is painted before it; the table reads more as it is scrolled.
    m_trades->setItem(itemId, true);
}

void ItemWidget::showDetails(int id)
{
    if (id <= 0)
        return;
    ProductDetailDialog dialog(id, this);
    Dialogs::exec(&dialog);
}

// The list is read again however the dialog was closed, since its result is not looked at.
void ItemWidget::showSerials(int id)
{
    if (id <= 0)
        return;
    SerialListDialog dialog(id, this);
    Dialogs::exec(&dialog);
    refreshList();
}

void ItemWidget::stockInItem(int id)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    if (id <= 0)
        return;
    StockInDialog dialog(id, this);
    // The flag is cleared before the coach starts, so one request serves one dialog. The coach has
    // to start before exec, which does not return until the dialog is closed.
    if (m_guideStockPending) {
        m_guideStockPending = false;
        startStockDialogCoach(&dialog);
    }
    // A cancelled dialog leaves the list as it is and shows no message.
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    refreshList();
    Dialogs::information(this, tr("Success"), tr("Stock added successfully."));
}

// The order is permission, id, question, delete. A refused delete shows the database's reason and
// leaves selection and list untouched.
void ItemWidget::deleteItem(int id)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("delete")))
        return;
    if (id <= 0)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap item = db.getItem(id, false);
    // Message boxes show their text as plain text, so a name never turns into markup.
    if (Dialogs::question(this, tr("Confirm Delete"),
                          tr("Delete '%1' (%2)?\nThis action cannot be undone.")
                              .arg(item.value(QStringLiteral("name")).toString(),
                                   item.value(QStringLiteral("sku")).toString()))
        != QMessageBox::Yes)
        return;
    QString error;
    if (!db.deleteItem(id, &error)) {
        Dialogs::warning(this, tr("Error"), error);
        return;
    }
    // Cleared before the refresh, because a refresh looks for the product that was selected
    // before.
    if (m_selectedProductId == id)
        m_selectedProductId = 0;
    refreshList();
    // The master pages are built on demand, so the unit page may not exist yet.
    if (unitPage)
        unitPage->reload();
    Dialogs::information(this, tr("Success"), tr("Item deleted successfully."));
}
