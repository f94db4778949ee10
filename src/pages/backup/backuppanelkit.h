#pragma once

#include <QDateTime>
#include <QString>

class QTableWidget;

// Table set-up and formats shared by the Restore and History sub-panels of the Backup &
// Restore page; the look itself comes from BackupKit.
namespace BackupPanelKit {

QString progressBarStyle();
QString tableStyle();

// The restore and history tables: whole-row single selection, no editing, 44 px rows.
void setupBackupTable(QTableWidget* table);
// One row spanning the table with an empty-state block (named "emptyState") in it.
void showEmptyRow(QTableWidget* table, const QString& icon, const QString& title, const QString& text);

QString formatSize(qint64 bytes);
QString formatDate(const QDateTime& dt);

} // namespace BackupPanelKit
