/*
 * Supplies the table set-up, status pills, style sheets and text formats that the backup panels
 * draw with. A pill is an ordinary table item: badgeItem picks its text and three colours and
 * stores the colours under private roles, and BadgeDelegate reads them back while painting. The
 * pill therefore shows only in a column that was given to setBadgeColumn. The functions keep no
 * state of their own.
 */
#include "pages/backup/backuppanelkit.h"

#include "pages/backup/backupkit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>

namespace BackupPanelKit {

namespace {

// Kept well above Qt::UserRole because the restore panel stores its own data from Qt::UserRole to
// Qt::UserRole + 2.
constexpr int kBadgeBgRole = Qt::UserRole + 20;
constexpr int kBadgeFgRole = Qt::UserRole + 21;
constexpr int kBadgeBorderRole = Qt::UserRole + 22;

// Paints the item's text as a pill, with the colours the item carries.
class BadgeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class paints the cell first with its text removed, so the selection and hover
    // backgrounds still come from the style sheet. The pill then goes on top, and a cell without
    // text gets none.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        QStyledItemDelegate::paint(painter, plain, index);
        if (text.isEmpty())
            return;
        QFont font = option.font;
        font.setPixelSize(11);
        font.setWeight(QFont::ExtraBold);
        const QFontMetrics metrics(font);
        // 10 px of room on each side: a text 50 px wide gives a pill of 70 px. It is not clipped
        // to the cell, so the column has to be wide enough.
        const int width = metrics.horizontalAdvance(text) + 20;
        const int height = metrics.height() + 8;
        const QRect pill(option.rect.left() + 12, option.rect.center().y() - height / 2, width, height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor(index.data(kBadgeBorderRole).toString()));
        painter->setBrush(QColor(index.data(kBadgeBgRole).toString()));
        // The half-pixel inset puts the 1 px border on pixel centres; without it antialiasing
        // would smear the line over two pixels.
        painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        painter->setFont(font);
        painter->setPen(QColor(index.data(kBadgeFgRole).toString()));
        painter->drawText(pill, Qt::AlignCenter, text);
        painter->restore();
    }
};

} // namespace

// The first match wins. A verified backup shows Success whatever its status says, and "Drive
// upload failed" shows Failed, not Cloud, because "fail" is tested before "drive". A status that
// matches nothing is shown as it is after a dot.
QTableWidgetItem* badgeItem(const QString& status, bool verified)
{
    using namespace BackupKit;
    QString text;
    QString bg;
    QString fg;
    QString border;
    if (verified) {
        text = QStringLiteral("✓ Success"), bg = Theme::SuccessSoft, fg = QStringLiteral("#065f46");
        border = QStringLiteral("#a7f3d0");
    } else if (status.contains(QLatin1String("fail"), Qt::CaseInsensitive)) {
        text = QStringLiteral("✕ Failed"), bg = Theme::DangerSoft, fg = QStringLiteral("#991b1b");
        border = QStringLiteral("#fecaca");
    } else if (status.contains(QLatin1String("pending"), Qt::CaseInsensitive)) {
        text = QStringLiteral("⏳ Pending"), bg = Theme::WarningSoft, fg = QStringLiteral("#854d0e");
        border = QStringLiteral("#fde68a");
    } else if (status.contains(QLatin1String("drive"), Qt::CaseInsensitive)) {
        text = QStringLiteral("☁ Cloud"), bg = Theme::InfoSoft, fg = QStringLiteral("#155e75");
        border = QStringLiteral("#a5f3fc");
    } else {
        text = QStringLiteral("● ") + status, bg = Theme::SurfaceAlt, fg = Theme::TextSecondary, border = Theme::Border;
    }
    auto* item = new QTableWidgetItem(text);
    item->setData(kBadgeBgRole, bg);
    item->setData(kBadgeFgRole, fg);
    item->setData(kBadgeBorderRole, border);
    return item;
}

void setBadgeColumn(QTableWidget* table, int column)
{
    // The table does not take ownership of a column delegate, so the table is made its parent and
    // deletes it at the end.
    table->setItemDelegateForColumn(column, new BadgeDelegate(table));
}

QString progressBarStyle()
{
    return QStringLiteral("QProgressBar { border: none; border-radius: 4px; background: #e2e8f0; }"
                          "QProgressBar::chunk { background: #2563eb; border-radius: 4px; }");
}

QString tableStyle()
{
    return QStringLiteral(
        "QTableWidget { background:white; border:1px solid #e9ecef; border-radius:8px; gridline-color:transparent; "
        "outline:0; selection-background-color:#eff6ff; selection-color:#0f172a; }"
        "QTableWidget::item { padding:6px 10px; border-bottom:1px solid #f1f5f9; color:#334155; font-size:12.5px; }"
        "QTableWidget::item:selected { background:#eff6ff; color:#1e3a8a; }"
        "QTableWidget::item:hover:!selected { background:#f8fafc; }"
        "QHeaderView::section { background:#f8fafc; color:#475569; padding:6px 10px; border:none; "
        "border-bottom:1px solid #e2e8f0; font-weight:700; font-size:12px; }"
        "QTableCornerButton::section { background:#f8fafc; border:none; }");
}

// Does not install the badge delegate: the caller does that with setBadgeColumn.
void setupBackupTable(QTableWidget* table)
{
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setStretchLastSection(true);
    header->setFixedHeight(36);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(44);
    table->setShowGrid(false);
    table->setMinimumHeight(260);
    table->setStyleSheet(tableStyle());
}

// The columns must be set before this call, since the span is taken from columnCount. The row
// holds a widget and no items, so item(0, 0) is null here. Call clearSpans before filling the
// table again.
void showEmptyRow(QTableWidget* table, const QString& icon, const QString& title, const QString& text)
{
    table->setRowCount(1);
    table->setSpan(0, 0, 1, table->columnCount());
    QWidget* empty = BackupKit::makeEmptyState(icon, title, text);
    empty->setObjectName(QStringLiteral("emptyState"));
    empty->setStyleSheet(QStringLiteral("background: %1;").arg(BackupKit::Theme::Surface));
    table->setCellWidget(0, 0, empty);
    table->setRowHeight(0, 260);
}

// Units change at powers of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1073741824 gives
// "1.00 GB". Rounding happens after the unit is chosen, so 1048575 reads "1024.0 KB".
QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
}

QString formatDate(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("—");
    return dt.toString(QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

} // namespace BackupPanelKit
