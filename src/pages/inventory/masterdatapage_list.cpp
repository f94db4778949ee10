#include "pages/inventory/masterdatapage.h"

#include "data/databasemanager.h"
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

void MasterDataPage::reloadSideList(const QList<QVariantMap>& rows, const QString& search)
{
    const bool unit = m_type == MasterDataDialog::Unit;
    m_productCounts = DatabaseManager::instance().masterProductCounts(tableName());
    const QHash<int, int>& productCounts = m_productCounts;

    sideList->blockSignals(true);
    sideList->clear();
    int selectRow = -1;
    int shown = 0;
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("name")).toString();
        if (!search.isEmpty() && !name.contains(search, Qt::CaseInsensitive))
            continue;
        const int id = row.value(QStringLiteral("id")).toInt();
        const int products = productCounts.value(id);

        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(0, unit ? 58 : 52));
        sideList->addItem(item);

        auto* rowWidget = new QWidget;
        rowWidget->setStyleSheet(QStringLiteral("background:transparent;"));
        auto* lay = new QHBoxLayout(rowWidget);
        lay->setContentsMargins(8, 4, 4, 4);
        QString second;
        if (unit) {
            const QString shortName = row.value(QStringLiteral("short_name")).toString();
            const int conversions = int(row.value(QStringLiteral("conversions")).toList().size());
            const QString prefix = shortName.isEmpty()
                ? QString()
                : QStringLiteral("<b>%1</b> · ").arg(shortName.toHtmlEscaped());
            second = prefix
                + QStringLiteral("%1 product%2 · %3 conversion%4")
                      .arg(products)
                      .arg(plural(products))
                      .arg(conversions)
                      .arg(plural(conversions));
        } else {
            second = QStringLiteral("%1 product%2").arg(products).arg(plural(products));
        }
        auto* label = new QLabel(QStringLiteral("<b style='font-size:13px;color:#111827;'>%1</b><br>"
                                                "<span style='font-size:11px;color:#6B7280;'>%2</span>")
                                     .arg(name.toHtmlEscaped(), second));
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
}

void MasterDataPage::reloadWarrantyTable(const QList<QVariantMap>& rows)
{
    const QHash<int, int> productCounts = DatabaseManager::instance().masterProductCounts(tableName());
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    int longTerm = 0;
    int covered = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& row = rows.at(i);
        const int id = row.value(QStringLiteral("id")).toInt();
        const int products = productCounts.value(id);
        covered += products;
        const int duration = row.value(QStringLiteral("duration")).toInt();
        const QString type = row.value(QStringLiteral("duration_type")).toString();
        auto* nameItem = new QTableWidgetItem(row.value(QStringLiteral("name")).toString());
        nameItem->setData(Qt::UserRole, id);
        table->setItem(i, 0, nameItem);
        table->setItem(i, 1, new QTableWidgetItem(QStringLiteral("%1 %2").arg(duration).arg(type)));
        table->setItem(i, 2, new QTableWidgetItem(type));
        table->setItem(i, 3, new QTableWidgetItem(QStringLiteral("%1 products").arg(products)));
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
        statProducts->setText(QString::number(covered));
}
