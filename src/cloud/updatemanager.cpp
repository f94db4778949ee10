/*
 * Polls a release record in Firestore, compares it with the running version and decides whether to
 * download, ask the user or do nothing. Timers and network changes lead to checkNow; its answer
 * goes through onCheckFinished, which vets the record and stores it in m_release, and then to
 * handleAvailable, which starts a download or queues promptUser. m_state tells the interface where
 * things stand and also gates new checks and downloads. configure() must supply the project and
 * key first, since checks do nothing without them, and start() sets the polling going.
 */
#include "cloud/updatemanager.h"

#include "cloud/firebaseclient_endpoints.h"
#include "cloud/updatemanager_internal.h"
#include "core/releasesignature.h"
#include "core/testhooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVersionNumber>

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION must be defined by the build"
#endif

// The release publisher's Ed25519 public key. Its secret half stays with the publisher; a
// build for another publisher defines its own.
#ifndef ORVANE_DEFAULT_UPDATE_PUBLIC_KEY
#define ORVANE_DEFAULT_UPDATE_PUBLIC_KEY "GNv+h+WDMjnX+VfxicgMByJg/LWT14E05ufBJkJE7UM="
#endif

namespace {

// Text fields of the release record; Firestore sends 64-bit integers as JSON strings.
QString fieldStr(const QJsonObject& fields, const QString& key)
{
    // A missing key or another value type ends as an empty string, so callers need no separate
    // existence test.
    const QJsonObject field = fields.value(key).toObject();
    if (field.contains(QStringLiteral("stringValue")))
        return field.value(QStringLiteral("stringValue")).toString();
    if (field.contains(QStringLiteral("integerValue")))
        return field.value(QStringLiteral("integerValue")).toString();
    return QString();
}

// Builds a release without judging it; absent text fields stay empty. The signature check later
// receives these trimmed values and the lower-cased checksum, not the raw text of the record.
UpdateManager::Release releaseFromFields(const QJsonObject& fields)
{
    UpdateManager::Release r;
    r.version = fieldStr(fields, QStringLiteral("version")).trimmed();
    r.url = fieldStr(fields, QStringLiteral("url")).trimmed();
    r.sha256 = fieldStr(fields, QStringLiteral("sha256")).trimmed().toLower();
    r.notes = fieldStr(fields, QStringLiteral("notes"));
    r.minVersion = fieldStr(fields, QStringLiteral("min_version")).trimmed();
    r.fileType = fieldStr(fields, QStringLiteral("file_type")).trimmed().toLower();
    r.signature = fieldStr(fields, QStringLiteral("signature")).trimmed();
    bool ok = false;
    const qint64 size = fieldStr(fields, QStringLiteral("size")).toLongLong(&ok, 10);
    // A missing or unparsable size becomes 0.
    r.size = ok ? size : 0;
    const QJsonValue mandatory =
        fields.value(QStringLiteral("mandatory")).toObject().value(QStringLiteral("booleanValue"));
    // Only a real Firestore boolean counts; the text "true" in a stringValue leaves the release
    // optional.
    r.mandatory = mandatory.isBool() && mandatory.toBool();
    return r;
}

// Drops one leading v, then reads the numeric prefix, so "v2.10.3-beta" parses as 2.10.3. Text
// without a leading number gives a null version, which ranks below every real one.
QVersionNumber parsedVersion(const QString& text)
{
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('v')) || s.startsWith(QLatin1Char('V')))
        s.remove(0, 1);
    return QVersionNumber::fromString(s);
}

} // namespace

namespace UpdateFiles {

// Callers keep the returned object in a narrow scope, because the QSettings destructor writes
// pending changes to disk.
std::unique_ptr<QSettings> iniFile(const QString& dir)
{
    return std::make_unique<QSettings>(dir + QStringLiteral("/updater.ini"), QSettings::IniFormat);
}

} // namespace UpdateFiles

UpdateManager& UpdateManager::instance()
{
    static UpdateManager manager;
    return manager;
}

UpdateManager::UpdateManager()
{
    // Checks repeat every 30 minutes. The retry timer is a single one-minute shot, armed when a
    // check finds no connection. Neither runs yet: start() begins the first and onCheckFinished
    // the second.
    m_timer.setInterval(1800000);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkNow(false); });
    m_retry.setInterval(60000);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { checkNow(false); });
    m_launcher = UpdateLauncher::platformDefault();
    m_quit = [] { QCoreApplication::quit(); };
    m_publisherKey = defaultPublisherKey();
    TestHooks::addReset([this] { reset(); });
}

UpdateManager::~UpdateManager()
{
    if (m_dl) {
        // abort() emits finished() at once, so the slots are disconnected first; otherwise they
        // would run on an object that is being destroyed.
        m_dl->disconnect(this);
        m_dl->abort();
    }
}

// Drops the running download and all session state, and leaves both timers stopped. Clearing
// m_started lets start() be called again.
void UpdateManager::reset()
{
    if (m_dl) {
        m_dl->disconnect(this);
        m_dl->abort();
        m_dl->deleteLater();
        m_dl = nullptr;
    }
    if (m_part.isOpen())
        m_part.close();
    m_timer.stop();
    m_retry.stop();
    // Without this, a second start() would add its connections to the old ones and each network
    // change would trigger two checks.
    for (const QMetaObject::Connection& c : std::as_const(m_startConnections))
        disconnect(c);
    m_startConnections.clear();
    m_window.clear();
    m_progressShown = false;
    m_hash.reset();
    m_release = Release();
    m_state = Idle;
    m_detail.clear();
    m_projectId.clear();
    m_apiKey.clear();
    m_publisherKey = defaultPublisherKey();
    m_prompted.clear();
    m_checking = m_userInitiated = m_silentDownload = false;
    m_quitAfterDownload = m_installOnExit = m_justUpdated = m_started = false;
    m_writeFailed = false;
    m_oversize = false;
    m_ui = nullptr;
    m_launcher = UpdateLauncher::platformDefault();
    m_databasePath = nullptr;
    m_quit = [] { QCoreApplication::quit(); };
}

// Null selects the platform's own launcher again.
void UpdateManager::setLauncher(UpdateLauncher* launcher)
{
    m_launcher = launcher ? launcher : UpdateLauncher::platformDefault();
}

void UpdateManager::setDatabasePathProvider(std::function<QString()> provider)
{
    m_databasePath = std::move(provider);
}

void UpdateManager::configure(const QString& projectId, const QString& apiKey)
{
    m_projectId = projectId;
    m_apiKey = apiKey;
}

QString UpdateManager::defaultPublisherKey()
{
    return QStringLiteral(ORVANE_DEFAULT_UPDATE_PUBLIC_KEY);
}

// An empty result means the signature was accepted; other text is the reason, which
// onCheckFinished shows to the user as the failure detail.
QString UpdateManager::releaseProblem(const Release& release) const
{
    return ReleaseSignature::problem({release.version, release.url, release.size, release.sha256},
                                     release.signature, m_publisherKey);
}

QString UpdateManager::currentVersion()
{
    return QStringLiteral(ORVANE_VERSION);
}

// Compares number by number, so 2.10 ranks above 2.9. Trailing zeros count: 1.2 ranks below 1.2.0.
int UpdateManager::compareVersions(const QString& a, const QString& b)
{
    return QVersionNumber::compare(parsedVersion(a), parsedVersion(b));
}

// Returns a plain version in normal form, or an empty string if it is refused. One to four
// dot-separated numbers are allowed, so "v2.1" and "2.1-beta" fail here although compareVersions
// can read them.
QString UpdateManager::safeVersion(const QString& version)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d+(\\.\\d+){0,3}")));
    if (!pattern.match(version).hasMatch())
        return QString();
    qsizetype suffix = 0;
    const QVersionNumber parsed = QVersionNumber::fromString(version, &suffix);
    // The pattern does not limit the digits, but a number too large for an int stops the parser
    // early. The suffix test then refuses the version.
    if (parsed.isNull() || suffix != version.size())
        return QString();
    // Leading zeros disappear, so "01.2" and "1.2" share one settings key.
    return parsed.toString();
}

QString UpdateManager::dataDir() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString UpdateManager::programDir() const
{
    return m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
}

QString UpdateManager::updatesDir() const
{
    const QString dir = dataDir() + QStringLiteral("/updates");
    QDir().mkpath(dir);
    return dir;
}

// State and detail are both stored before the signal, so a slot reading statusText() sees a
// matching pair. The signal is sent even when the state has not changed.
void UpdateManager::setState(State s, const QString& detail)
{
    m_state = s;
    m_detail = detail;
    emit stateChanged();
}

UpdateManager::Mode UpdateManager::mode() const
{
    const auto ini = UpdateFiles::iniFile(dataDir());
    const QString value = ini->value(QStringLiteral("mode"), QStringLiteral("ask")).toString();
    if (value == QLatin1String("auto"))
        return Auto;
    if (value == QLatin1String("off"))
        return Off;
    // A missing or unknown setting means asking the user.
    return Ask;
}

void UpdateManager::setMode(Mode m)
{
    {
        const auto ini = UpdateFiles::iniFile(dataDir());
        ini->setValue(QStringLiteral("mode"), m == Auto  ? QStringLiteral("auto")
                                              : m == Off ? QStringLiteral("off")
                                                         : QStringLiteral("ask"));
    }
    // A release found earlier is handled now instead of at the next check. The scope above has
    // closed the settings file before handleAvailable reads the mode from it.
    if (m == Auto && updateAvailable())
        handleAvailable();
}

// The published version must be strictly newer; an equal or older one is never offered.
bool UpdateManager::updateAvailable() const
{
    return m_release.isValid() && compareVersions(m_release.version, currentVersion()) > 0;
}

// An update is required when it is marked mandatory or when the running version is below
// min_version. Running 1.4 with a minimum of 1.5 and a release 1.6 forces the update. Without a
// newer release nothing is forced, whatever the minimum says.
bool UpdateManager::isForced() const
{
    if (!updateAvailable())
        return false;
    return m_release.mandatory
        || (!m_release.minVersion.isEmpty()
            && compareVersions(currentVersion(), m_release.minVersion) < 0);
}

QString UpdateManager::statusText() const
{
    switch (m_state) {
    case Idle:
        return QStringLiteral("Not checked yet.");
    case Checking:
        return QStringLiteral("Checking for updates\u2026");
    case UpToDate:
        return QStringLiteral("You have the latest version.");
    case Available:
        return QStringLiteral("Version %1 is available.").arg(m_release.version);
    case Downloading:
        // m_detail holds progress here and the failure reason under Failed. One arg() call fills
        // both places, so a percent sequence inside a value is not substituted again.
        return QStringLiteral("Downloading version %1\u2026 %2").arg(m_release.version, m_detail);
    case Ready:
        return QStringLiteral("Version %1 is downloaded and will be installed when the app restarts.")
            .arg(m_release.version);
    case Offline:
        return QStringLiteral("No internet connection. The app will check again automatically.");
    case Failed:
        return QStringLiteral("Update problem: %1").arg(m_detail);
    }
    return QString();
}

QString UpdateManager::lastUpdatedText() const
{
    const auto ini = UpdateFiles::iniFile(dataDir());
    const QString version = ini->value(QStringLiteral("last_updated_version")).toString();
    if (version.isEmpty())
        return QStringLiteral("\u2014");
    return QStringLiteral("v%1 on %2")
        .arg(version, ini->value(QStringLiteral("last_updated_at")).toString());
}

void UpdateManager::start(QObject* mainWindow)
{
    if (m_started)
        return;
    m_started = true;
    m_window = mainWindow;

    finalizeAfterUpdate();

    // Keeps a timer from starting a new check while the application shuts down. The connection is
    // recorded so that reset() can remove it.
    m_startConnections << connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_timer.stop();
        m_retry.stop();
    });

    // Without a network backend this trigger is left out and checks depend on the timers and the
    // user.
    if (QNetworkInformation::loadDefaultBackend() || QNetworkInformation::instance()) {
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            m_startConnections << connect(info, &QNetworkInformation::reachabilityChanged, this,
                                          [this](QNetworkInformation::Reachability r) {
                                              // Waits three seconds after the connection returns.
                                              // If another check is running by then, checkNow
                                              // drops this one.
                                              if (r == QNetworkInformation::Reachability::Online)
                                                  QTimer::singleShot(3000, this, [this] { checkNow(false); });
                                          });
        }
    }

    m_timer.start();
    // The repeating timer first fires after half an hour, so this gives an early check four
    // seconds after start.
    QTimer::singleShot(4000, this, [this] { checkNow(false); });

    if (m_justUpdated) {
        // Shown before the first check at four seconds, so the notice does not compete with a new
        // prompt. m_ui is tested when the timer fires, so an interface attached after start()
        // still gets it.
        QTimer::singleShot(1500, this, [this] {
            if (m_ui) {
                m_ui->showInformation(m_window, QStringLiteral("Update complete"),
                                      QStringLiteral("ORVANE was updated to version %1.\n\nAll your "
                                                     "data and settings are unchanged.")
                                          .arg(currentVersion()));
            }
        });
    }
}

// Sends one request at a time. A call made during a check or a download is dropped, not queued.
void UpdateManager::checkNow(bool userInitiated)
{
    if (m_projectId.isEmpty() || m_apiKey.isEmpty() || m_checking || m_state == Downloading)
        return;
    m_userInitiated = userInitiated;
    m_checking = true;
    // A background check leaves the displayed state alone until its answer arrives.
    if (userInitiated)
        setState(Checking);

    // The release record is public: no bearer token, only the Web API key.
    QByteArray path = FirebaseEndpoints::firestoreBase().toUtf8() + "/v1/projects/"
                      + FirebaseEndpoints::encodedSegment(m_projectId)
                      + "/databases/(default)/documents/app_updates/latest?key="
                      + QUrl::toPercentEncoding(m_apiKey);
    // The bytes are already percent-encoded, key included, so they are parsed as such; StrictMode
    // rejects a malformed address instead of repairing it.
    QNetworkRequest request(QUrl::fromEncoded(path, QUrl::StrictMode));
    // A stalled request must end, because m_checking stays set until the reply finishes and would
    // block every later check.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_nam.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onCheckFinished(reply); });
}

void UpdateManager::onCheckFinished(QNetworkReply* reply)
{
    // The reply is still emitting its signal, so it is deleted later; its body and attributes stay
    // readable until this function returns.
    reply->deleteLater();
    m_checking = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    // No release document means nothing has been published, which counts as up to date. This has
    // to precede the error test, since Qt also reports a 404 as a network error.
    if (status == 404) {
        m_release = Release();
        setState(UpToDate);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Status 0 means no HTTP response arrived. The retry is armed again after each such
        // result, giving about one attempt a minute until the server answers. A server error waits
        // for the regular timer instead.
        if (status == 0) {
            setState(Offline);
            m_retry.start();
        } else {
            setState(Failed, QStringLiteral("server answered %1").arg(status));
        }
        return;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // If the body is not JSON or has no fields, the release stays empty; its empty version cannot
    // rank above the running one, so the check ends as up to date.
    Release release;
    if (doc.isObject() && doc.object().contains(QStringLiteral("fields")))
        release = releaseFromFields(doc.object().value(QStringLiteral("fields")).toObject());

    // The version becomes part of file names and settings keys, so only plain version
    // numbers are accepted from the publisher's record.
    if (!release.version.isEmpty() && safeVersion(release.version).isEmpty()) {
        qWarning() << "[UPDATE] release record refused: invalid version" << release.version;
        m_release = Release();
        setState(Failed, QStringLiteral("the published release has an invalid version number"));
        return;
    }
    // The record is only a claim until the publisher's signature over its version, link,
    // size and checksum holds: anybody able to write it could otherwise point every shop
    // at a program of their own. A download already verified and waiting stays as it is.
    if (release.isValid() && compareVersions(release.version, currentVersion()) > 0) {
        if (const QString problem = releaseProblem(release); !problem.isEmpty()) {
            qWarning().noquote() << "[UPDATE] release record refused:" << problem;
            if (m_state == Ready)
                return;
            m_release = Release();
            setState(Failed, problem);
            return;
        }
    }
    // A release that is not newer gets here without a signature check, but updateAvailable() turns
    // it away just below.
    m_release = release;

    if (!updateAvailable()) {
        setState(UpToDate);
        return;
    }
    setState(m_state == Ready ? Ready : Available);
    handleAvailable();
}

// Chooses between a background download, a prompt and silence. Forced updates and checks the user
// asked for pass over the skip mark, the attempt limit and the Off mode; a background check obeys
// all three.
void UpdateManager::handleAvailable()
{
    if (m_state == Downloading || m_state == Ready)
        return;
    const QString v = m_release.version;
    const bool forced = isForced();
    bool exhausted = false;
    QString skipped;
    {
        const auto ini = UpdateFiles::iniFile(dataDir());
        const QString key = safeVersion(v);
        // A stored count of 2 or more stops background attempts for this version. The key test
        // avoids looking up a bare "attempts/" entry.
        exhausted = !key.isEmpty()
            && ini->value(QStringLiteral("attempts/") + key, 0).toInt() > 1;
        skipped = ini->value(QStringLiteral("skipped")).toString();
    }

    if (!forced && !m_userInitiated && (skipped == v || exhausted))
        return;

    const Mode m = mode();
    if (!forced && m == Auto && !m_userInitiated) {
        startDownload(true);
        return;
    }
    if (forced || m == Ask || m_userInitiated) {
        // An optional version is offered once per session, remembered in memory only. A forced one
        // is offered again after each check.
        if (!m_userInitiated && !forced && m_prompted.contains(v))
            return;
        m_prompted.insert(v);
        // Deferred to the event loop so that the reply handler returns before a dialog waits for
        // an answer.
        QTimer::singleShot(0, this, [this] { promptUser(); });
    }
}

void UpdateManager::promptUser()
{
    // Runs from a queued call, so the release may have gone or a download may have begun since it
    // was scheduled.
    if (!updateAvailable() || m_state == Downloading)
        return;
    const bool forced = isForced();
    UpdateManagerUi::Prompt prompt;
    prompt.title = QStringLiteral("Software update");
    // The prompt is rich text, so the version taken from the record is escaped.
    prompt.text = QStringLiteral("<b>Version %1 is available</b> (you have %2).")
                      .arg(m_release.version.toHtmlEscaped(), currentVersion());
    prompt.informativeText = QStringLiteral(
        "Your data, database and settings are kept safe during the update. A backup copy is "
        "made automatically first.\n\nThe app will close and reopen.");
    if (forced)
        prompt.informativeText.prepend(
            QStringLiteral("This update is required to keep using the app.\n\n"));
    if (!m_release.notes.trimmed().isEmpty())
        prompt.detailedText = m_release.notes.left(3000);
    prompt.forced = forced;

    if (!m_ui)
        return; // headless: nobody to ask, same as "Later"
    const UpdateManagerUi::PromptChoice choice = m_ui->askToUpdate(m_window, prompt);
    if (choice == UpdateManagerUi::PromptChoice::UpdateNow) {
        installNow();
    } else if (choice == UpdateManagerUi::PromptChoice::SkipVersion && !forced) {
        const auto ini = UpdateFiles::iniFile(dataDir());
        // Only this exact version text is silenced: skipping 2.1 does not hide 2.2. A forced
        // update never gets this far.
        ini->setValue(QStringLiteral("skipped"), m_release.version);
    }
}

void UpdateManager::installNow()
{
    if (!updateAvailable())
        return;
    {
        const auto ini = UpdateFiles::iniFile(dataDir());
        // Choosing to install cancels an earlier skip.
        ini->remove(QStringLiteral("skipped"));
    }
    m_installOnExit = true;
    if (m_state == Ready) {
        restartToInstall();
        return;
    }
    // Both flags are set before the download starts, so they already hold whenever it ends. A
    // release that is Ready needs no download and has gone straight to the restart above.
    m_quitAfterDownload = true;
    startDownload(false);
}

void UpdateManager::restartToInstall()
{
    // Set before quitting, so code that runs during shutdown sees the request. Nothing is
    // installed here.
    m_installOnExit = true;
    if (m_quit)
        m_quit();
}
