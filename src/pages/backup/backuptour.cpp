/*
 * Builds the guided walk through the backup page as a list of CoachStep and starts it. Steps come
 * in two kinds: one points at a control and offers Next, the other points at the menu and is done
 * when the stack shows a given sub-page. Order carries meaning, because a control can be lit up
 * only while its sub-page is shown; the steps for a sub-page therefore follow the menu step that
 * opens it. runBackupGuide() selects the first menu row beforehand, since the first group has no
 * menu step of its own. The steps themselves click nothing and only watch what is shown.
 */
#include "pages/backup/backuptour.h"

#include <QListWidget>
#include <QStackedWidget>

namespace BackupTour {

// The returned steps are used after this call has ended, so their callbacks hold guarded copies of
// the widget pointers and never refer to the targets structure. A null target still yields a step,
// whose targetFn then returns null.
QList<CoachStep> steps(const BackupTourTargets& t)
{
    QList<CoachStep> list;
    // Adds a step that explains one control. The visibility test runs each time targetFn is
    // called, not while the list is built, so controls on sub-pages that are still hidden can be
    // listed in advance.
    const auto page = [&list](QWidget* target, const QString& title, const QString& text) {
        CoachStep step;
        step.target = target;
        // Reads as null once the control is deleted, where a plain pointer captured by the
        // callback would dangle.
        const QPointer<QWidget> guarded(target);
        // A control of a sub-page that is not shown has no place on screen to light up.
        step.targetFn = [guarded]() -> QWidget* { return guarded && guarded->isVisible() ? guarded.data() : nullptr; };
        step.title = title;
        step.text = text;
        // Looking at a control leaves nothing to detect, so the user moves on by hand.
        step.showNext = true;
        list << step;
    };
    // Copied out of the targets so that the callbacks below can capture them by value.
    const QPointer<QListWidget> menu = t.navList;
    const QPointer<QStackedWidget> stack = t.stack;
    // Adds a step that waits for the user to open the sub-page at this index of the stack. It
    // captures the list by reference, which is fine only because it is called within this function
    // and not kept.
    const auto nav = [&list, menu, stack](int index, const QString& title, const QString& text) {
        CoachStep step;
        step.target = menu.data();
        step.title = title;
        step.text = text;
        // No Next here: going on without opening the sub-page would leave the following steps with
        // no visible control to point at.
        step.showNext = false;
        // Compares the stack, not the menu row, so the step is done when the sub-page is really in
        // front, however it got there. With index 2 it stays false on sub-pages 0, 1, 3 and 4, and
        // also once the stack is gone.
        step.doneWhen = [stack, index] { return stack && stack->currentIndex() == index; };
        list << step;
    };

    // These first controls rely on the menu row that runBackupGuide() selects before the start.
    page(t.lblLastBackup, QStringLiteral("Backup status"), GuideTour::t("See when the last backup was created and whether one is available.", "শেষ backup কখন তৈরি হয়েছে এবং backup আছে কি না এখানে দেখুন।"));
    page(t.chkLocalBackup, QStringLiteral("Local backup"), GuideTour::t("Choose whether this manual backup should be stored locally.", "এই manual backup স্থানীয়ভাবে রাখবেন কি না নির্বাচন করুন।"));
    page(t.chkCloudBackup, QStringLiteral("Google Drive"), GuideTour::t("Choose Google Drive only after connecting an account. No upload is started by this guide.", "অ্যাকাউন্ট সংযুক্ত থাকলেই Google Drive নির্বাচন করুন। এই গাইড কোনো upload শুরু করবে না।"));
    page(t.btnBackupNow, QStringLiteral("Create a backup"), GuideTour::t("This button starts a real backup. Do not click it during the guide unless you intend to create one.", "এই বোতাম চাপলে সত্যিকারের backup তৈরি হয়। backup করতে না চাইলে গাইড চলাকালে চাপবেন না।"));
    page(t.btnTestBackup, QStringLiteral("Test backup"), GuideTour::t("This runs a backup test. It is not started automatically by the guide.", "এটি backup পরীক্ষা চালায়। গাইড নিজে থেকে পরীক্ষা শুরু করবে না।"));
    page(t.lblDriveAccount, QStringLiteral("Google Drive account"), GuideTour::t("Review the connected Google Drive account before sending backups there.", "সেখানে backup পাঠানোর আগে সংযুক্ত Google Drive অ্যাকাউন্ট যাচাই করুন।"));
    page(t.btnConnectDrive, QStringLiteral("Connect Google Drive"), GuideTour::t("Connect an account only if you intend to use cloud backups. This guide will not start the connection.", "Cloud backup ব্যবহার করতে চাইলে অ্যাকাউন্ট সংযুক্ত করুন। এই গাইড সংযোগ শুরু করবে না।"));
    page(t.btnDisconnectDrive, QStringLiteral("Disconnect Google Drive"), GuideTour::t("Disconnect the account only if you no longer want cloud backups.", "Cloud backup আর ব্যবহার না করলে তবেই অ্যাকাউন্ট বিচ্ছিন্ন করুন।"));
    // The number is a position in the stack, as are 2, 3 and 4 further down. Reordering the
    // sub-pages means changing these numbers with them, or a step would wait for the wrong one.
    nav(1, QStringLiteral("Open Sync"), GuideTour::t("Select Sync in the left menu to continue. The guide will not start a sync.", "চালিয়ে যেতে বাম পাশের মেনু থেকে Sync নির্বাচন করুন। গাইড কোনো sync শুরু করবে না।"));
    page(t.lblSyncStatus, QStringLiteral("Sync status"), GuideTour::t("Review whether the system is ready to sync.", "সিস্টেম sync-এর জন্য প্রস্তুত কি না দেখুন।"));
    page(t.lblSyncQueue, QStringLiteral("Pending records"), GuideTour::t("This count shows records waiting to be synchronized.", "এই সংখ্যায় sync-এর অপেক্ষায় থাকা রেকর্ড দেখা যায়।"));
    page(t.btnSyncNow, QStringLiteral("Sync now"), GuideTour::t("Sync may exchange data with the cloud. Do not click it during this walkthrough.", "Sync করলে cloud-এর সঙ্গে তথ্য আদান-প্রদান হতে পারে। এই walkthrough-তে চাপবেন না।"));
    // The steps from here to the next menu step need sub-page 2 in front; a step for one of its
    // controls placed outside this stretch would find its target hidden.
    nav(2, QStringLiteral("Open Restore"), GuideTour::t("Select Restore Backup in the left menu. Restoring replaces current data.", "বাম পাশের মেনু থেকে Restore Backup নির্বাচন করুন। Restore করলে বর্তমান তথ্য বদলে যাবে।"));
    page(t.tblRestore, QStringLiteral("Available backups"), GuideTour::t("Select a backup row to review its date, size, location and status.", "তারিখ, আকার, অবস্থান ও অবস্থা দেখতে backup-এর সারি নির্বাচন করুন।"));
    page(t.btnRestore, QStringLiteral("Restore selected"), GuideTour::t("Restore replaces current data. This guide will never trigger restore; use this only when you intend to restore.", "Restore করলে বর্তমান তথ্য বদলে যায়। গাইড restore চালাবে না; শুধু নিশ্চিত হলে এই বোতাম ব্যবহার করুন।"));
    nav(3, QStringLiteral("Open History"), GuideTour::t("Select History & Details in the left menu to review past backups.", "আগের backup দেখতে বাম পাশের মেনু থেকে History & Details নির্বাচন করুন।"));
    page(t.tblHistory, QStringLiteral("Backup history"), GuideTour::t("Review past backup records and their statuses here.", "এখানে আগের backup-এর রেকর্ড ও অবস্থা দেখুন।"));
    page(t.btnHistView, QStringLiteral("View details"), GuideTour::t("Select a history row before viewing its details.", "বিস্তারিত দেখার আগে History থেকে একটি সারি নির্বাচন করুন।"));
    page(t.btnHistRestore, QStringLiteral("Restore from history"), GuideTour::t("This also replaces current data. Do not click unless you intend to restore.", "এটিও বর্তমান তথ্য বদলে দেয়। Restore করতে না চাইলে চাপবেন না।"));
    page(t.btnHistDownload, QStringLiteral("Download backup"), GuideTour::t("Download a selected backup file to the computer.", "নির্বাচিত backup ফাইলটি কম্পিউটারে ডাউনলোড করুন।"));
    page(t.btnHistDelete, QStringLiteral("Delete backup"), GuideTour::t("Deletion is permanent. Confirm the selected backup before using this action.", "মুছে ফেললে ফেরত পাওয়া যাবে না। এই কাজের আগে নির্বাচিত backup যাচাই করুন।"));
    nav(4, QStringLiteral("Open Settings"), GuideTour::t("Select Settings in the left menu to review the scheduled backup options.", "নির্ধারিত backup-এর অপশন দেখতে বাম পাশের মেনু থেকে Settings নির্বাচন করুন।"));
    page(t.chkAutoBackup, QStringLiteral("Scheduled backups"), GuideTour::t("Enable or disable automatic scheduled backups.", "স্বয়ংক্রিয় নির্ধারিত backup চালু বা বন্ধ করুন।"));
    page(t.cmbFrequency, QStringLiteral("Frequency"), GuideTour::t("Choose daily or weekly scheduling.", "দৈনিক বা সাপ্তাহিক সময়সূচি নির্বাচন করুন।"));
    page(t.timeBackup, QStringLiteral("Backup time"), GuideTour::t("Set the time for the scheduled backup.", "নির্ধারিত backup-এর সময় দিন।"));
    page(t.spinKeep, QStringLiteral("Retention"), GuideTour::t("Choose how many recent backups to keep.", "সাম্প্রতিক কতটি backup রেখে দিতে হবে তা নির্ধারণ করুন।"));
    page(t.chkLocal, QStringLiteral("Local storage"), GuideTour::t("Enable local storage as an automatic backup destination.", "স্বয়ংক্রিয় backup-এর গন্তব্য হিসেবে local storage চালু করুন।"));
    page(t.chkDrive, QStringLiteral("Google Drive storage"), GuideTour::t("Enable Drive storage if Google Drive is connected.", "Google Drive সংযুক্ত থাকলে Drive storage চালু করুন।"));
    page(t.btnSaveSettings, QStringLiteral("Save backup settings"), GuideTour::t("Save the schedule and destinations when you are ready. The guide will not change or save settings.", "প্রস্তুত হলে সময়সূচি ও গন্তব্য সংরক্ষণ করুন। গাইড সেটিং বদলাবে বা সংরক্ষণ করবে না।"));

    // Applies to whichever step was added last, so new steps belong above this line. last() needs
    // a list that is not empty, which the unconditional calls above ensure.
    list.last().nextLabel = QStringLiteral("Done");
    return list;
}

// Does nothing without a page, a menu or a stack, since the menu steps could not be pointed at or
// completed. The other targets are not checked here: a missing one only leaves its step without a
// control to light up.
void runBackupGuide(QWidget* page, const BackupTourTargets& t)
{
    if (!page || !t.navList || !t.stack)
        return;
    // Has to come before the start: if the guide was asked for from another sub-page, the first
    // steps would point at hidden controls.
    t.navList->setCurrentRow(0);
    // The guide is given the top-level window that holds the page, not the page itself.
    GuideCoach::waitFor(GuideCoach::start(page->window(), steps(t)));
}

} // namespace BackupTour
