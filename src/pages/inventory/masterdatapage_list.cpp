#include "pages/inventory/masterdatapage.h"

#include "data/catalogue/mastercounts.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "ui/permissionguard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kRowMenuStyle = QStringLiteral(
    "QMenu { background:#ffffff; border:1px solid #E5E7EB; border-radius:8px; padding:4px; }"
    "QMenu::item { padding:8px 18px; border-radius:6px; font-size:13px; }"
    "QMenu::item:selected { background:#EFF6FF; color:#1D4ED8; }");

QString plural(int n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

QPushButton* MasterDataPage::rowMenuButton(int width, const std::function<void()>& onEditRow,
                                           const std::function<void()>& onDeleteRow)
{
    auto* button = new QPushButton(QStringLiteral("⋮"));
    button->setObjectName(QStringLiteral("rowActions"));
    button->setFixedSize(width, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Actions"));
    QFont f = button->font();
    f.setBold(true);
    f.setPixelSize(18);
    button->setFont(f);
    button->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; border-radius:6px; "
                                         "color:#6B7280; } QPushButton:hover { background:#E5E7EB; color:#111827; }"));
    auto* menu = new QMenu(button);
    menu->setStyleSheet(kRowMenuStyle);
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    menu->addSeparator();
    QAction* del = menu->addAction(QStringLiteral("Delete"));
    gateAction(edit, QStringLiteral("inventory"), QStringLiteral("edit"));
    gateAction(del, QStringLiteral("inventory"), QStringLiteral("delete"));
    connect(edit, &QAction::triggered, this, onEditRow);
    connect(del, &QAction::triggered, this, onDeleteRow);
    connect(button, &QPushButton::clicked, menu,
            [button, menu] { menu->exec(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

void MasterDataPage::reload()
{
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
    return QStringLiteral("<b style='font-size:13px;color:#111827;'>%1</b><br>"
                          "<span style='font-size:11px;color:#6B7280;'>%2</span>")
        .arg(row.value(QStringLiteral("name")).toString().toHtmlEscaped(), second);
}

void MasterDataPage::reloadSideList(const QList<QVariantMap>& rows, const QString& search)
{
    const bool unit = m_type == MasterDataDialog::Unit;
    m_countsPending = true;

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
        sideList->addItem(item);
        m_sideRows << row;

        auto* rowWidget = new QWidget;
        rowWidget->setStyleSheet(QStringLiteral("background:transparent;"));
        auto* lay = new QHBoxLayout(rowWidget);
        lay->setContentsMargins(8, 4, 4, 4);
        auto* label = new QLabel(sideRowText(row));
        label->setObjectName(QStringLiteral("rowLabel"));
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
        lay->addWidget(label, 1);
        QPushButton* actions = rowMenuButton(
            28,
            [this, id] {
                m_selectedId = id;
                m_editId = id;
                openMasterFormPopup(true);
            },
            [this, id] {
                m_selectedId = id;
                onDelete();
            });
        lay->addWidget(actions, 0, Qt::AlignVCenter);
        sideList->setItemWidget(item, rowWidget);
        if (id == m_selectedId)
            selectRow = shown;
        ++shown;
    }
    sideList->blockSignals(false);
    if (countLabel)
        countLabel->setText(QStringLiteral("%1 item(s)").arg(shown));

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
        if (type == QLatin1String("Year") || (type == QLatin1String("Month") && duration > 11)
            || (type == QLatin1String("Day") && duration > 364))
            ++longTerm;
        auto* cell = new QWidget;
        auto* lay = new QHBoxLayout(cell);
        lay->setContentsMargins(4, 2, 4, 2);
        lay->setSpacing(0);
        lay->addWidget(rowMenuButton(
            32,
            [this, i] {
                table->setCurrentCell(i, 0);
                onEdit();
            },
            [this, i] {
                table->setCurrentCell(i, 0);
                onDelete();
            }));
        lay->addStretch();
        table->setCellWidget(i, 4, cell);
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
    const MasterCounts::Read read = MasterCounts::read(tableName());
    m_countRead->run(
        [read](const QSqlDatabase& db) -> QVariant {
            return QVariant::fromValue(MasterCounts::run(db, read));
        },
        [this](const QVariant& result) {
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
    for (int r = 0; r < sideList->count() && r < m_sideRows.size(); ++r) {
        QWidget* rowWidget = sideList->itemWidget(sideList->item(r));
        if (auto* label = rowWidget ? rowWidget->findChild<QLabel*>(QStringLiteral("rowLabel")) : nullptr)
            label->setText(sideRowText(m_sideRows.at(r)));
    }
    if (m_type == MasterDataDialog::Unit && unitStatProducts && m_selectedId > 0)
        unitStatProducts->setText(QString::number(m_productCounts.value(m_selectedId)));
}
