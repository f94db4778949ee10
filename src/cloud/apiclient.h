#pragma once

#include "cloud/directhttp.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <initializer_list>

// The client of the business REST API (JSON over HTTPS, bearer-token sessions). Every
// endpoint goes through request(), which owns the URL rules, the headers, the bounded wait,
// the switch to the fallback host and the error texts. Operations return false and leave
// a user-readable text in lastError(); lastHttpStatus() tells refused sessions (401/403),
// refused data (422) and throttling (429) apart. GUI thread only.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    static ApiClient& instance();

    void configure(const QString& baseUrl, int timeoutMs, const QString& fallbackBaseUrl);
    bool isConfigured() const;

    QString lastError() const;
    int lastHttpStatus() const;

    QString token() const;
    void setToken(const QString& token);
    bool isLoggedIn() const;
    QVariantList businesses() const;
    QVariantMap user() const;

    void setDeviceUuid(const QString& deviceUuid);
    QString deviceUuid();

    // Pharmacy replication must not mix a restored backup with the server's data. The backup
    // layer installs the check: it returns the message to show while a hold is active, and
    // an empty text otherwise.
    static void setReplicationHoldCheck(std::function<QString()> check);

    // The body of an answer reduced for the log: markup dropped, token-like runs masked,
    // white space collapsed, cut to maxChars.
    static QString safeResponseSnippet(const QByteArray& data, int maxChars);

    // --- Account and business
    bool registerAccount(const QString& name, const QString& email, const QString& password,
                         const QString& businessName, const QVariantMap& settings);
    bool login(const QString& emailOrUsername, const QString& password);
    bool loginWithGoogleIdToken(const QString& idToken);
    bool currentSession();
    bool verifyPassword(const QString& password);
    bool logout();
    bool createBusiness(const QString& name, const QString& ownerName, const QString& phone,
                        const QString& address, const QVariantMap& settings,
                        qint64* createdBusinessId);
    bool setOwnerCredentials(qint64 businessId, const QString& username, const QString& password);
    bool checkUsernameAvailable(const QString& username, bool* available, QString* reason);
    // *deviceCode receives the code the server gave this device within the business
    // (letters and digits, upper case); empty when the answer names none.
    bool registerDevice(qint64 businessId, const QString& deviceName, const QString& platform,
                        QString* deviceCode = nullptr);

    // --- Sync exchange
    // `refused`: the records the server would not store, each with its "outbox_id", the
    // HTTP "status" the refusal stands for and the server's "message"; the rest of the page
    // was stored and acknowledged.
    bool pushRecords(qint64 businessId, const QList<QVariantMap>& records,
                     QList<QVariantMap>* acknowledgements, QList<QVariantMap>* conflicts,
                     QList<QVariantMap>* refused = nullptr);
    // The same with the records already written as JSON: `records` is the text of an array
    // of record objects (outbox_id, record_type, record_id, operation, payload). A push page
    // of a first upload holds hundreds of stored payloads; they go out as stored, without
    // being read into maps and written again.
    bool pushRecordsJson(qint64 businessId, const QByteArray& records, QList<QVariantMap>* acknowledgements,
                         QList<QVariantMap>* conflicts, QList<QVariantMap>* refused = nullptr);
    bool pullRecords(qint64 businessId, qint64 cursor, int limit, QList<QVariantMap>* records,
                     qint64* nextCursor, bool* hasMore, bool includeOwn,
                     qint64* serverMaxVersion);
    // Asks now for the page that pullRecords() with the same arguments takes (the next page
    // of a pull, while the one before it is applied), so that it arrives meanwhile. One page
    // is asked ahead at most; it is taken only by the same request to the same host with the
    // same token. dropPullAhead() forgets it (the pull ends, or goes on from elsewhere).
    void askPullAhead(qint64 businessId, qint64 cursor, int limit, bool includeOwn);
    void dropPullAhead();
    bool hasPullAhead() const { return m_ahead != nullptr; }
    // How many of this device's changes its outbox holds back (the server did not take
    // them), told with every push and pull from here on; below 0 tells nothing.
    void setUnsentReport(int unsent) { m_unsentReport = unsent; }
    // What the last pull page said of the other devices of the business that hold changes
    // back (its "waiting_elsewhere": each with "member", "email", "unsent", "reason" and
    // "reported_at"); the server tells an owner or an admin only. `told` is false when the
    // answer said nothing of it.
    QVariantList lastWaitingElsewhere(bool* told = nullptr) const
    {
        if (told)
            *told = m_waitingTold;
        return m_waitingElsewhere;
    }
    // What the last push or pull answer said the server weighed and served it under (its
    // "served_as": "mark", "unreadable", "branches"); empty when it said nothing of it.
    QVariantMap lastServedAs() const { return m_servedAs; }

    // --- Pharmacy replication and catalogue
    bool pharmacyPush(qint64 businessId, const QList<QVariantMap>& records,
                      QList<QVariantMap>* conflicts);
    bool pharmacyPull(qint64 businessId, qint64 cursor, int limit, QList<QVariantMap>* records,
                      qint64* nextCursor, bool* hasMore);
    bool pharmacyCatalogSearch(qint64 businessId, const QString& text, const QString& category,
                               const QString& useFor, int offset, int limit,
                               QList<QVariantMap>* items, int* total);
    bool pharmacyCatalogGet(qint64 businessId, const QStringList& ids, QList<QVariantMap>* items);
    bool pharmacyCatalogMeta(qint64 businessId, QVariantMap* meta);

    // --- Members, branches and branch users
    bool listMembers(qint64 businessId, QList<QVariantMap>* members);
    bool createMember(qint64 businessId, const QString& name, const QString& email,
                      const QString& username, const QString& password, const QString& role,
                      QVariantMap* createdMember);
    bool updateMember(qint64 businessId, const QString& uid, const QString& name,
                      const QString& username, const QString& role, const QString& status,
                      QVariantMap* updatedMember);
    bool listBranches(qint64 businessId, QList<QVariantMap>* branches);
    bool createBranch(qint64 businessId, const QVariantMap& branch);
    bool updateBranch(qint64 businessId, qint64 branchId, const QVariantMap& branch);
    bool deactivateBranch(qint64 businessId, qint64 branchId);
    bool listBranchUsers(qint64 businessId, qint64 branchId, QList<QVariantMap>* users);
    bool addBranchUser(qint64 businessId, qint64 branchId, qint64 userId, const QString& role,
                       bool isDefault);
    bool removeBranchUser(qint64 businessId, qint64 branchId, qint64 userId);

    // --- SMS
    bool getSmsStatus(qint64 businessId, QVariantMap* outSms);
    bool setSmsSettings(qint64 businessId, bool enabled, const QString& senderId);
    bool sendSms(qint64 businessId, const QString& number, const QString& message,
                 const QString& refType, const QString& refId, int* outBalance);

private:
    // Whether a request that the first host could not serve may be sent again to the
    // fallback host. Reads and the de-duplicated sync push may; anything else only when it
    // provably never reached the first host, so a business, a member or an SMS is never
    // created twice.
    enum class Replay { OnlyIfUnsent, Safe };

    ApiClient();
    ~ApiClient() override;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    void reset();
    QUrl requestUrl(const QString& path, const QString& query) const;
    bool request(const QString& method, const QString& path, const QVariantMap* body,
                 QVariantMap* outJson, const QString& query = QString(),
                 Replay replay = Replay::OnlyIfUnsent);
    // The request with its body already written; `body` (may be null) is only what error
    // messages mask.
    bool requestBytes(const QString& method, const QString& path, const QByteArray& payload,
                      const QVariantMap* body, QVariantMap* outJson, const QString& query, Replay replay);
    bool applyAuthResponse(const QVariantMap& json);
    bool replicationHeld();
    // False with `message` as the last error when any id is 0 or negative; nothing is sent.
    bool requireIds(std::initializer_list<qint64> ids, const QString& message);
    // Asks the server about a username; *serverReason is the server's own text, if any.
    bool fetchUsernameAvailability(const QString& username, bool* available,
                                   QString* serverReason);

    QString pullQuery(qint64 cursor, int limit, bool includeOwn);
    QNetworkRequest getRequest(const QUrl& url, const QString& token) const;

    QNetworkAccessManager m_network;
    // The pull page asked for ahead (askPullAhead), with the address and token it went with.
    QNetworkReply* m_ahead = nullptr;
    QUrl m_aheadUrl;
    QString m_aheadToken;
    // Requests with a body (a push page, a sign-in) go out in one write; see DirectHttp.
    DirectHttp m_direct;
    QString m_baseUrl;
    QString m_fallbackBaseUrl;
    int m_timeoutMs = 30000;
    QString m_token;
    // The base URL of the host that issued m_token: the token goes to that host only.
    QString m_tokenBaseUrl;
    QVariantList m_businesses;
    QVariantMap m_user;
    QString m_deviceUuid;
    int m_unsentReport = -1;
    QVariantList m_waitingElsewhere;
    bool m_waitingTold = false;
    QVariantMap m_servedAs;
    QString m_lastError;
    int m_lastStatus = 0;
    bool m_lastNonJson = false;

    friend class TestApiClientAccess;
};
