#pragma once

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class QJsonObject;
class QNetworkReply;

// The process-wide client of Firebase Authentication and Cloud Firestore, the document
// store back end. Every operation blocks its caller in a nested event loop until the
// reply arrives (bounded by the 8 s transfer time-out) and reports failures through
// lastError().
//
// The endpoints can be redirected to local emulators the way Firebase's own tools do it:
// FIREBASE_AUTH_EMULATOR_HOST and FIRESTORE_EMULATOR_HOST ("host:port") switch the
// authentication and the Firestore requests to plain http on that host.
class FirebaseClient : public QObject
{
    Q_OBJECT

public:
    static FirebaseClient& instance();
    ~FirebaseClient() override;

    FirebaseClient(const FirebaseClient&) = delete;
    FirebaseClient& operator=(const FirebaseClient&) = delete;

    // ---- Configuration and session (firebaseclient.cpp) ------------------------------
    void configure(const QString& projectId, const QString& apiKey,
                   const QString& authDomain = QString(), const QString& databaseId = QString());
    bool isConfigured() const;
    QString projectId() const { return m_projectId; }
    QString apiKey() const { return m_apiKey; }
    QString lastError() const { return m_lastError; }
    // The store's own words when the last request was refused for the signed-in user (403:
    // the rules do not let this user write that document); empty after any other answer.
    QString lastRefusal() const { return m_lastRefusal; }
    // Whether the signed-in user may read the business's own document: a member of it. Says
    // nothing in lastError().
    bool readsBusiness(const QString& businessId);
    QString localId() const { return m_localId; }
    void setLocalId(const QString& localId);

    QString currentBusinessId() const;
    void setBusinessId(const QString& businessId);
    // The argument trimmed when it is non-empty, otherwise currentBusinessId().
    QString resolvedBusinessId(const QString& businessId) const;
    // The business a write goes to; empty, with the reason failed, when the client is not
    // configured or no business is ready.
    QString writableBusiness(const QString& businessId);

    // Stores the ID token and follows its "aud" project; false when the token is empty.
    bool setAuthToken(const QString& idToken);

    // "businesses/<id>/<collection>", or empty when the business id is not usable or the
    // collection path is empty or holds an empty, "." or ".." segment.
    QString normalizedCollectionPath(const QString& collection, const QString& businessId) const;

    // ---- Firebase Authentication (firebaseclient_auth.cpp) ---------------------------
    bool signInWithEmailPassword(const QString& email, const QString& password,
                                 QString* localIdOut = nullptr, QString* idTokenOut = nullptr,
                                 QString* refreshTokenOut = nullptr, QDateTime* expiryOut = nullptr,
                                 bool updateCurrentSession = true);
    bool createEmailPasswordAccount(const QString& email, const QString& password,
                                    QString* localIdOut = nullptr, QString* idTokenOut = nullptr,
                                    QString* refreshTokenOut = nullptr,
                                    QDateTime* expiryOut = nullptr);
    bool signInWithGoogleIdToken(const QString& googleIdToken, QString* localIdOut = nullptr,
                                 QString* idTokenOut = nullptr, QString* refreshTokenOut = nullptr,
                                 QDateTime* expiryOut = nullptr);
    bool refreshIdToken(const QString& refreshToken, QString* idTokenOut = nullptr,
                        QString* refreshTokenOut = nullptr, QDateTime* expiryOut = nullptr);
    bool linkEmailPasswordToCurrentUser(const QString& email, const QString& password,
                                        const QString& currentIdToken,
                                        QString* idTokenOut = nullptr,
                                        QString* refreshTokenOut = nullptr,
                                        QDateTime* expiryOut = nullptr);

    // ---- Firestore documents and collections (firebaseclient_firestore.cpp) ----------
    QVariantMap fetchRootDocument(const QString& collection, const QString& documentId);
    bool writeRootDocument(const QString& collection, const QString& documentId,
                           const QVariantMap& data);

    bool createOrUpdateDocument(const QString& collection, const QString& documentId,
                                const QVariantMap& data, const QString& businessId = QString());
    bool deleteDocument(const QString& collection, const QString& documentId,
                        const QString& businessId = QString());
    // Whole documents of a business written in one request (a commit): all of them, or
    // none with lastError() set. At most kCommitWrites a call.
    struct DocumentWrite
    {
        QString collection;
        QString documentId;
        QVariantMap data;
    };
    static constexpr int kCommitWrites = 500;
    bool commitDocuments(const QList<DocumentWrite>& writes, const QString& businessId = QString());
    QList<QVariantMap> fetchCollection(const QString& collection,
                                       const QString& businessId = QString(), int pageSize = 100);
    QVariantMap fetchDocument(const QString& collection, const QString& documentId,
                              const QString& businessId = QString());
    // The documents of a business collection whose text field `field` is `from` or later,
    // in the order of that field, read page by page (a structured query). An empty list
    // with lastError() set when the read failed.
    QList<QVariantMap> fetchCollectionFrom(const QString& collection, const QString& field, const QString& from,
                                           const QString& businessId = QString(), int pageSize = 500);

    QList<QVariantMap> fetchProducts(const QString& businessId = QString());
    QList<QVariantMap> fetchCustomers(const QString& businessId = QString());
    QList<QVariantMap> fetchSuppliers(const QString& businessId = QString());
    QList<QVariantMap> fetchPurchases(const QString& businessId = QString());
    QList<QVariantMap> fetchSales(const QString& businessId = QString());
    QList<QVariantMap> fetchJobs(const QString& businessId = QString());
    QList<QVariantMap> fetchDevices(const QString& businessId = QString());
    QList<QVariantMap> fetchTechnicians(const QString& businessId = QString());

    bool syncProduct(const QVariantMap& record);
    bool syncCustomer(const QVariantMap& record);
    bool syncSupplier(const QVariantMap& record);
    bool syncPurchase(const QVariantMap& record);
    bool syncSale(const QVariantMap& record);
    bool syncJob(const QVariantMap& record);
    bool syncDevice(const QVariantMap& record);
    bool syncTechnician(const QVariantMap& record);

    // ---- Typed-value encoding (firebaseclient_values.cpp) ----------------------------
    QVariantMap toFirestoreValue(const QVariant& value) const;
    QVariantMap fireStoreFieldsFromMap(const QVariantMap& map) const;
    QByteArray documentBody(const QVariantMap& data) const;
    QVariantMap parseFieldsObject(const QVariantMap& fieldsMap) const;
    QVariantMap parseDocumentResponse(const QByteArray& responseData) const;
    QVariantMap toVariantMap(const QVariant& value) const;

signals:
    void syncFinished(bool ok, const QString& message);
    void syncError(const QString& message);
    void authStateChanged(const QString& localId, bool signedIn);

private:
    FirebaseClient();

    struct Reply
    {
        bool sent = false;
        int status = 0;
        QByteArray body;
        QString errorText; // the network library's text when the reply reported an error
        bool ok() const { return status >= 200 && status <= 299; }
    };

    void reset();
    // Keeps the message, masked, as lastError() (and emits it when `signal`). `secrets` are
    // the values this call sent beyond the client's own token and key.
    void fail(const QString& message, bool signal, const QStringList& secrets = {});
    // Text fit for the log: the client's token and key, `secrets` and anything shaped like a
    // credential masked.
    QString masked(const QString& text, const QStringList& secrets = {}) const;
    // Empty, blank, "default" and "default_business" name no business that has data.
    static bool isNoBusiness(const QString& businessId);

    // Endpoints: the public services, or the emulators named in the environment.
    QUrl authUrl(const QString& operation) const;
    QUrl tokenUrl() const;
    QUrl firestoreUrl(const QStringList& pathSegments) const;
    bool isAuthEndpoint(const QUrl& url) const;

    QNetworkReply* sendRequest(const QString& method, const QUrl& url, const QByteArray& body,
                               const QString& contentType);
    Reply waitFor(QNetworkReply* reply);
    Reply send(const QString& method, const QUrl& url, const QByteArray& body = QByteArray(),
               const QString& contentType = QString());
    Reply postAuth(const QUrl& url, const QByteArray& body, const QString& contentType);

    // Document locations; an empty URL when an id or segment could leave its collection.
    QUrl rootDocumentUrl(const QString& collection, const QString& documentId) const;
    QUrl businessCollectionUrl(const QString& collectionPath) const;
    // The path of a business collection to read, or empty after failing with the reason.
    QString readableCollectionPath(const QString& collection, const QString& businessId);
    QUrl businessDocumentUrl(const QString& collectionPath, const QString& documentId) const;
    QByteArray writeBody(const QVariantMap& data) const;
    // One document object as parseDocumentResponse reads it from text; a listed page hands
    // its documents over already parsed.
    QVariantMap documentRecord(const QJsonObject& document) const;
    bool syncRecord(const QVariantMap& record, const QString& idKey, const QString& collection,
                    const QString& missingIdMessage);

    QString m_projectId;
    QString m_apiKey;
    QString m_authDomain;
    QString m_databaseId;
    QString m_idToken;
    QString m_localId;
    QString m_businessIdOverride;
    QString m_lastError;
    QString m_lastRefusal;
    QNetworkAccessManager m_network;
};
