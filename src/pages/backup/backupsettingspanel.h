#pragma once

#include <QTime>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

// The "Settings" sub-page: scheduled backups on or off, daily or weekly, the time of day,
// how many backups to keep and the destinations of scheduled backups.
class BackupSettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BackupSettingsPanel(QWidget* parent = nullptr);

    QTime backupTimeValue() const;
    void setBackupTimeValue(const QTime& t);

    // The retention shown by the spin box as the service stores it: 0 keeps every backup.
    int keepLastValue() const;

    QCheckBox* autoBackupBox() const { return chkAutoBackup; }
    QComboBox* frequencyList() const { return cmbFrequency; }
    QWidget* timeBox() const { return timeBackup; }
    QComboBox* hourList() const { return cmbHour; }
    QComboBox* minuteList() const { return cmbMinute; }
    QComboBox* amPmList() const { return cmbAmPm; }
    QSpinBox* keepBox() const { return spinKeep; }
    QCheckBox* localBox() const { return chkLocal; }
    QCheckBox* driveBox() const { return chkDrive; }
    QPushButton* saveButton() const { return btnSaveSettings; }

public slots:
    void refresh();
    void onSaveSettings();

signals:
    void refreshAllRequested();

private:
    // The end of the settings file's write, which the service makes off this thread: the
    // save is told as done (or failed) only then.
    void onSettingsWritten(quint64 revision, bool ok, const QString& message);

    // The revision of the save awaiting its write (0: none) and what it will say then.
    quint64 m_savingRevision = 0;
    QString m_savedMessage;
    QCheckBox* chkAutoBackup = nullptr;
    QComboBox* cmbFrequency = nullptr;
    QWidget* timeBackup = nullptr;
    QComboBox* cmbHour = nullptr;
    QComboBox* cmbMinute = nullptr;
    QComboBox* cmbAmPm = nullptr;
    QSpinBox* spinKeep = nullptr;
    QCheckBox* chkLocal = nullptr;
    QCheckBox* chkDrive = nullptr;
    QPushButton* btnSaveSettings = nullptr;
};
