#pragma once

#include <QHash>
#include <QMap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The "Cloud Repair" sub-page: after a restore from a local backup, queues the local records
// of the chosen modules again and uploads them, so the cloud copy of those modules takes
// this device's data. Locked until an owner or admin ticks the support box and enters their
// own password; it locks again after one run and whenever the user leaves it.
class CloudRepairPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CloudRepairPanel(QWidget* parent = nullptr);

    bool isUnlocked() const { return m_repairUnlocked; }
    bool isBusy() const { return m_busy; }
    // Number of module count reads made so far (each counts some fifty tables).
    int moduleReads() const { return m_moduleReads; }

    // The support number shown in the warning texts (per-machine setting "support/phone1").
    static QString supportPhone();

    QCheckBox* moduleBox(const QString& key) const { return m_repairChecks.value(key); }
    QCheckBox* contactedBox() const { return chkRepairContacted; }
    QCheckBox* pushOnlyBox() const { return chkRepairPushOnly; }
    QCheckBox* uploadNowBox() const { return chkRepairUploadNow; }
    QLineEdit* passwordEdit() const { return editRepairPassword; }
    QPushButton* unlockButton() const { return btnRepairUnlock; }
    QPushButton* runButton() const { return btnCloudRepair; }
    QPushButton* cancelRepairButton() const { return btnCancelRepair; }
    QLabel* summaryLabel() const { return lblRepairSummary; }
    QLabel* pendingLabel() const { return lblRepairPending; }
    QLabel* lockLabel() const { return lblRepairLock; }
    QWidget* body() const { return m_repairBody; }

public slots:
    // Reads the module counts and the pending count; only while the panel is shown, since
    // counting every module costs as much as the shop is large.
    void refresh();
    void setBusy(bool busy);

    void onCloudRepairSelectionChanged();
    void applyRepairLockState();
    void lockCloudRepair();
    void onRepairUnlock();
    void onCloudRepairRun();
    void selectAll();
    void clearSelection();

signals:
    void busyChanged(bool busy);
    void refreshAllRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readModuleCounts();
    void onRepairProgress();
    void onRepairFinished(bool ok, bool cancelled, const QString& message);
    void setChecksSilently(const std::function<bool(const QString&)>& ticked);

    QMap<QString, QCheckBox*> m_repairChecks;
    QCheckBox* chkRepairPushOnly = nullptr;
    QCheckBox* chkRepairUploadNow = nullptr;
    QLabel* lblRepairSummary = nullptr;
    QLabel* lblRepairPending = nullptr;
    QProgressBar* progressRepair = nullptr;
    QPushButton* btnCloudRepair = nullptr;
    QPushButton* btnCancelRepair = nullptr;
    bool m_repairRunning = false;
    bool m_repairPushOnly = false;
    bool m_repairUploadNow = false;
    // The job sends what it queues (business API with "upload now").
    bool m_repairJobSends = false;
    QWidget* m_repairBody = nullptr;
    QLineEdit* editRepairPassword = nullptr;
    QCheckBox* chkRepairContacted = nullptr;
    QPushButton* btnRepairUnlock = nullptr;
    QLabel* lblRepairLock = nullptr;
    bool m_repairUnlocked = false;
    bool m_busy = false;

    // Module key to its label and local row count, in the sync engine's order, from the
    // last read while the panel was shown.
    QList<QString> m_moduleOrder;
    QHash<QString, QString> m_moduleLabels;
    QHash<QString, int> m_moduleCounts;
    int m_moduleReads = 0;
};
