#include "app/startup.h"

#include "app/fontwarmup.h"
#include "app/mainwindow.h"
#include "app/signindialog.h"
#include "app/splashcard.h"
#include "app/startupfilters.h"
#include "app/windowlanguage.h"
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "backup/backupmanager.h"
#include "backup/drivesessionbinding.h"
#include "cloud/apiclient.h"
#include "cloud/cloudendpoints.h"
#include "cloud/firebaseclient.h"
#include "cloud/updatemanager.h"
#include "data/databasemanager.h"
#include "data/money/accountmarksfill.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"
#include "data/reports/periodlistfill.h"
#include "data/schema/keptafteropen.h"
#include "data/searchbacklog.h"
#include "data/stock/itemcostrebuild.h"
#include "modules/modules.h"
#include "pharmacy/pharmacystockengine.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pulledstockrebuild.h"
#include "sync/sessionsyncbinding.h"
#include "sync/pushindexbuild.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/filledphrases.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPalette>
#include <QStyleFactory>

#include <memory>

#ifndef ORVANE_DEFAULT_FIREBASE_PROJECT
#define ORVANE_DEFAULT_FIREBASE_PROJECT "brantwell-app"
#endif
// The Web API key of the default project is a deployment setting handed to the build,
// never a literal in the sources; without it the document store stays unconfigured.
#ifndef ORVANE_DEFAULT_FIREBASE_API_KEY
#define ORVANE_DEFAULT_FIREBASE_API_KEY ""
#endif

// Resource initialisers live outside any namespace.
static void initFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace Startup {

namespace {

const QString kDateEditStyle = QStringLiteral(
    "QDateEdit { background: #FFFFFF; color: #0F172A; border: 1px solid #D1D5DB; border-radius: 10px;"
    " min-height: 38px; padding-left: 10px; padding-right: 10px; }"
    "QDateEdit:focus { border: 1.5px solid #2563EB; }"
    "QDateEdit::drop-down { background: #F8FAFC; border-left: 1px solid #D1D5DB; width: 30px; }"
    "QDateEdit::down-arrow { image: none; width: 0; height: 0; border-left: 5px solid transparent;"
    " border-right: 5px solid transparent; border-top: 6px solid #475569; }"
    "QCalendarWidget { background: #FFFFFF; color: #0F172A; border: 1px solid #D1D5DB; border-radius: 10px;"
    " min-width: 260px; min-height: 240px; }"
    "QCalendarWidget QToolButton { background: #F8FAFC; color: #0F172A; border: 1px solid #E2E8F0;"
    " border-radius: 6px; font-weight: 700; }"
    "QCalendarWidget QWidget#qt_calendar_navigationbar { background: #F1F5F9; border-bottom: 1px solid #E2E8F0; }"
    "QCalendarWidget QAbstractItemView { background: #FFFFFF; color: #0F172A; selection-background-color: #2563EB;"
    " selection-color: #FFFFFF; alternate-background-color: #F8FAFC; font-size: 12px; min-height: 180px; }");

QPalette applicationPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(245, 247, 250));
    palette.setColor(QPalette::WindowText, QColor(33, 37, 41));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, QColor(240, 242, 245));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipText, QColor(33, 37, 41));
    palette.setColor(QPalette::Text, QColor(33, 37, 41));
    palette.setColor(QPalette::Button, QColor(255, 255, 255));
    palette.setColor(QPalette::ButtonText, QColor(33, 37, 41));
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(0, 123, 255));
    palette.setColor(QPalette::Highlight, QColor(0, 123, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

void loadFonts(QApplication& app)
{
    initFontResources();
    const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/NotoSansBengali-Regular.ttf"));
    const int bold = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/NotoSansBengali-Bold.ttf"));
    if (regular < 0)
        qWarning() << "Could not load bundled Bengali regular font; using system fallback.";
    if (bold < 0)
        qWarning() << "Could not load bundled Bengali bold font; synthetic bold may be used.";
    // The emoji of the program's texts (tour icons, payment and save buttons) come with it, so
    // that they draw on a machine without an emoji font; the font serves as a fallback only.
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/NotoColorEmoji-App.ttf")) < 0)
        qWarning() << "Could not load the bundled emoji font; emoji may draw as boxes.";
    const QStringList loaded = regular >= 0 ? QFontDatabase::applicationFontFamilies(regular) : QStringList();
    const QString family = loaded.isEmpty() ? QStringLiteral("Noto Sans Bengali") : loaded.first();
    QFont font;
    font.setFamilies({family, QStringLiteral("Nirmala UI"), QStringLiteral("Vrinda"), QStringLiteral("Segoe UI")});
    font.setPointSize(10);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    qInfo().nospace() << "Bengali font support: " << family << " (regular loaded: " << (regular >= 0)
                      << ", bold loaded: " << (bold >= 0) << ")";
}

// Every application object gets the two filters once, whoever runs the look again.
template <typename Filter>
void installOnce(QApplication& app)
{
    const QList<QObject*> children = app.children();
    for (QObject* child : children) {
        if (dynamic_cast<Filter*>(child))
            return;
    }
    app.installEventFilter(new Filter(&app));
}

// Services that must be in place before the database opens or anyone signs in.
void wireServices()
{
    // Migrations refuse to run without the verified backup this service provides.
    BackupManager::instance();
    // Sign-out and a change of Google account disconnect the Drive backup.
    DriveSessionBinding::install();
    // Permission answers for the data layer and the branch context.
    RoleManager::instance();
    // The session reaches the sync engine through its hooks (a test may have wrapped them).
    if (!AuthManager::instance().syncHooks().startAutoSync)
        SessionSyncBinding::install();
    // Pharmacy replication pauses while a restored backup is on hold.
    ApiClient::setReplicationHoldCheck([] { return RestoreHold::isActive() ? RestoreHold::message() : QString(); });
    UpdateManager::instance().setDatabasePathProvider([] { return DatabaseManager::instance().databasePath(); });
    // The modules' tables, rules and hooks, before the first open makes the schema.
    Modules::registerAll();
    // Deleting a sale or purchase gives its medicine batches back through the pharmacy engine.
    Pharmacy::installDataLayerHooks();
    // Automatic pulls wait while a modal dialog is open, so data does not change under it.
    SyncManager::instance().setModalDialogProbe([] { return QApplication::activeModalWidget() != nullptr; });
}

void configureDocumentStore()
{
    const QVariantMap config = resolveFirebaseConfig();
    const QString project = config.value(QStringLiteral("projectId")).toString();
    const QString key = config.value(QStringLiteral("apiKey")).toString();
    const QString rule(42, QLatin1Char('='));
    qWarning().noquote() << rule;
    qWarning().noquote() << "[FIREBASE DEBUG] Resolved projectId =" << project;
    qWarning().noquote() << "[FIREBASE DEBUG] FIREBASE_PROJECT_ID env var =" << qEnvironmentVariable("FIREBASE_PROJECT_ID");
    qWarning().noquote() << "[FIREBASE DEBUG] (empty above means default 'brantwell-app' is being used)";
    qWarning().noquote() << rule;
    if (project.isEmpty() || key.isEmpty()) {
        qWarning() << "Firebase config missing. Set FIREBASE_PROJECT_ID / FIREBASE_API_KEY.";
        return;
    }
    FirebaseClient::instance().configure(project, key, QString(), QStringLiteral("(default)"));
    UpdateManager::instance().configure(project, key);
    // Releases are trusted only under the publisher's key: the one built in, unless a
    // deployment names its own.
    const QString publisher = qEnvironmentVariable("ORVANE_UPDATE_PUBLIC_KEY").trimmed();
    UpdateManager::instance().setPublisherKey(publisher.isEmpty() ? UpdateManager::defaultPublisherKey() : publisher);
}

// A remembered session, restored; the session starts its automatic sync itself, as every
// sign-in does.
bool restoreRememberedSession()
{
    AuthManager& auth = AuthManager::instance();
    return auth.rememberMe() && auth.tryRestoreSession() && auth.isLoggedIn();
}

// Until the main window takes the dialog seam over, the boxes and dialogs of the start-up
// are put into the language this machine is set to, as the window puts its own: a box's
// title, text and button captions through the phrase table, a dialog (the sign-in, an offer
// made while signing in) by the window's language pass. The window's own translator and
// presenter replace these and are gone again before the start-up ends.
class StartupLanguage
{
public:
    StartupLanguage()
    {
        Dialogs::setTranslator([](const QString& text) { return Phrasebook::shownOnlyText(text); });
        Dialogs::setPresenter([](QDialog* dialog) {
            if (!dialog || !LanguageManager::bengaliInForce() || dialog->property("startupLanguagePass").toBool())
                return;
            dialog->setProperty("startupLanguagePass", true);
            // The pass leaves its own window's title alone: the dialog's is put here.
            dialog->setWindowTitle(LanguageManager::currentText(dialog->windowTitle()));
            // One pass over what the dialog holds now; what it says later it says in the
            // machine's language itself, and a dialog it opens over itself (a pick of names)
            // is put into it by the dialog seam, which leaves what is picked from as it is.
            WindowLanguage language(dialog);
            language.setBengali(true);
            language.tree(dialog);
        });
    }
    ~StartupLanguage()
    {
        Dialogs::setPresenter(nullptr);
        Dialogs::setTranslator(nullptr);
    }
    StartupLanguage(const StartupLanguage&) = delete;
    StartupLanguage& operator=(const StartupLanguage&) = delete;
};

// A notice of the restore files as it is shown: one that names a file is read against its
// pattern in Bangla, the file's name kept as written; the others are whole rows of the
// phrase table, which the seam looks up itself.
QString shownRestoreNotice(const QString& notice)
{
    if (!LanguageManager::bengaliInForce())
        return notice;
    return FilledPhrases::bengali(notice, {RestoreFiles::keptAsideNotice()});
}

// The data layer's reason for a failed open, line by line: a line of its own words, or one
// of them with a path or SQLite's error filled in, in this machine's language; what it
// filled in, and any line of another's words, as it is.
QString reasonInLanguage(const QString& reason)
{
    if (!LanguageManager::bengaliInForce())
        return reason;
    static const QStringList filledLines{QStringLiteral("Path: %1"), QStringLiteral("Error: %1")};
    QStringList lines = reason.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QString filled = FilledPhrases::bengali(line, filledLines);
        line = filled != line ? filled : LanguageManager::currentText(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// What the open found of a restore a crash cut short, said once the user can read it.
void showInterruptedRestoreNotices()
{
    for (const QString& notice : RestoreFiles::takeNotices())
        Dialogs::information(nullptr, QStringLiteral("Backup Restore"), shownRestoreNotice(notice), QMessageBox::Ok);
}

} // namespace

void setIdentity()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.text.font.db.warning=false\nqt.text.font.db.debug=false"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrova.com"));
}

void configureApiClient()
{
    const QString baseUrl = CloudEndpoints::apiBaseUrlFromEnvironment();
    const QString fallback = CloudEndpoints::fallbackApiBaseUrlFromEnvironment();
    ApiClient::instance().configure(baseUrl, CloudEndpoints::kApiTimeoutMs, fallback);
    qInfo().noquote() << "ORVANE PHP API configured:" << baseUrl;
    qInfo().noquote() << "ORVANE API fallback configured:" << (fallback.isEmpty() ? QStringLiteral("(none)") : fallback);
}

void applyLook(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(applicationPalette());
    loadFonts(app);
    installOnce<NoWheelFilter>(app);
    installOnce<DateFormatFilter>(app);
    app.setStyleSheet(kDateEditStyle);
}

QVariantMap resolveFirebaseConfig()
{
    const QString project = qEnvironmentVariable("FIREBASE_PROJECT_ID").trimmed();
    const QString key = qEnvironmentVariable("FIREBASE_API_KEY").trimmed();
    return {
        {QStringLiteral("projectId"), project.isEmpty() ? QStringLiteral(ORVANE_DEFAULT_FIREBASE_PROJECT) : project},
        {QStringLiteral("apiKey"), key.isEmpty() ? QStringLiteral(ORVANE_DEFAULT_FIREBASE_API_KEY) : key},
        {QStringLiteral("email"), qEnvironmentVariable("FIREBASE_EMAIL").trimmed()},
        {QStringLiteral("password"), qEnvironmentVariable("FIREBASE_PASSWORD").trimmed()},
    };
}

QString databaseErrorText(const QString& error, const QString& path)
{
    // The data layer's own reason and where the file is. A failed migration leaves the file
    // as it was, so nothing here may suggest deleting it: it holds the shop's records. The
    // program's words are in this machine's language; what the reason and the path carry
    // is shown as it is.
    QString text = LanguageManager::currentText(QStringLiteral("Failed to open database.")) + QStringLiteral("\n\n")
        + reasonInLanguage(error);
    if (!path.isEmpty())
        text += QStringLiteral("\n\n")
            + LanguageManager::currentText(QStringLiteral("Path: %1")).arg(QDir::toNativeSeparators(path));
    return text;
}

int run(const Options& options)
{
    const StartupLanguage language;
    wireServices();

    DatabaseManager& data = DatabaseManager::instance();
    if (!data.open()) {
        // What the open settled of a restore first: it may name the file that holds the
        // data of before, which the user needs most when the file cannot be opened.
        showInterruptedRestoreNotices();
        Dialogs::critical(nullptr, QStringLiteral("Database Error"),
                          databaseErrorText(data.lastError(), data.databasePath()), QMessageBox::Ok);
        return 1;
    }
    showInterruptedRestoreNotices();

    if (!SyncManager::instance().initialize()) {
        Dialogs::warning(nullptr, QStringLiteral("Sync Setup"),
                         QStringLiteral("Database opened, but the local sync layer could not be initialized. The app "
                                        "will continue, but cloud sync tables are unavailable."),
                         QMessageBox::Ok);
    }

    // Downloads from the cloud go through the program's pull from here on.
    SyncManager::instance().installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();

    configureDocumentStore();

    // The first sync waits until the main window is on screen: signing in starts it, and
    // the splash's event processing would otherwise run it before the window exists.
    SyncManager::instance().holdAutoSyncUntilShown();
    // So does a rebuild of the average costs the first figures ask for: the window is built
    // with the figures saying they wait for it.
    ItemCostRebuild::instance().holdUntilShown();
    // And the stock rebuild a pull left marked before the program last closed.
    PulledStockRebuild::instance().holdUntilShown();
    // And the fill of the top lists' kept sums a file may open with.
    PeriodListFill::instance().holdUntilShown();
    // And the push's indexes an upgraded file of a large shop opens without.
    PushIndexBuild::instance().holdUntilShown();
    // And the search entries a pull left to write when the program last stopped.
    SearchBacklog::instance().holdUntilShown();
    // And the kept tables a large file opened without, or with their check left.
    KeptAfterOpen::instance().holdUntilShown();
    // And the accounts' marks a large ledger of an older version opened without.
    AccountMarksFill::instance().holdUntilShown();

    // Only a person signs in: a cancelled dialog ends the program, whatever credentials
    // the environment holds.
    if (!restoreRememberedSession() && !SignInDialog::run(nullptr)) {
        qWarning() << "Login cancelled.";
        data.close();
        return 1;
    }

    // Signing in opens the business's own file, which may have had a restore to settle.
    showInterruptedRestoreNotices();

    int result = 0;
    {
        SplashCard splash;
        splash.showCentered();
        QCoreApplication::processEvents();
        splash.setStatus(QStringLiteral("Initializing application…"));
        QCoreApplication::processEvents();

        auto window = std::make_unique<MainWindow>();
        window->showMaximized();
        splash.close();
        QCoreApplication::processEvents();
        SyncManager::instance().releaseAutoSyncHold();
        ItemCostRebuild::instance().releaseHold();
        PulledStockRebuild::instance().releaseHold();
        PulledStockRebuild::instance().bringUpToDate();
        PeriodListFill::instance().releaseHold();
        PeriodListFill::instance().requestCheck();
        PushIndexBuild::instance().releaseHold();
        SearchBacklog::instance().releaseHold();
        KeptAfterOpen::instance().releaseHold();
        AccountMarksFill::instance().releaseHold();

        UpdateManager::instance().start(window.get());
        // Automatic backups begin once the window is up.
        BackupManager::instance().startScheduler();
        if (options.warmFonts)
            (new FontWarmup(window.get()))->start();
        if (options.onMainWindowShown)
            options.onMainWindowShown(*window);
        result = QApplication::exec();

        // The pages let go of their statements and handles on the file before it closes.
        window.reset();
        data.close();
        UpdateManager::instance().installPendingAtExit();
    }
    return result;
}

} // namespace Startup
