#pragma once

#include <QDateTime>
#include <QMargins>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// Widget factories, formats and the in-page toast shared by the sub-panels of the Backup &
// Restore page, so every panel looks the same whether it sits in the page or alone.
namespace BackupPanelKit {

inline constexpr QMargins kPageMargins{2, 2, 14, 14};

enum class ToastType { Success = 0, Warning = 1, Error = 2, Info = 3 };

// A short notice at the top centre of `parent`, closed after `durationMs`. The frame is
// named "backupToast" and carries its text and type as the properties "toastText" and
// "toastType", so a test can read what the user was told.
void toast(QWidget* parent, ToastType type, const QString& message, int durationMs);

QWidget* badgeByStatus(const QString& status, bool verified);
QWidget* emptyState(const QString& icon, const QString& title, const QString& text);
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color);
QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth);
QLabel* noteLabel(const QString& richText, const QString& bg, const QString& fg, const QString& border);
QVBoxLayout* fieldBlock(const QString& caption, QWidget* field);
QFrame* makeProgressCard(const QString& objectName);
QScrollArea* wrapPage(QWidget* inner);

QString checkStyle();
QString progressBarStyle();
QString tableStyle();
QString compactFieldStyle(const char* className);

// The restore and history tables: whole-row single selection, no editing, 44 px rows.
void setupBackupTable(QTableWidget* table);
// One row spanning the table with an empty-state block in it.
void showEmptyRow(QTableWidget* table, const QString& icon, const QString& title, const QString& text);

QString formatSize(qint64 bytes);
QString formatDate(const QDateTime& dt);

inline QString surfaceColor()
{
    return QStringLiteral("#ffffff");
}

} // namespace BackupPanelKit
