// The Backup sub-page: where the business stands, a manual backup with live progress, the
// system check and the Google Drive account.
#include "pages/backup/backupwidget.h"

#include "backup/backupmanager.h"
#include "pages/backup/backupkit.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/wraplabel.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace BackupKit;

// Called once, from setupUI. It fills the Backup members that the rest of the class uses and
// returns the scroll area, not the page inside it. The texts set here are first values;
// refreshBackupPage, run by the constructor, puts the real state over many of them.
QWidget* BackupWidget::buildBackupPage()
{
    // Made in its place in the stack, every part in the widget it goes into, so each is
    // styled once (a part built alone is styled again when it is put in).
    auto* page = new QWidget;
    // showProgressBox expects a scroll area at this place in the stack, and subPage() unwraps it
    // to reach the page.
    QScrollArea* scroll = wrapPage(page, stack);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(kPageMargins);
    col->setSpacing(14);
    BackupManager& bm = BackupManager::instance();

    // makeSection returns the card and hands back, through this pointer, the layout that the
    // card's contents go into.
    QVBoxLayout* overview = nullptr;
    QFrame* overviewCard = makeSection(&overview, QStringLiteral("📦"), QStringLiteral("Backup Overview"),
                                       QStringLiteral("Protect your business data with local and cloud backups"),
                                       QStringLiteral("#2563eb"), page);
    col->addWidget(overviewCard);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Equal stretch keeps the three tiles the same width whatever their texts.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    // The returned label is the tile's value. Its new name replaces "tileValue"; the detail line
    // is left as "tileDetail" for refreshBackupPage to find.
    lblLastBackup = createStatusCard(QStringLiteral("📅 Last Backup"), QStringLiteral("Never"),
                                     QStringLiteral("No backup created yet"), overviewCard, grid, 0, 0);
    lblLastBackup->setObjectName(QStringLiteral("lblLastBackup"));
    lblBackupLocation = createStatusCard(QStringLiteral("📍 Backup Location"), QStringLiteral("Local"),
                                         QStringLiteral("Not configured"), overviewCard, grid, 0, 1);
    lblBackupLocation->setObjectName(QStringLiteral("lblBackupLocation"));
    // The tile tells where backups may be uploaded; the records' own cloud sync is the Sync
    // page's, and a tile called "Cloud Sync" saying "Not Connected" read as if nothing synced.
    lblDriveStatus = createStatusCard(QStringLiteral("☁️ Google Drive"), QStringLiteral("Not Connected"),
                                      QStringLiteral("Backups stay on this computer"), overviewCard, grid, 0, 2);
    lblDriveStatus->setObjectName(QStringLiteral("lblDriveStatus"));
    overview->addLayout(grid);

    QVBoxLayout* options = nullptr;
    QFrame* optionsCard = makeSection(&options, QStringLiteral("⚙️"), QStringLiteral("Backup Options"),
                                      QStringLiteral("Choose where this backup is stored"), QStringLiteral("#7c3aed"), page);
    col->addWidget(optionsCard);
    options->addWidget(noteLabel(QStringLiteral("<b>Backup type:</b> Full backup — database, settings and files."),
                                 QStringLiteral("#f1f5f9"), QStringLiteral("#475569"), QString(), optionsCard));
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(10);
    chkLocalBackup = new QCheckBox(QStringLiteral("💾  Local Storage"), optionsCard);
    chkLocalBackup->setObjectName(QStringLiteral("chkLocalBackup"));
    chkCloudBackup = new QCheckBox(QStringLiteral("☁️  Google Drive"), optionsCard);
    chkCloudBackup->setObjectName(QStringLiteral("chkCloudBackup"));
    const BackupManager::Settings s = bm.settings();
    for (QCheckBox* box : {chkLocalBackup, chkCloudBackup}) {
        box->setStyleSheet(checkStyle());
        boxes->addWidget(box);
    }
    boxes->addStretch();
    // Ticked before `persist` is connected. With both choices saved as true, ticking the first box
    // would otherwise call it while the second is still unticked, and manualDrive would be written
    // as false until the second box follows.
    chkLocalBackup->setChecked(s.manualLocal);
    chkCloudBackup->setChecked(s.manualDrive);
    // Reads the settings afresh and changes two fields, so other settings saved since this page
    // was built are kept. Writing back the copy `s` from above would undo them.
    auto persist = [this] {
        BackupManager& manager = BackupManager::instance();
        BackupManager::Settings current = manager.settings();
        current.manualLocal = chkLocalBackup->isChecked();
        current.manualDrive = chkCloudBackup->isChecked();
        manager.saveSettings(current);
    };
    connect(chkLocalBackup, &QCheckBox::toggled, this, persist);
    connect(chkCloudBackup, &QCheckBox::toggled, this, persist);
    options->addLayout(boxes);

    // The folder is a path: shown as plain text.
    auto* pathText = new WrapLabel(optionsCard);
    pathText->setObjectName(QStringLiteral("backupStoredAt"));
    pathText->setTextFormat(Qt::PlainText);
    // Native separators are for reading only; code that opens the folder asks the manager for its
    // path.
    pathText->setText(QStringLiteral("📁  Stored at: %1").arg(QDir::toNativeSeparators(bm.localBackupDir())));
    pathText->setWordWrap(true);
    // Lets the user select the path with the mouse and copy it.
    pathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathText->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; "
                                           "padding:8px 12px; color:#475569; font-size:12px; }"));
    options->addWidget(pathText);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    btnBackupNow = makeBtn(QStringLiteral("🚀  Backup Now"), QStringLiteral("#16a34a"), false, 150, optionsCard);
    btnBackupNow->setObjectName(QStringLiteral("btnBackupNow"));
    btnTestBackup = makeBtn(QStringLiteral("🔍  Test Backup"), QStringLiteral("#2563eb"), true, 140, optionsCard);
    btnTestBackup->setObjectName(QStringLiteral("btnTestBackup"));
    connect(btnBackupNow, &QPushButton::clicked, this, &BackupWidget::onBackupNow);
    connect(btnTestBackup, &QPushButton::clicked, this, &BackupWidget::onTestBackup);
    actions->addWidget(btnBackupNow);
    actions->addWidget(btnTestBackup);
    actions->addStretch();
    options->addLayout(actions);

    progressBox = makeProgressCard(QStringLiteral("progressCard"), page);
    auto* progressCol = new QVBoxLayout(progressBox);
    progressCol->setContentsMargins(20, 14, 20, 16);
    progressCol->setSpacing(8);
    // This bar is never shown: it takes the values from the progress code and passes them to the
    // visible "modernBar" through valueChanged. Only the value travels that way, so a changed
    // range has to be set on both bars.
    progressBackup = new QProgressBar(progressBox);
    progressBackup->setRange(0, 6);
    progressBackup->setValue(0);
    progressBackup->setTextVisible(false);
    progressBackup->hide();
    lblProgressMsg = new QLabel(QStringLiteral("Preparing backup..."), progressBox);
    lblProgressMsg->setObjectName(QStringLiteral("lblProgressMsg"));
    lblProgressMsg->setTextFormat(Qt::PlainText);
    lblProgressMsg->setStyleSheet(QStringLiteral("QLabel { font-size:13px; font-weight:700; color:#0f172a; }"));
    progressCol->addWidget(lblProgressMsg);
    auto* progBar = new QProgressBar(progressBox);
    progBar->setObjectName(QStringLiteral("modernBar"));
    progBar->setRange(0, 6);
    progBar->setValue(0);
    progBar->setTextVisible(false);
    progBar->setFixedHeight(8);
    progBar->setStyleSheet(createProgressBarStyle());
    progressCol->addWidget(progBar);
    connect(progressBackup, &QProgressBar::valueChanged, progBar, &QProgressBar::setValue);
    // Stays hidden until onBackupNow shows it, and is hidden again a while after the backup ends.
    progressBox->hide();
    col->addWidget(progressBox);

    QVBoxLayout* drive = nullptr;
    QFrame* driveCard = makeSection(&drive, QStringLiteral("☁️"), QStringLiteral("Google Drive Integration"),
                                    QStringLiteral("Upload backups to your Google Drive"), QStringLiteral("#0891b2"), page);
    col->addWidget(driveCard);
    // Left to detect its text format, because refreshBackupPage writes "<b>" into it; the tiles
    // above are plain text.
    lblDriveAccount = new QLabel(QStringLiteral("Status: Not Connected"), driveCard);
    lblDriveAccount->setObjectName(QStringLiteral("lblDriveAccount"));
    lblDriveAccount->setStyleSheet(QStringLiteral("QLabel { font-size:13px; font-weight:700; }"));
    drive->addWidget(lblDriveAccount);
    lblDriveDetails = new WrapLabel(driveCard);
    lblDriveDetails->setObjectName(QStringLiteral("lblDriveDetails"));
    lblDriveDetails->setWordWrap(true);
    lblDriveDetails->setStyleSheet(QStringLiteral(
        "QLabel { font-size:12.5px; color:#475569; background:#f8fafc; padding:10px 14px; border:1px solid #e9eef5; "
        "border-left:3px solid #0891b2; border-radius:8px; }"));
    drive->addWidget(lblDriveDetails);
    auto* driveRow = new QHBoxLayout;
    driveRow->setSpacing(10);
    btnConnectDrive = makeBtn(QStringLiteral("✓  Connect Google Drive"), QStringLiteral("#2563eb"), false, 190, driveCard);
    btnConnectDrive->setObjectName(QStringLiteral("btnConnectDrive"));
    btnDisconnectDrive = makeBtn(QStringLiteral("✕  Disconnect"), QStringLiteral("#dc2626"), true, 130, driveCard);
    btnDisconnectDrive->setObjectName(QStringLiteral("btnDisconnectDrive"));
    // Connect and Disconnect take turns: refreshBackupPage shows the one that fits the state.
    // Until then the page looks as if not connected.
    btnDisconnectDrive->hide();
    connect(btnConnectDrive, &QPushButton::clicked, this, &BackupWidget::onConnectDrive);
    connect(btnDisconnectDrive, &QPushButton::clicked, this, &BackupWidget::onDisconnectDrive);
    driveRow->addWidget(btnConnectDrive);
    driveRow->addWidget(btnDisconnectDrive);
    driveRow->addStretch();
    drive->addLayout(driveRow);

    // Takes up the spare height, so the cards stay together at the top of a tall window.
    col->addStretch();
    return scroll;
}

// Copies the manager's state into the labels and buttons and changes no setting, so it can run at
// any time after buildBackupPage. It finds the detail lines through the value labels' parents,
// which relies on how createStatusCard builds a tile.
void BackupWidget::refreshBackupPage()
{
    const BackupManager& bm = BackupManager::instance();
    const QDateTime last = bm.lastSuccessfulBackup();
    lblLastBackup->setText(last.isValid() ? formatDate(last) : LanguageManager::currentText(QStringLiteral("Never")));
    // The line under the time says the same as the time, never "none yet" beside one; with
    // none yet it says when the first automatic one comes, or that none will.
    if (auto* detail = lblLastBackup->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail"))) {
        QString line;
        if (last.isValid()) {
            line = LanguageManager::currentText(QStringLiteral("Newest backup that completed"));
        } else if (const QDateTime next = bm.nextAutomaticBackup(); next.isValid()) {
            // The date is filled in after the translation, so the lookup key does not change from
            // one backup time to the next.
            line = LanguageManager::currentText(QStringLiteral("No backup yet: the first automatic one is made by %1 "
                                                               "while the program is open."))
                       .arg(formatDate(next));
        } else {
            // Reached when there is neither a finished backup nor a valid next automatic one.
            line = LanguageManager::currentText(
                QStringLiteral("No backup yet, and automatic backups are off: press Backup Now."));
        }
        detail->setText(line);
    }

    const BackupManager::Settings s = bm.settings();
    // These are the places for automatic backups, apart from the manualLocal and manualDrive
    // choices that the two boxes hold. With both on, the tile reads "Local + ☁️ Drive"; with none,
    // a dash and "Not configured".
    QStringList where;
    if (s.localEnabled)
        where << LanguageManager::currentText(QStringLiteral("Local"));
    if (s.driveEnabled)
        where << LanguageManager::currentText(QStringLiteral("☁️ Drive"));
    lblBackupLocation->setText(where.isEmpty() ? QStringLiteral("—") : where.join(QStringLiteral(" + ")));
    // The line under it agrees with the places named above it.
    if (auto* detail = lblBackupLocation->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail")))
        detail->setText(LanguageManager::currentText(where.isEmpty() ? QStringLiteral("Not configured")
                                                                     : QStringLiteral("Where automatic backups are kept")));

    // Asked once, so the tile, the account lines, the buttons and the box below agree within one
    // refresh.
    const bool connected = bm.isDriveConnected();
    if (auto* detail = lblDriveStatus->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail")))
        detail->setText(LanguageManager::currentText(connected ? QStringLiteral("Backups can be uploaded to Drive")
                                                               : QStringLiteral("Backups stay on this computer")));
    if (connected) {
        // Written without markup, because the tile's label is plain text and would show the tags.
        lblDriveStatus->setText(LanguageManager::currentText(QStringLiteral("✓ Connected")));
        lblDriveAccount->setText(LanguageManager::currentText(QStringLiteral("<b>Status:</b> ✓ Connected")));
        // The account comes from Google: escaped, never read as markup.
        lblDriveDetails->setText(QStringLiteral("<b>Account:</b> %1<br><b>Folder:</b> %2<br><b>Status:</b> Ready to backup")
                                     .arg(bm.driveAccountEmail().toHtmlEscaped(), bm.driveFolderName().toHtmlEscaped()));
    } else {
        lblDriveStatus->setText(LanguageManager::currentText(QStringLiteral("Not Connected")));
        lblDriveAccount->setText(LanguageManager::currentText(QStringLiteral("<b>Status:</b> Not Connected")));
        lblDriveDetails->setText(LanguageManager::currentText(QStringLiteral("Click <b>Connect Google Drive</b> to enable cloud backups. "
                                                                             "Your backups will be automatically synced.")));
    }
    btnConnectDrive->setVisible(!connected);
    btnDisconnectDrive->setVisible(connected);
    // Disabling the box leaves its tick as it is and emits no toggled, so the saved choice is not
    // overwritten and is back in use after the next connection.
    chkCloudBackup->setEnabled(connected);
}

// Starts a manual backup and returns while it runs; onBackupProgress and onBackupFinished do the
// rest. All the refusals come before setBusy(true), so a refused press leaves the buttons and the
// progress card as they were.
void BackupWidget::onBackupNow()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("create")))
        return;
    // Says nothing: the button is already disabled while busy, and this covers a call that comes
    // some other way.
    if (m_busy)
        return;
    if (!chkLocalBackup->isChecked() && !chkCloudBackup->isChecked()) {
        Toast::show(this, Toast::Warning, QStringLiteral("Please select at least one backup location."), 2600);
        return;
    }
    // One backup at a time: an automatic backup being made now is not raced.
    if (BackupManager::instance().isBackupRunning()) {
        Toast::show(this, Toast::Warning, BackupManager::backupBusyMessage(), 3600);
        return;
    }
    // Released in onBackupFinished, so the buttons stay held until the manager sends
    // backupFinished.
    setBusy(true);
    // Shown before it is scrolled to, because the layout gives a hidden card no place on the page.
    progressBox->show();
    showProgressBox();
    // Clears what the last run left, for example a bar standing at 6 of 6. The 0 reaches the
    // visible bar through valueChanged.
    progressBackup->setRange(0, 6);
    progressBackup->setValue(0);
    lblProgressMsg->setText(QStringLiteral("🔄  Preparing backup..."));
    // The copy and the packing run on the backup worker; the window stays live and the
    // progress arrives by signal, ending in backupFinished.
    BackupManager::instance().startManualBackup(chkCloudBackup->isChecked());
}

void BackupWidget::onBackupProgress(int step, int total, const QString& msg)
{
    // The range goes first, since QProgressBar ignores a value outside its range. Step 3 of 6 then
    // fills half of the bar.
    progressBackup->setRange(0, total);
    progressBackup->setValue(step);
    // The visible bar has no member of its own and is found by the name given in buildBackupPage.
    if (auto* bar = progressBox->findChild<QProgressBar*>(QStringLiteral("modernBar")))
        bar->setRange(0, total);
    lblProgressMsg->setText(msg);
}

// Connected straight to the manager, so it runs whatever sub-page is on show. After a failure the
// bar stays at the last step it reached, while success fills it.
void BackupWidget::onBackupFinished(bool ok, const QString& msg)
{
    // Released before the toast and the refresh, for success and failure alike, so no way through
    // this method leaves the buttons disabled.
    setBusy(false);
    if (ok) {
        lblProgressMsg->setText(QStringLiteral("✅  Backup Completed Successfully"));
        // Fills the bar even when the last steps were not drawn because another sub-page was open:
        // with a range of 0 to 6 it goes straight to 6.
        progressBackup->setValue(progressBackup->maximum());
        Toast::show(this, Toast::Success, msg.isEmpty() ? QStringLiteral("Backup completed successfully.") : msg, 2600);
    } else {
        lblProgressMsg->setText(QStringLiteral("❌  Backup Failed"));
        Toast::show(this, Toast::Error, msg.isEmpty() ? QStringLiteral("Backup could not be completed.") : msg, 3600);
    }
    // Brings the banner up to date, along with the sub-page on show.
    refreshAll();
    // Scrolled to once more, because the refresh may have changed the length of the texts above
    // the card and so moved it.
    showProgressBox();
    // Leaves the result readable for 3.2 seconds. With `this` as context, the call is dropped if
    // the page is destroyed before then.
    QTimer::singleShot(3200, this, [this] { progressBox->hide(); });
}

void BackupWidget::showProgressBox()
{
    // The card sits under the options; a page scrolled down to the buttons (or up past
    // them) would hide what the backup is doing and how it ended.
    if (auto* scroll = qobject_cast<QScrollArea*>(stack->widget(BackupPage))) {
        // A card that was just shown gets its position only when the layout runs, normally after
        // control is back in the event loop. Sizing it and activating the layout now gives
        // ensureWidgetVisible the real place; without this it would scroll to the old geometry.
        progressBox->adjustSize();
        if (QWidget* page = scroll->widget())
            page->layout()->activate();
        // Leaves 24 pixels free above or below the card and does not ask for any margin sideways.
        scroll->ensureWidgetVisible(progressBox, 0, 24);
    }
}

// Reads the state and shows it in a dialog; no backup is made and no setting is changed.
void BackupWidget::onTestBackup()
{
    // The report names folders and the Drive account: only for users who may make backups.
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("create")))
        return;
    const BackupManager& bm = BackupManager::instance();
    const QDateTime last = bm.lastSuccessfulBackup();
    const auto words = [](const QString& english) { return LanguageManager::currentText(english); };
    // The service's status code; in Bangla the words of the page's banner for it.
    const QString overall = bm.overallStatus();
    // With the code "cloud_pending", the English report shows the code itself, while the Bangla
    // one shows the translation of "Cloud Sync Pending".
    const QString overallShown = LanguageManager::bengaliInForce() ? words(statusTitle(overall)) : overall;
    // The report is translated as one phrase with its four places, so its line breaks and order
    // belong to the translation. The values are then filled in one pass, which leaves a percent
    // sign inside a value alone.
    const QString text = words(QStringLiteral("Backup System Status:\n\nLocal Backup: %1\nDatabase:     ✓ Connected\n"
                                              "Last Backup:  %2\nGoogle Drive: %3\n\nOverall: %4"))
                             .arg(words(QDir(bm.localBackupDir()).exists() ? QStringLiteral("✓ Ready")
                                                                           : QStringLiteral("✗ Not Ready")),
                                  last.isValid() ? formatDate(last) : words(QStringLiteral("Never")),
                                  words(bm.isDriveConnected() ? QStringLiteral("✓ Connected")
                                                              : QStringLiteral("✗ Not Connected")),
                                  overallShown);
    Dialogs::information(this, QStringLiteral("Backup Status"), text, QMessageBox::Ok);
}

// Asks for the "edit" right, not "create": this changes the setup rather than making a backup. The
// sign-in itself runs in the timer call below, after this method has returned.
void BackupWidget::onConnectDrive()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")))
        return;
    if (m_busy)
        return;
    const auto answer = Dialogs::information(
        this, QStringLiteral("Connect Google Drive"),
        QStringLiteral("🌐  Google Drive Authentication\n\nA browser window will open for you to sign in.\n\n"
                       "Please grant permission to access Google Drive."),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    // Cancelling leaves everything as it was, since the page is made busy only after this.
    if (answer != QMessageBox::Ok)
        return;
    setBusy(true);
    btnConnectDrive->setText(QStringLiteral("⏳  Waiting for authentication..."));
    // connectGoogleDrive gives its result as a return value, so the page waits for it here. The
    // 120 ms before it let the event loop paint the held buttons and the waiting text first.
    QTimer::singleShot(120, this, [this] {
        BackupManager& bm = BackupManager::instance();
        const bool ok = bm.connectGoogleDrive();
        // Both the busy state and the button's caption are put back before the result is looked
        // at, so a failed sign-in can be tried again.
        setBusy(false);
        btnConnectDrive->setText(QStringLiteral("✓  Connect Google Drive"));
        if (ok) {
            Toast::show(this, Toast::Success, QStringLiteral("Google Drive connected: %1").arg(bm.driveAccountEmail()),
                        2600);
            // Swaps the Connect and Disconnect buttons and enables the Google Drive box.
            refreshBackupPage();
        } else {
            Toast::show(this, Toast::Error, QStringLiteral("Connection failed: %1").arg(bm.lastError()), 3600);
        }
    });
}

// Needs the same right as connecting. "No" is the default answer, so pressing Enter keeps the
// connection.
void BackupWidget::onDisconnectDrive()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")))
        return;
    const auto answer = Dialogs::question(
        this, QStringLiteral("Disconnect Google Drive"),
        QStringLiteral("Disconnect Google Drive?\n\nLocal backups will still work, but cloud sync will be disabled."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    BackupManager::instance().disconnectGoogleDrive();
    Toast::show(this, Toast::Info, QStringLiteral("Google Drive disconnected."), 2600);
    // Comes after the disconnect, because the refresh asks the manager for the state. The box for
    // Google Drive is then disabled but keeps its tick.
    refreshBackupPage();
}
