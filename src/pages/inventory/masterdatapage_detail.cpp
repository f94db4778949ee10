#include "pages/inventory/masterdatapage.h"

#include "data/databasemanager.h"
#include "pages/inventory/masterdatakit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace MasterDataKit;

namespace {


QVariantMap findRow(const QList<QVariantMap>& rows, int id)
{
    for (const QVariantMap& row : rows) {
        if (row.value(QStringLiteral("id")).toInt() == id)
            return row;
    }
    return {};
}

QString unitLabel(const QString& name, const QString& shortName)
{
    return shortName.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, shortName);
}

} // namespace

void MasterDataPage::onSideListSelected()
{
    if (!sideList)
        return;
    QListWidgetItem* item = sideList->currentItem();
    m_selectedId = item ? item->data(Qt::UserRole).toInt() : 0;
    fillDetail(m_selectedId);
}

void MasterDataPage::onSelectionChanged() {}

void MasterDataPage::fillDetail(int id)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (m_type == MasterDataDialog::Brand)
        reloadBrandModels(id);

    if (m_type == MasterDataDialog::Unit) {
        if (!detailTitle || !conversionTable)
            return;
        auto setCount = [this](int n) {
            if (conversionCountPill)
                conversionCountPill->setText(QString::number(n));
            conversionTable->setVisible(n > 0);
            if (conversionEmpty)
                conversionEmpty->setVisible(n == 0);
        };
        if (id <= 0) {
            detailTitle->setText(LanguageManager::currentText(QStringLiteral("Select a unit")));
            for (QLabel* l : {unitStatShort, unitStatConversions, unitStatProducts}) {
                if (l)
                    l->setText(QStringLiteral("—"));
            }
            conversionTable->setRowCount(0);
            setCount(0);
            if (btnAddConversion)
                btnAddConversion->setEnabled(false);
            return;
        }
        const QVariantMap unit = findRow(db.getMasterList(QStringLiteral("units")), id);
        if (unit.isEmpty())
            return;
        const int products = m_productCounts.value(id);
        const QList<QVariantMap> conversions = db.getUnitConversions(id);
        const QString unitName = unit.value(QStringLiteral("name")).toString();
        const QString shortName = unit.value(QStringLiteral("short_name")).toString();
        detailTitle->setText(unitName);
        if (unitStatShort)
            unitStatShort->setText(shortName.isEmpty() ? QStringLiteral("—") : shortName);
        if (unitStatConversions)
            unitStatConversions->setText(QString::number(conversions.size()));
        if (unitStatProducts)
            unitStatProducts->setText(m_countsPending ? QStringLiteral("…") : QString::number(products));
        if (btnAddConversion)
            btnAddConversion->setEnabled(true);
        conversionTable->setRowCount(int(conversions.size()));
        setCount(int(conversions.size()));
        for (int r = 0; r < conversions.size(); ++r) {
            const QVariantMap& c = conversions.at(r);
            const int conversionId = c.value(QStringLiteral("conversion_id")).toInt();
            const QString target = unitLabel(c.value(QStringLiteral("name")).toString(),
                                             c.value(QStringLiteral("short_name")).toString());
            const QString rate = formatRate(c.value(QStringLiteral("rate")).toDouble());
            const QString text = QStringLiteral("1 %1 = %2 %3").arg(unitName, rate, target);
            auto* first = new QTableWidgetItem(text);
            first->setData(Qt::UserRole, c.value(QStringLiteral("secondary_unit_id")).toInt());
            QFont bold = first->font();
            bold.setBold(true);
            first->setFont(bold);
            conversionTable->setItem(r, 0, first);
            auto* rateItem = new QTableWidgetItem(rate);
            rateItem->setForeground(QColor(QStringLiteral("#1D4ED8")));
            conversionTable->setItem(r, 1, rateItem);
            auto* targetItem = new QTableWidgetItem(target);
            targetItem->setForeground(QColor(QStringLiteral("#475569")));
            conversionTable->setItem(r, 2, targetItem);
            auto* cell = new QWidget;
            cell->setStyleSheet(QStringLiteral("background:transparent;"));
            auto* lay = new QHBoxLayout(cell);
            lay->setContentsMargins(6, 0, 6, 0);
            lay->setSpacing(6);
            QPushButton* edit = rowActionButton(QStringLiteral("Edit"), false);
            edit->setObjectName(QStringLiteral("conversionEdit"));
            QPushButton* del = rowActionButton(QStringLiteral("Delete"), true);
            del->setObjectName(QStringLiteral("conversionDelete"));
            lay->addWidget(edit);
            lay->addWidget(del);
            lay->addStretch();
            conversionTable->setCellWidget(r, 3, cell);
            connect(edit, &QPushButton::clicked, this, [this, conversionId] { manageUnitConversions(conversionId); });
            connect(del, &QPushButton::clicked, this,
                    [this, conversionId, text] { deleteConversion(conversionId, text); });
        }
        return;
    }

    if (!detailBody)
        return;
    if (id <= 0) {
        detailBody->setText(LanguageManager::currentText(QStringLiteral("Select an item from the list")));
        m_relatedId = 0;
        m_relatedStale = false;
        if (relatedProductsTable)
            relatedProductsTable->setRowCount(0);
        return;
    }
    const bool category = m_type == MasterDataDialog::Category;
    const QString name = findRow(db.getMasterList(tableName()), id).value(QStringLiteral("name")).toString();
    detailBody->setText(QStringLiteral("<table cellpadding='4'><tr><td><span style='color:#6B7280;font-size:11px;'>"
                                       "%1</span><br><b>%2</b></td></tr></table>")
                            .arg(LanguageManager::currentText(category ? QStringLiteral("Category name")
                                                                       : QStringLiteral("Brand name")),
                                 name.toHtmlEscaped()));
    if (!relatedProductsTable)
        return;
    m_relatedId = id;
    m_relatedStale = true;
    if (isVisible())
        fillRelatedProducts();
}

void MasterDataPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loadWhenShown)
        reload();
    if (m_relatedStale)
        fillRelatedProducts();
}

void MasterDataPage::fillRelatedProducts()
{
    m_relatedStale = false;
    m_relatedTotal = 0;
    if (!relatedProductsTable)
        return;
    relatedProductsTable->setRowCount(0);
    if (m_relatedId <= 0)
        return;
    appendRelatedProducts();
}

void MasterDataPage::appendRelatedProducts()
{
    constexpr int kRelatedBatch = 200;
    const int from = relatedProductsTable->rowCount();
    if (from > 0 && from >= m_relatedTotal)
        return;
    const bool category = m_type == MasterDataDialog::Category;
    DatabaseManager::ItemListFilter filter;
    (category ? filter.categoryId : filter.brandId) = m_relatedId;
    const QList<QVariantMap> items = DatabaseManager::instance().getItemsPage(
        filter, from, kRelatedBatch, from == 0 ? &m_relatedTotal : nullptr);
    relatedProductsTable->setRowCount(from + int(items.size()));
    for (int r = 0; r < items.size(); ++r) {
        const QVariantMap& it = items.at(r);
        const QString unitShort = it.value(QStringLiteral("unit_short")).toString();
        const QStringList cells{
            it.value(QStringLiteral("name")).toString(), it.value(QStringLiteral("sku")).toString(),
            it.value(category ? QStringLiteral("brand_name") : QStringLiteral("category_name")).toString(), unitShort,
            UiStyle::stockQty(it.value(QStringLiteral("stock")).toDouble(), unitShort,
                              it.value(QStringLiteral("conversion_rate")).toDouble(),
                              it.value(QStringLiteral("secondary_unit_short")).toString())};
        for (int c = 0; c < cells.size(); ++c)
            relatedProductsTable->setItem(from + r, c, new QTableWidgetItem(cells.at(c)));
    }
}

void MasterDataPage::deleteConversion(int conversionId, const QString& label)
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Delete Conversion"),
                          QStringLiteral("Delete conversion '%1'?").arg(label), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (!DatabaseManager::instance().deleteUnitConversionById(conversionId, &err)) {
        Dialogs::warning(this, QStringLiteral("Cannot delete conversion"), err);
        return;
    }
    reload();
    emit dataChanged();
}

void MasterDataPage::setEditMode(bool on)
{
    if (formBox) {
        if (auto* wrap = qobject_cast<QWidget*>(formBox->property("wrapFrame").value<QObject*>()))
            wrap->setVisible(on);
        else
            formBox->setVisible(on);
    }
    if (btnAdd)
        btnAdd->setEnabled(!on);
    if (sideList)
        sideList->setEnabled(!on);
    if (table)
        table->setEnabled(!on);
}

// ---- Record form, save and delete ---------------------------------------------------

void MasterDataPage::onAdd()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("create")))
        return;
    m_editId = 0;
    openMasterFormPopup(false);
}

void MasterDataPage::onEdit()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("edit")))
        return;
    if (m_type == MasterDataDialog::Warranty) {
        const int row = table ? table->currentRow() : -1;
        if (row < 0 || !table->item(row, 0))
            return;
        m_editId = table->item(row, 0)->data(Qt::UserRole).toInt();
        openMasterFormPopup(true);
        return;
    }
    if (m_selectedId > 0) {
        m_editId = m_selectedId;
        openMasterFormPopup(true);
    }
}

void MasterDataPage::openMasterFormPopup(bool isEdit)
{
    const bool editing = isEdit && m_editId > 0;
    const QString action = editing ? QStringLiteral("edit") : QStringLiteral("create");
    // The side list's Edit reaches here directly; the right is checked here as well as at
    // save, so a disabled menu entry is never the only gate.
    if (!requireModuleAction(this, kMasterDataModule, action))
        return;

    const bool unit = m_type == MasterDataDialog::Unit;
    const bool warranty = m_type == MasterDataDialog::Warranty;
    const QString title = (isEdit ? QStringLiteral("Edit %1") : QStringLiteral("Add %1")).arg(titleText());

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("masterFormPopup"));
    dlg.setWindowTitle(title);
    dlg.setMinimumWidth(440);
    dlg.setModal(true);
    dlg.setStyleSheet(QStringLiteral("QDialog { background:#ffffff; }"));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame;
    header->setStyleSheet(QStringLiteral("QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 #2563eb, stop:1 #3b82f6); }"));
    auto* headLay = new QHBoxLayout(header);
    headLay->setContentsMargins(18, 14, 18, 14);
    headLay->setSpacing(12);
    const QString glyph = m_type == MasterDataDialog::Category ? QStringLiteral("🗂️")
        : m_type == MasterDataDialog::Brand                    ? QStringLiteral("🏷️")
        : unit                                                 ? QStringLiteral("📏")
                                                               : QStringLiteral("🛡️");
    auto* icon = new QLabel(glyph);
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,0.2); border-radius: 10px; "
                                       "border:none;color: white; font-size: 18px;"));
    headLay->addWidget(icon);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(1);
    auto* headTitle = new QLabel(title);
    headTitle->setTextFormat(Qt::PlainText);
    headTitle->setStyleSheet(QStringLiteral("color:#ffffff; font-size:15px; font-weight:700; "
                                            "background:transparent; border:none;"));
    auto* headSub = new QLabel(isEdit ? QStringLiteral("Update the details below")
                                      : QStringLiteral("Fill in the details below"));
    headSub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.85); font-size:12px; background:transparent; "
                                          "border:none;"));
    titleCol->addWidget(headTitle);
    titleCol->addWidget(headSub);
    headLay->addLayout(titleCol, 1);
    root->addWidget(header);

    auto* body = new QWidget;
    body->setStyleSheet(QStringLiteral("background:#ffffff;"));
    auto* bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(18, 16, 18, 16);
    bodyLay->setSpacing(12);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("popupName"));
    name->setPlaceholderText(m_type == MasterDataDialog::Category ? QStringLiteral("e.g. Mobile Phones")
                             : m_type == MasterDataDialog::Brand  ? QStringLiteral("e.g. Samsung")
                             : unit                               ? QStringLiteral("e.g. Piece")
                                                                  : QStringLiteral("e.g. 1 Year Warranty"));
    bodyLay->addWidget(fieldGroup(QStringLiteral("Name"), name, true));
    QLineEdit* shortName = nullptr;
    UiStyle::ZeroAwareSpinBox* duration = nullptr;
    QComboBox* durationType = nullptr;
    if (unit) {
        shortName = new QLineEdit;
        shortName->setObjectName(QStringLiteral("popupShortName"));
        shortName->setPlaceholderText(QStringLiteral("e.g. pcs, kg"));
        bodyLay->addWidget(fieldGroup(QStringLiteral("Short Name"), shortName, false));
    }
    if (warranty) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        duration = new UiStyle::ZeroAwareSpinBox;
        duration->setObjectName(QStringLiteral("popupDuration"));
        duration->setRange(1, 120);
        duration->setValue(12);
        durationType = new QComboBox;
        durationType->setObjectName(QStringLiteral("popupDurationType"));
        for (const QString& t : {QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year")})
            durationType->addItem(t, t);
        durationType->setCurrentIndex(1);
        row->addWidget(fieldGroup(QStringLiteral("Duration"), duration, true), 1);
        row->addWidget(fieldGroup(QStringLiteral("Duration Type"), durationType, true), 1);
        bodyLay->addLayout(row);
    }
    bodyLay->addStretch();
    root->addWidget(body, 1);

    if (editing) {
        const QVariantMap row = findRow(DatabaseManager::instance().getMasterList(tableName()), m_editId);
        if (!row.isEmpty()) {
            name->setText(row.value(QStringLiteral("name")).toString());
            if (shortName)
                shortName->setText(row.value(QStringLiteral("short_name")).toString());
            if (duration)
                duration->setValue(row.value(QStringLiteral("duration")).toInt());
            if (durationType) {
                const QString t = row.value(QStringLiteral("duration_type")).toString();
                durationType->setCurrentIndex(t == QLatin1String("Day") ? 0 : t == QLatin1String("Year") ? 2 : 1);
            }
        }
    }

    auto* footer = new QFrame;
    footer->setStyleSheet(QStringLiteral("QFrame { background:#ffffff; border-top:1px solid #e8edf3; }"));
    auto* footLay = new QHBoxLayout(footer);
    footLay->setContentsMargins(18, 10, 18, 10);
    footLay->setSpacing(10);
    footLay->addStretch();
    QPushButton* cancel = secondaryButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("popupCancel"));
    QPushButton* save = primaryButton(isEdit ? QStringLiteral("💾  Update") : QStringLiteral("💾  Save"));
    save->setObjectName(QStringLiteral("popupSave"));
    footLay->addWidget(cancel);
    footLay->addWidget(save);
    root->addWidget(footer);
    // Enter saves, as in every popup with a Save button; Cancel stays a click away. Set
    // once the button is inside the dialog, which otherwise makes Cancel its default.
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    const int editId = m_editId;
    connect(save, &QPushButton::clicked, &dlg, [&, editing, editId] {
        // Rights can change while the form is open: checked again before writing.
        if (!requireModuleAction(&dlg, kMasterDataModule, editing ? QStringLiteral("edit") : QStringLiteral("create")))
            return;
        const QString trimmed = name->text().trimmed();
        if (trimmed.isEmpty()) {
            Dialogs::warning(&dlg, QStringLiteral("Validation"), QStringLiteral("Name is required."));
            name->setFocus();
            return;
        }
        QVariantMap record{{QStringLiteral("name"), trimmed}};
        if (unit)
            record.insert(QStringLiteral("short_name"), shortName ? shortName->text().trimmed() : QString());
        if (warranty) {
            record.insert(QStringLiteral("duration"), duration ? duration->value() : 0);
            record.insert(QStringLiteral("duration_type"),
                          durationType ? durationType->currentData().toString() : QStringLiteral("Month"));
        }
        QString err;
        int savedId = 0;
        DatabaseManager& db = DatabaseManager::instance();
        if (editing) {
            if (db.updateMaster(tableName(), editId, record, &err))
                savedId = editId;
        } else {
            savedId = db.addMaster(tableName(), record, &err);
        }
        if (savedId <= 0) {
            Dialogs::warning(&dlg, QStringLiteral("Save failed"), err);
            return;
        }
        m_selectedId = savedId;
        m_editId = 0;
        dlg.accept();
    });

    name->setFocus();
    if (Dialogs::exec(&dlg) != QDialog::Accepted || dlg.result() != QDialog::Accepted)
        return;
    reload();
    emit dataChanged();
}

void MasterDataPage::onSave()
{
    if (!requireModuleAction(this, kMasterDataModule, m_editId > 0 ? QStringLiteral("edit") : QStringLiteral("create")))
        return;
    const QString trimmed = editName ? editName->text().trimmed() : QString();
    if (trimmed.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Name is required."));
        if (editName)
            editName->setFocus();
        return;
    }
    QVariantMap record{{QStringLiteral("name"), trimmed}};
    if (m_type == MasterDataDialog::Unit)
        record.insert(QStringLiteral("short_name"), editShort ? editShort->text().trimmed() : QString());
    if (m_type == MasterDataDialog::Warranty) {
        record.insert(QStringLiteral("duration"), spinDuration ? spinDuration->value() : 0);
        record.insert(QStringLiteral("duration_type"),
                      comboDurationType ? comboDurationType->currentData().toString() : QStringLiteral("Month"));
    }
    QString err;
    int savedId = 0;
    DatabaseManager& db = DatabaseManager::instance();
    if (m_editId > 0) {
        if (db.updateMaster(tableName(), m_editId, record, &err))
            savedId = m_editId;
    } else {
        savedId = db.addMaster(tableName(), record, &err);
    }
    if (savedId <= 0) {
        Dialogs::warning(this, QStringLiteral("Save failed"), err);
        return;
    }
    m_selectedId = savedId;
    setEditMode(false);
    reload();
    emit dataChanged();
}

void MasterDataPage::onCancelEdit()
{
    setEditMode(false);
}

void MasterDataPage::onDelete()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("delete")))
        return;
    int id = 0;
    QString name;
    if (m_type == MasterDataDialog::Warranty) {
        const int row = table ? table->currentRow() : -1;
        if (row < 0 || !table->item(row, 0))
            return;
        id = table->item(row, 0)->data(Qt::UserRole).toInt();
        name = table->item(row, 0)->text();
    } else {
        id = m_selectedId;
        name = findRow(DatabaseManager::instance().getMasterList(tableName()), id)
                   .value(QStringLiteral("name"))
                   .toString();
    }
    if (id <= 0)
        return;
    if (Dialogs::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete '%1'?").arg(name),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (!DatabaseManager::instance().deleteMaster(tableName(), id, &err)) {
        Dialogs::warning(this, QStringLiteral("Cannot delete"), err);
        return;
    }
    m_selectedId = 0;
    reload();
    emit dataChanged();
}
