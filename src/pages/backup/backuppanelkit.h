#pragma once

#include <QDateTime>
#include <QString>

class QTableWidget;
class QTableWidgetItem;

// Table set-up and formats shared by the Restore and History sub-panels of the Backup &
// Restore page; the look itself comes from BackupKit.
namespace BackupPanelKit {

QString progressBarStyle();
QString tableStyle();

// The restore and history tables: whole-row single selection, no editing, 44 px rows.
void setupBackupTable(QTableWidget* table);
// One row spanning the table with an empty-state block (named "emptyState") in it.
void showEmptyRow(QTableWidget* table, const QString& icon, const QString& title, const QString& text);

// The status pill of a backup row as a plain item: a table paints it through the badge
// delegate that setupBackupTable installs on `column`, so a long list holds no widget per row.
QTableWidgetItem* badgeItem(const QString& status, bool verified);
void setBadgeColumn(QTableWidget* table, int column);

QString formatSize(qint64 bytes);
QString formatDate(const QDateTime& dt);

} // namespace BackupPanelKit
