/*
 * Builds the form for scheduled backups, fills it from the settings BackupManager holds and hands
 * the edited values back to it. The constructor creates the controls and ends in refresh(), which
 * writes the stored values into them. Saving has two halves: onSaveSettings() starts the write and
 * keeps its revision and message, and onSettingsWritten() tells the outcome when the manager's
 * signal brings that revision or a later one. Time and retention go through converters both ways,
 * because the widgets hold them in another form than the settings do.
 */
#include "pages/backup/backupsettingspanel.h"

#include "backup/backupmanager.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuppanelkit.h"
#include "ui/combokeys.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace BackupKit;
using namespace BackupPanelKit;

namespace {

// Below the smallest real retention the spin box shows "Keep all", which the backup
// service stores as 0 and reads as "never prune".
constexpr int kKeepAllValue = 2;
// Must stay above kKeepAllValue: a real count equal to it would be shown as "Keep all" and saved
// back as 0.
constexpr int kKeepMin = 3;
constexpr int kKeepMax = 90;

} // namespace

BackupSettingsPanel::BackupSettingsPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargins);
    layout->setSpacing(14);

    // Null until makeSection() sets it through the pointer; the rows below are added to the layout
    // it then points to.
    QVBoxLayout* schedule = nullptr;
    layout->addWidget(makeSection(&schedule, QStringLiteral("⚙️"), QStringLiteral("Automatic Backup"),
                                  QStringLiteral("Schedule and retention"), QStringLiteral("#2563eb")));
    chkAutoBackup = new QCheckBox(QStringLiteral("Enable scheduled backups"));
    chkAutoBackup->setChecked(true);
    chkAutoBackup->setStyleSheet(checkStyle());
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(chkAutoBackup);
    autoRow->addStretch();
    schedule->addLayout(autoRow);

    cmbFrequency = new QComboBox;
    // Stored by its key, shown in the window's language.
    ComboKeys::fill(cmbFrequency, {QStringLiteral("Daily"), QStringLiteral("Weekly")});

    timeBackup = new QWidget;
    timeBackup->setObjectName(QStringLiteral("timeBackup"));
    auto* timeRow = new QHBoxLayout(timeBackup);
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->setSpacing(6);
    cmbHour = new QComboBox;
    // Hour h sits at row h - 1, which setBackupTimeValue() counts on. The number itself travels as
    // item data, so the zero-padded text is never parsed.
    for (int h = 1; h <= 12; ++h)
        cmbHour->addItem(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')), h);
    cmbMinute = new QComboBox;
    // The row equals the minute here, so setBackupTimeValue() can use the minute as an index.
    for (int m = 0; m < 60; ++m)
        cmbMinute->addItem(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')), m);
    // Both time converters go by the row, not the text: AM must stay row 0 and PM row 1.
    cmbAmPm = new QComboBox;
    cmbAmPm->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    cmbHour->setMaxVisibleItems(10);
    cmbMinute->setMaxVisibleItems(10);
    cmbHour->setMinimumWidth(72);
    cmbMinute->setMinimumWidth(72);
    // Wide enough for the half of the day in either language ("পূর্বাহ্ণ").
    cmbAmPm->setMinimumWidth(108);
    auto* colon = new QLabel(QStringLiteral(":"));
    colon->setStyleSheet(QStringLiteral("QLabel { font-size:16px; font-weight:700; color:#475569; background:transparent; }"));
    timeRow->addWidget(cmbHour);
    timeRow->addWidget(colon);
    timeRow->addWidget(cmbMinute);
    timeRow->addWidget(cmbAmPm);
    timeRow->addStretch();
    // Needs the three lists filled, since it selects by row. The same 02:00 is what refresh()
    // falls back to.
    setBackupTimeValue(QTime(2, 0));

    spinKeep = new QSpinBox;
    // The range starts at the "Keep all" value because a spin box shows its special text only at
    // its minimum, and then without the suffix.
    spinKeep->setRange(kKeepAllValue, kKeepMax);
    spinKeep->setSpecialValueText(QStringLiteral("Keep all"));
    spinKeep->setValue(7);
    spinKeep->setSuffix(QStringLiteral("  backups"));


    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    grid->addLayout(fieldBlock(QStringLiteral("Frequency"), cmbFrequency), 0, 0);
    grid->addLayout(fieldBlock(QStringLiteral("Backup time"), timeBackup), 0, 1);
    grid->addLayout(fieldBlock(QStringLiteral("Retention policy (keep last)"), spinKeep), 0, 2);
    schedule->addLayout(grid);
    schedule->addWidget(noteLabel(QStringLiteral("Automatic backup runs at the selected time while ORVANE is open. If the "
                                                 "computer was off at that time, it runs when ORVANE starts."),
                                  QStringLiteral("#f1f5f9"), QStringLiteral("#475569"), QString()));

    QVBoxLayout* places = nullptr;
    layout->addWidget(makeSection(&places, QStringLiteral("📍"), QStringLiteral("Backup Locations"),
                                  QStringLiteral("Where automatic backups are saved"), QStringLiteral("#0891b2")));
    // Takes the member pointer by reference because the check box is created inside. The section's
    // layout is captured by value, so makeSection() has to set it before this point.
    const auto makeLocRow = [places](QCheckBox*& chk, const QString& label, const QString& desc, bool checked) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("locRow"));
        row->setStyleSheet(
            QStringLiteral("QFrame#locRow { background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; }"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(2);
        chk = new QCheckBox(label);
        chk->setChecked(checked);
        chk->setStyleSheet(QStringLiteral("QCheckBox { font-size:13px; font-weight:700; color:#0f172a; "
                                          "background:transparent; border:none; spacing:8px; }")
                           + checkIndicatorCss());
        auto* text = new QLabel(desc);
        // The description is read as HTML for its bold part, which is why the folder path is
        // escaped before it is passed in; a folder name holding "&" or "<" would otherwise be
        // shown wrongly.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setStyleSheet(
            QStringLiteral("QLabel { font-size:12px; color:#64748b; background:transparent; border:none; }"));
        column->addWidget(chk);
        column->addWidget(text);
        places->addWidget(row);
    };
    makeLocRow(chkLocal, QStringLiteral("💾  Local Storage Backup"),
               QStringLiteral("Saved to: <b>%1</b>").arg(BackupManager::instance().localBackupDir().toHtmlEscaped()), true);
    makeLocRow(chkDrive, QStringLiteral("☁️  Google Drive Backup"),
               QStringLiteral("Uploaded to Google Drive folder <b>ORVANE/Backups</b>"), true);

    auto* saveRow = new QHBoxLayout;
    btnSaveSettings = makeBtn(QStringLiteral("💾  Save Settings"), QStringLiteral("#16a34a"), false, 160);
    connect(btnSaveSettings, &QPushButton::clicked, this, &BackupSettingsPanel::onSaveSettings);
    connect(&BackupManager::instance(), &BackupManager::settingsWritten, this, &BackupSettingsPanel::onSettingsWritten);
    saveRow->addWidget(btnSaveSettings);
    saveRow->addStretch();
    layout->addLayout(saveRow);
    layout->addStretch();
    compactFields(page);
    outer->addWidget(wrapPage(page));

    // Comes last because it writes to nearly every control made above.
    refresh();
}

// Turns the 12-hour lists into a 24-hour time. The remainder makes 12 count as 0 before the PM
// half adds 12: 12:30 AM gives 00:30, 12:30 PM gives 12:30 and 07:05 PM gives 19:05.
QTime BackupSettingsPanel::backupTimeValue() const
{
    const int h12 = cmbHour->currentData().toInt();
    const int m = cmbMinute->currentData().toInt();
    const bool pm = cmbAmPm->currentIndex() == 1;
    const int hour = pm ? (h12 % 12) + 12 : h12 % 12;
    return QTime(hour, m, 0, 0);
}

// The reverse of backupTimeValue(): 00:30 selects 12, 30 and AM, while 13:05 selects 01, 05 and
// PM. The time must be valid, because an invalid QTime reports -1 for its hour and minute, which
// fit no row; refresh() replaces such a time before calling.
void BackupSettingsPanel::setBackupTimeValue(const QTime& t)
{
    int h12 = t.hour() % 12;
    if (h12 == 0)
        h12 = 12;
    cmbHour->setCurrentIndex(h12 - 1);
    cmbMinute->setCurrentIndex(t.minute());
    cmbAmPm->setCurrentIndex(t.hour() > 11 ? 1 : 0);
}

int BackupSettingsPanel::keepLastValue() const
{
    return spinKeep->value() == kKeepAllValue ? 0 : spinKeep->value();
}

// Overwrites whatever the form shows with the stored settings, so edits not yet saved are lost.
void BackupSettingsPanel::refresh()
{
    const BackupManager::Settings s = BackupManager::instance().settings();
    chkAutoBackup->setChecked(s.autoBackup);
    // A stored key the list does not have leaves the selection as it was.
    const int frequency = ComboKeys::indexOf(cmbFrequency, s.frequency);
    if (frequency >= 0)
        cmbFrequency->setCurrentIndex(frequency);
    // Settings keep the time as 24-hour text, the same format onSaveSettings() writes. Empty or
    // unreadable text becomes 02:00.
    QTime t = QTime::fromString(s.backupTime, QStringLiteral("HH:mm"));
    if (!t.isValid())
        t = QTime(2, 0);
    setBackupTimeValue(t);
    chkLocal->setChecked(s.localEnabled);
    chkDrive->setChecked(s.driveEnabled);
    // Zero and below show as "Keep all"; other counts are pulled into 3 to 90, so 1 shows as 3, 7
    // stays 7 and 200 shows as 90. The next save stores the count shown, not the one read.
    spinKeep->setValue(s.keepLast <= 0 ? kKeepAllValue : qBound(kKeepMin, s.keepLast, kKeepMax));
}

void BackupSettingsPanel::onSaveSettings()
{
    // A refusal leaves before anything is stored, and the form keeps its edits.
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")))
        return;
    BackupManager& backup = BackupManager::instance();
    // Editing a copy of the current settings carries over the fields this form has no control for,
    // such as lastAutoBackup.
    const BackupManager::Settings current = backup.settings();
    BackupManager::Settings s = current;
    s.autoBackup = chkAutoBackup->isChecked();
    s.frequency = ComboKeys::key(cmbFrequency);
    s.backupTime = backupTimeValue().toString(QStringLiteral("HH:mm"));
    s.localEnabled = chkLocal->isChecked();
    s.driveEnabled = chkDrive->isChecked();
    s.keepLast = keepLastValue();
    // A run made at the old time must not count as today's run at the new time.
    if (s.autoBackup && s.backupTime != current.backupTime)
        s.lastAutoBackup.clear();
    // Worded now, from the values being saved: the lists may have been changed again by the time
    // the write ends.
    m_savedMessage =
        s.autoBackup ? QStringLiteral("Settings saved. Automatic backup: %1 at %2.")
                           .arg(s.frequency, backupTimeValue().toString(QStringLiteral("hh:mm AP")))
                     : QStringLiteral("Settings saved. Automatic backup is OFF.");
    // Told once the file holds them: settings that did not reach it would be gone at the
    // next start.
    m_savingRevision = backup.saveSettings(s);
}

// Drops results when no save is awaited, and results of writes older than the awaited one. While
// waiting for 5, revision 4 is ignored and 5 or 6 ends the wait. A second save made meanwhile
// replaces both revision and message, so the two are told once.
void BackupSettingsPanel::onSettingsWritten(quint64 revision, bool ok, const QString& message)
{
    if (m_savingRevision == 0 || revision < m_savingRevision)
        return;
    // Cleared before the outcome is told, so that later writes are not announced as this save.
    m_savingRevision = 0;
    // A failed write does not reload the form, so the user's edits stay there for another try.
    if (!ok) {
        Toast::show(this, Toast::Error, message, 4000);
        return;
    }
    Toast::show(this, Toast::Success, m_savedMessage, 2600);
    // With a listener connected, the reload is left to it; with none, the panel reads the settings
    // back itself.
    if (isSignalConnected(QMetaMethod::fromSignal(&BackupSettingsPanel::refreshAllRequested)))
        emit refreshAllRequested();
    else
        refresh();
}
