/*
 * Fills the row lists of a master data page in two passes. reload() reads the rows and passes them
 * to the warranty table or to the side list, and both draw their rows with "…" where the product
 * count belongs. readProductCounts() then runs the count query through BackgroundRead, and
 * showProductCounts() writes the figures into the rows already drawn. m_countsPending tells the
 * two passes apart, while m_productCounts and m_sideRows hold what the second one needs. Row menus
 * are filled for one row and act on the id kept under Qt::UserRole, not on the row number.
 */
#include "pages/inventory/masterdatapage.h"

#include "data/catalogue/mastercounts.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/masterdatarows.h"
#include "ui/permissionguard.h"
#include "ui/languagemanager.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>

namespace {

// Zero takes the "s" too: "0 products", "1 product", "2 products".
QString plural(int n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

// Shared by the side list and the warranty table, which differ just in the callbacks. The
// connections keep copies of both callbacks, so the caller's lambdas may go out of scope, and
// having the page as context drops them if it is destroyed first.
void MasterDataPage::fillRowMenu(QMenu* menu, const std::function<void()>& onEditRow,
                                 const std::function<void()>& onDeleteRow)
{
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    menu->addSeparator();
    QAction* del = menu->addAction(QStringLiteral("Delete"));
    gateAction(edit, QStringLiteral("inventory"), QStringLiteral("edit"));
    gateAction(del, QStringLiteral("inventory"), QStringLiteral("delete"));
    connect(edit, &QAction::triggered, this, onEditRow);
    connect(del, &QAction::triggered, this, onDeleteRow);
}

void MasterDataPage::fillSideRowMenu(QMenu* menu, int row)
{
    QListWidgetItem* item = sideList ? sideList->item(row) : nullptr;
    if (!item)
        return;
    // The id is copied out now because a reload clears the list and deletes this item while the
    // menu may still be open.
    const int id = item->data(Qt::UserRole).toInt();
    fillRowMenu(
        menu,
        [this, id] {
            m_selectedId = id;
            m_editId = id;
            openMasterFormPopup(true);
        },
        [this, id] {
            m_selectedId = id;
            onDelete();
        });
}

void MasterDataPage::fillWarrantyRowMenu(QMenu* menu, int row)
{
    if (!table || !table->item(row, 0))
        return;
    // The row is named by its id: the table may have been read again before the menu's choice.
    const int id = table->item(row, 0)->data(Qt::UserRole).toInt();
    // onEdit() and onDelete() take no row, so the row with this id is made current just before the
    // call. If the id is no longer in the table the result is false and the menu choice does
    // nothing.
    const auto selectRow = [this, id] {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0) && table->item(r, 0)->data(Qt::UserRole).toInt() == id) {
                table->setCurrentCell(r, 0);
                return true;
            }
        }
        return false;
    };
    fillRowMenu(
        menu,
        [this, selectRow] {
            if (selectRow())
                onEdit();
        },
        [this, selectRow] {
            if (selectRow())
                onDelete();
        });
}

void MasterDataPage::reload()
{
    // A page set to load when shown skips the database read while hidden, so a call made then
    // leaves the old rows in place.
    if (m_loadWhenShown && !isVisible())
        return;
    const QList<QVariantMap> rows = DatabaseManager::instance().getMasterList(tableName());
    const QString search = sideSearch ? sideSearch->text().trimmed() : QString();
    if (m_type == MasterDataDialog::Warranty) {
        if (table)
            reloadWarrantyTable(rows);
    } else if (sideList) {
        reloadSideList(rows, search);
    }
}

// Builds the two-line markup of one side list row. It runs twice per row, with the placeholder
// while m_countsPending is set and with the figure afterwards. An id without an entry in
// m_productCounts counts as 0. A unit "pc" with 3 products and 1 conversion gets the second line
// "pc · 3 products · 1 conversion", with pc in bold.
QString MasterDataPage::sideRowText(const QVariantMap& row) const
{
    const int products = m_productCounts.value(row.value(QStringLiteral("id")).toInt());
    const QString figure = m_countsPending
        ? QStringLiteral("… products")
        : QStringLiteral("%1 product%2").arg(products).arg(plural(products));
    QString second;
    if (m_type == MasterDataDialog::Unit) {
        const QString shortName = row.value(QStringLiteral("short_name")).toString();
        const int conversions = int(row.value(QStringLiteral("conversions")).toList().size());
        const QString prefix =
            shortName.isEmpty() ? QString() : QStringLiteral("<b>%1</b> · ").arg(shortName.toHtmlEscaped());
        second = prefix + figure + QStringLiteral(" · %1 conversion%2").arg(conversions).arg(plural(conversions));
    } else {
        second = figure;
    }
    // Both values go into one arg() call, so a "%2" typed in a name is not taken for a
    // placeholder.
    return QStringLiteral("<b style='font-size:13px;color:#111827;'>%1</b><br>"
                          "<span style='font-size:11px;color:#6B7280;'>%2</span>")
        .arg(row.value(QStringLiteral("name")).toString().toHtmlEscaped(), second);
}

void MasterDataPage::reloadSideList(const QList<QVariantMap>& rows, const QString& search)
{
    const bool unit = m_type == MasterDataDialog::Unit;
    m_countsPending = true;

    // Signals stay blocked while the list is cleared and filled, so listeners see no selection
    // change from a half-built list; the final selection below is made with signals on again.
    sideList->blockSignals(true);
    sideList->clear();
    m_sideRows.clear();
    int selectRow = -1;
    int shown = 0;
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("name")).toString();
        if (!search.isEmpty() && !name.contains(search, Qt::CaseInsensitive))
            continue;
        const int id = row.value(QStringLiteral("id")).toInt();

        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(0, unit ? 58 : 52));
        // The row's text and its "⋮" button are painted (MasterDataRows); its menu is made
        // when opened.
        const QString markup = sideRowText(row);
        item->setData(MasterDataRows::MarkupRole, markup);
        item->setData(MasterDataRows::MarkupShownRole, MasterDataRows::shownMarkup(markup));
        sideList->addItem(item);
        // Rows that fail the search are left out here as well, so index r in m_sideRows matches
        // list row r, which showProductCounts() depends on.
        m_sideRows << row;
        // This is the position among the rows shown: with ids 4, 7, 9, the 7 filtered out and 9
        // selected, selectRow is 1.
        if (id == m_selectedId)
            selectRow = shown;
        ++shown;
    }
    sideList->blockSignals(false);
    if (countLabel)
        countLabel->setText(LanguageManager::currentText(QStringLiteral("%1 item(s)")).arg(shown));

    // Keeps the earlier selection if it is still listed, else takes the first row. An empty list
    // has no row to select, so the id and the detail are reset by hand.
    if (selectRow >= 0) {
        sideList->setCurrentRow(selectRow);
    } else if (shown == 0) {
        m_selectedId = 0;
        fillDetail(0);
    } else {
        sideList->setCurrentRow(0);
    }
    readProductCounts();
}

void MasterDataPage::reloadWarrantyTable(const QList<QVariantMap>& rows)
{
    m_countsPending = true;
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    int longTerm = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& row = rows.at(i);
        const int id = row.value(QStringLiteral("id")).toInt();
        const int duration = row.value(QStringLiteral("duration")).toInt();
        const QString type = row.value(QStringLiteral("duration_type")).toString();
        auto* nameItem = new QTableWidgetItem(row.value(QStringLiteral("name")).toString());
        nameItem->setData(Qt::UserRole, id);
        table->setItem(i, 0, nameItem);
        table->setItem(i, 1, new QTableWidgetItem(QStringLiteral("%1 %2").arg(duration).arg(type)));
        table->setItem(i, 2, new QTableWidgetItem(type));
        table->setItem(i, 3, new QTableWidgetItem(QStringLiteral("… products")));
        // Long-term means a year or more: any "Year" entry, 12 months but not 11, 365 days but not
        // 364.
        if (type == QLatin1String("Year") || (type == QLatin1String("Month") && duration > 11)
            || (type == QLatin1String("Day") && duration > 364))
            ++longTerm;
        // The row's "⋮" button is painted (MasterDataRows); its menu is made when opened.
        table->setItem(i, 4, new QTableWidgetItem);
    }
    if (statTotal)
        statTotal->setText(QString::number(rows.size()));
    if (statActive)
        statActive->setText(QString::number(rows.size()));
    if (statExtra)
        statExtra->setText(QString::number(longTerm));
    if (statProducts)
        statProducts->setText(QStringLiteral("…"));
    readProductCounts();
}

void MasterDataPage::readProductCounts()
{
    if (!m_countRead)
        m_countRead = std::make_unique<BackgroundRead>(this);
    m_countsPending = true;
    // The read is prepared here and captured by value, so the query function uses just that and
    // the connection it is given, and nothing of the page.
    const MasterCounts::Read read = MasterCounts::read(tableName());
    m_countRead->run(
        [read](const QSqlDatabase& db) -> QVariant {
            return QVariant::fromValue(MasterCounts::run(db, read));
        },
        [this](const QVariant& result) {
            // Flag and counts must be set before showProductCounts(), since sideRowText() reads
            // both.
            m_countsPending = false;
            m_productCounts = result.value<QHash<int, int>>();
            showProductCounts();
        });
}

void MasterDataPage::showProductCounts()
{
    if (table && m_type == MasterDataDialog::Warranty) {
        int covered = 0;
        for (int r = 0; r < table->rowCount(); ++r) {
            QTableWidgetItem* name = table->item(r, 0);
            QTableWidgetItem* figure = table->item(r, 3);
            if (!name || !figure)
                continue;
            const int products = m_productCounts.value(name->data(Qt::UserRole).toInt());
            covered += products;
            figure->setText(QStringLiteral("%1 products").arg(products));
        }
        if (statProducts)
            statProducts->setText(QString::number(covered));
        return;
    }
    if (!sideList)
        return;
    // Texts are changed on the existing items, so the selection stays as it is.
    for (int r = 0; r < sideList->count() && r < m_sideRows.size(); ++r) {
        const QString markup = sideRowText(m_sideRows.at(r));
        QListWidgetItem* item = sideList->item(r);
        item->setData(MasterDataRows::MarkupRole, markup);
        item->setData(MasterDataRows::MarkupShownRole, MasterDataRows::shownMarkup(markup));
    }
    if (m_type == MasterDataDialog::Unit && unitStatProducts && m_selectedId > 0)
        unitStatProducts->setText(QString::number(m_productCounts.value(m_selectedId)));
}
