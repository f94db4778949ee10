#include "pages/backup/backuppanelkit.h"

#include "pages/backup/backupkit.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>

namespace BackupPanelKit {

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
