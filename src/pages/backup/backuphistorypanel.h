#pragma once

#include <QPointer>
#include <QWidget>

class BackupRestorePanel;
class QPushButton;
class QTableWidget;

// The "History & Details" sub-page: the backup history with details, restore (through the
// Restore sub-page), a saved copy elsewhere, and delete.
class BackupHistoryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BackupHistoryPanel(QWidget* parent = nullptr);

    // The Restore sub-page that performs History's restores.
    void setRestorePanel(BackupRestorePanel* panel) { m_restorePanel = panel; }

    QTableWidget* historyTable() const { return tblHistory; }
    QPushButton* viewButton() const { return btnHistView; }
    QPushButton* restoreButton() const { return btnHistRestore; }
    QPushButton* downloadButton() const { return btnHistDownload; }
    QPushButton* deleteButton() const { return btnHistDelete; }

public slots:
    void refresh();
    void setBusy(bool busy);

    void onHistoryView();
    void onHistoryRestore();
    void onHistoryDownload();
    void onHistoryDelete();

signals:
    // The page should show the Restore sub-page (History's restore continues there).
    void showRestorePageRequested();
    void refreshAllRequested();

private:
    QString selectedId() const;
    void requestRefreshAll();

    QTableWidget* tblHistory = nullptr;
    QPushButton* btnHistView = nullptr;
    QPushButton* btnHistRestore = nullptr;
    QPushButton* btnHistDownload = nullptr;
    QPushButton* btnHistDelete = nullptr;
    QPointer<BackupRestorePanel> m_restorePanel;
    bool m_busy = false;
};
