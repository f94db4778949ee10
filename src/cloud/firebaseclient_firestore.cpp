/*
 * Reads and writes Firestore documents over its REST interface, either at the top level or below
 * "businesses/<id>/". A business call first settles which business it concerns, turns the
 * collection into a checked path and that path into a URL, then sends one blocking request; the
 * collection readers repeat the request page by page. Values pass through the typed-value encoding
 * on the way out and are decoded to plain maps on the way in. Failures end in fail(), and the
 * shared m_lastError is cleared at the start of several calls so that an empty result can be told
 * from a failed one. The fixed fetch and sync methods at the end only supply collection names, id
 * keys and messages.
 */
#include "cloud/firebaseclient.h"

#include "cloud/cloudmessages.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

using CloudMessages::kNotConfiguredLong;

const QString kBusinessNotReady = QStringLiteral(
    "Business ID is not ready. Sign in and complete business setup before syncing.");
const QString kInvalidCollection =
    QStringLiteral("Invalid Firestore collection path for business-scoped sync.");
const QString kInvalidDocumentPath = QStringLiteral("Invalid Firestore document path.");
const QString kJson = QStringLiteral("application/json");

} // namespace

// ---- Locations -------------------------------------------------------------------------

QUrl FirebaseClient::rootDocumentUrl(const QString& collection, const QString& documentId) const
{
    // Both parts are trimmed here, while businessDocumentUrl() uses the document id exactly as
    // given.
    return firestoreUrl({collection.trimmed(), documentId.trimmed()});
}

QUrl FirebaseClient::businessCollectionUrl(const QString& collectionPath) const
{
    // Splitting an empty path would give a list with one empty segment rather than no segments, so
    // it is caught first; callers read the empty URL as a refusal.
    if (collectionPath.isEmpty())
        return QUrl();
    return firestoreUrl(collectionPath.split(QLatin1Char('/')));
}

QUrl FirebaseClient::businessDocumentUrl(const QString& collectionPath,
                                         const QString& documentId) const
{
    if (collectionPath.isEmpty())
        return QUrl();
    // The id is added after the split, so it stays a single segment even when it contains a slash;
    // "a/b" does not turn into two levels of the path.
    return firestoreUrl(collectionPath.split(QLatin1Char('/')) << documentId);
}

QByteArray FirebaseClient::writeBody(const QVariantMap& data) const
{
    QJsonObject body;
    // Firestore expects the typed values under "fields"; fireStoreFieldsFromMap() supplies them.
    // Every single-document write uses this body.
    body.insert(QStringLiteral("fields"), QJsonObject::fromVariantMap(fireStoreFieldsFromMap(data)));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// ---- Top-level documents -----------------------------------------------------------------

QVariantMap FirebaseClient::fetchRootDocument(const QString& collection, const QString& documentId)
{
    // Missing configuration or a blank argument gives an empty map without a call to fail(), so
    // the result looks the same as for a document that does not exist.
    if (!isConfigured() || collection.trimmed().isEmpty() || documentId.trimmed().isEmpty())
        return QVariantMap();
    const QUrl url = rootDocumentUrl(collection, documentId);
    if (url.isEmpty()) {
        fail(kInvalidDocumentPath, false);
        return QVariantMap();
    }
    const Reply reply = send(QStringLiteral("GET"), url);
    if (reply.ok())
        return parseDocumentResponse(reply.body);
    // A document that does not exist is an ordinary outcome here: the map is empty and no message
    // is set. Other failures are reported and signalled.
    if (reply.status == 404)
        return QVariantMap();
    fail(QStringLiteral("Root document fetch failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return QVariantMap();
}

bool FirebaseClient::readsBusiness(const QString& businessId)
{
    if (!isConfigured() || isNoBusiness(businessId))
        return false;
    const QUrl url = rootDocumentUrl(QStringLiteral("businesses"), businessId.trimmed());
    // The read itself is the test: a 2xx answer means the rules let this user in. A refusal, a
    // missing document and a network error all give false, and none of them goes through fail()
    // here.
    return !url.isEmpty() && send(QStringLiteral("GET"), url).ok();
}

bool FirebaseClient::writeRootDocument(const QString& collection, const QString& documentId,
                                       const QVariantMap& data)
{
    if (!isConfigured()) {
        fail(QStringLiteral("Firebase is not configured."), true);
        return false;
    }
    // Checked after trimming, as rootDocumentUrl() trims too: an id of blanks would otherwise
    // become an empty path segment.
    if (collection.trimmed().isEmpty() || documentId.trimmed().isEmpty()) {
        fail(QStringLiteral("collection and documentId required"), false);
        return false;
    }
    const QUrl url = rootDocumentUrl(collection, documentId);
    if (url.isEmpty()) {
        fail(kInvalidDocumentPath, false);
        return false;
    }
    // No field mask: the document is created or all its fields are replaced.
    const Reply reply = send(QStringLiteral("PATCH"), url, writeBody(data), kJson);
    if (reply.ok())
        return true;
    fail(QStringLiteral("Root document write failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return false;
}

// ---- Business documents --------------------------------------------------------------------

QString FirebaseClient::writableBusiness(const QString& businessId)
{
    // Cleared before the checks, so that a message found after an empty result belongs to this
    // call and not to an earlier one.
    m_lastError.clear();
    if (!isConfigured()) {
        fail(kNotConfiguredLong, true);
        return QString();
    }
    const QString business = resolvedBusinessId(businessId);
    // Tested on the resolved id, so the current business is held to the same rule as one passed
    // in: the placeholder names are refused before any request is built.
    if (isNoBusiness(business)) {
        fail(kBusinessNotReady, true);
        return QString();
    }
    return business;
}

// Writes one whole document of a business. With business "b1", collection "products" and id "p7"
// it sends a PATCH to businesses/b1/products/p7, which creates the document or replaces all its
// fields; a field absent from data is therefore gone afterwards.
bool FirebaseClient::createOrUpdateDocument(const QString& collection, const QString& documentId,
                                            const QVariantMap& data, const QString& businessId)
{
    const QString business = writableBusiness(businessId);
    if (business.isEmpty())
        return false;
    const QString path = normalizedCollectionPath(collection, business);
    if (path.isEmpty()) {
        fail(kInvalidCollection, true);
        return false;
    }

    Reply reply;
    // Without an id the POST goes to the collection and Firestore picks the id. That id is not
    // handed back, and repeating such a call adds another document.
    if (documentId.isEmpty()) {
        reply = send(QStringLiteral("POST"), businessCollectionUrl(path), writeBody(data), kJson);
    } else {
        const QUrl url = businessDocumentUrl(path, documentId);
        if (url.isEmpty()) {
            fail(kInvalidDocumentPath, true);
            return false;
        }
        reply = send(QStringLiteral("PATCH"), url, writeBody(data), kJson);
    }

    if (reply.ok()) {
        emit syncFinished(true, QStringLiteral("Document synced to Firestore"));
        return true;
    }
    // Status 0 means no HTTP answer arrived, so there is no body worth quoting and the network
    // library's text is used instead.
    if (reply.status == 0)
        fail(QStringLiteral("Firestore write failed (network error: %1)").arg(reply.errorText), true);
    else
        fail(QStringLiteral("Firestore write failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return false;
}

bool FirebaseClient::commitDocuments(const QList<DocumentWrite>& writes, const QString& businessId)
{
    const QString business = writableBusiness(businessId);
    if (business.isEmpty())
        return false;
    // Comes after the business check: an empty list succeeds without a request, but only when the
    // client is configured and a business is ready.
    if (writes.isEmpty())
        return true;
    // 500 writes pass and 501 are refused as a whole. The list is not split here, since separate
    // commits would lose the all-or-nothing result; a caller with more has to divide it and accept
    // that.
    if (writes.size() > kCommitWrites) {
        fail(QStringLiteral("A commit holds at most %1 writes.").arg(kCommitWrites), false);
        return false;
    }
    // A write names its document by resource name, not by URL, so the parts are joined without
    // percent-encoding. The two-argument arg() fills both places in one pass, so a "%2" inside the
    // project id would not be taken for a placeholder.
    const QString root = QStringLiteral("projects/%1/databases/%2/documents/").arg(m_projectId, m_databaseId);
    QJsonArray list;
    // The whole list is checked while the body is built and before anything is sent, so one bad
    // entry returns false with no document written.
    for (const DocumentWrite& write : writes) {
        const QString path = normalizedCollectionPath(write.collection, business);
        // A path the document URL refuses is refused here too.
        if (path.isEmpty() || write.documentId.isEmpty() || businessDocumentUrl(path, write.documentId).isEmpty()) {
            fail(kInvalidDocumentPath, true);
            return false;
        }
        // An update without a field mask replaces the whole document or creates it, the same
        // effect as the PATCH in createOrUpdateDocument().
        list.append(QJsonObject{
            {QStringLiteral("update"),
             QJsonObject{{QStringLiteral("name"), root + path + QLatin1Char('/') + write.documentId},
                         {QStringLiteral("fields"), QJsonObject::fromVariantMap(fireStoreFieldsFromMap(write.data))}}}});
    }
    QUrl url = firestoreUrl({});
    // The commit belongs to the database's document root, not to a collection: ":commit" is joined
    // to the last path segment without a slash. Changing only the path keeps any query the URL
    // carries.
    url.setPath(url.path() + QStringLiteral(":commit"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("writes"), list}}).toJson(QJsonDocument::Compact);
    const Reply reply = send(QStringLiteral("POST"), url, body, kJson);
    // Success is reported by the return value alone; unlike createOrUpdateDocument(), no
    // syncFinished is emitted.
    if (reply.ok())
        return true;
    if (reply.status == 0)
        fail(QStringLiteral("Firestore commit failed (network error: %1)").arg(reply.errorText), true);
    else
        fail(QStringLiteral("Firestore commit failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return false;
}

bool FirebaseClient::deleteDocument(const QString& collection, const QString& documentId,
                                    const QString& businessId)
{
    if (!isConfigured()) {
        fail(kNotConfiguredLong, true);
        return false;
    }
    const QString path = normalizedCollectionPath(collection, resolvedBusinessId(businessId));
    const QUrl url = businessDocumentUrl(path, documentId);
    // An empty path also gives an empty URL, so this one test covers both cases; the message then
    // tells a bad collection from a bad document id.
    if (url.isEmpty()) {
        fail(path.isEmpty() ? kInvalidCollection : kInvalidDocumentPath, true);
        return false;
    }
    const Reply reply = send(QStringLiteral("DELETE"), url, QByteArray(), kJson);
    // A document that is already gone counts as deleted, so a delete can be repeated after an
    // unclear outcome.
    if (reply.ok() || reply.status == 404)
        return true;
    if (reply.status == 0)
        fail(QStringLiteral("Firestore delete failed (network error: %1)").arg(reply.errorText), true);
    else
        fail(QStringLiteral("Firestore delete failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return false;
}

// The common start of both collection readers: it clears the old message, then checks
// configuration, business and path in that order. An empty result always comes with a message
// already set, so the readers just return.
QString FirebaseClient::readableCollectionPath(const QString& collection, const QString& businessId)
{
    m_lastError.clear();
    if (!isConfigured()) {
        fail(kNotConfiguredLong, true);
        return QString();
    }
    const QString business = resolvedBusinessId(businessId);
    if (isNoBusiness(business)) {
        fail(kBusinessNotReady, true);
        return QString();
    }
    const QString path = normalizedCollectionPath(collection, business);
    // The URL is built once as a trial, because a path can be well-formed and still be refused by
    // firestoreUrl(); the readers can then build it again without a check of their own.
    if (path.isEmpty() || businessCollectionUrl(path).isEmpty()) {
        fail(kInvalidCollection, true);
        return QString();
    }
    return path;
}

// Reads a whole collection by following nextPageToken until a page comes without one. The result
// is all or nothing: a failure on any page discards the pages already read, so a caller never
// mistakes part of a collection for all of it. An empty list with an empty lastError() means the
// collection holds no readable documents.
QList<QVariantMap> FirebaseClient::fetchCollection(const QString& collection,
                                                   const QString& businessId, int pageSize)
{
    const QString path = readableCollectionPath(collection, businessId);
    if (path.isEmpty())
        return {};
    const QUrl collectionUrl = businessCollectionUrl(path);

    // Zero and negative sizes fall back to 100, and larger ones are capped: -5 gives 100, 250
    // stays 250, 5000 gives 1000.
    const int size = qBound(1, pageSize > 0 ? pageSize : 100, 1000);
    QList<QVariantMap> documents;
    QString pageToken;
    // Every token received is kept, not just the last one, so that a longer cycle is noticed too:
    // with answers A, B, A the third page ends the loop.
    QStringList seenTokens;
    int skipped = 0;

    for (;;) {
        // Encoded by hand: page tokens may hold "+", which a query would read as a blank.
        QByteArray query = "pageSize=" + QByteArray::number(size);
        if (!pageToken.isEmpty())
            query += "&pageToken=" + QUrl::toPercentEncoding(pageToken);
        query += "&key=" + QUrl::toPercentEncoding(m_apiKey); // "key" goes last
        QUrl url = collectionUrl;
        // The query is set on a fresh copy of the collection URL each round, so tokens do not pile
        // up. Strict mode keeps the escapes made above: a token "a+b" travels as "a%2Bb".
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

        const Reply reply = send(QStringLiteral("GET"), url);
        if (!reply.ok()) {
            qWarning() << "[FIREBASE] fetchCollection(" << path << ") HTTP" << reply.status
                       << "network error:" << masked(reply.errorText)
                       << "body:" << masked(QString::fromUtf8(reply.body));
            if (reply.status == 0)
                fail(QStringLiteral("Firestore fetch failed (network error: %1)").arg(reply.errorText), true);
            else
                fail(QStringLiteral("Firestore fetch failed: %1").arg(QString::fromUtf8(reply.body)), true);
            return {};
        }

        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &parseError);
        // Catches both broken JSON and valid JSON of another shape; in the second case the logged
        // parse error reports no error.
        if (!doc.isObject()) {
            qWarning() << "[FIREBASE] fetchCollection(" << path << ") JSON parse error:"
                       << parseError.errorString() << "raw body:" << masked(QString::fromUtf8(reply.body));
            fail(QStringLiteral("Invalid Firestore response."), true);
            return {};
        }
        const QJsonObject page = doc.object();
        // A page without "documents" gives an empty array, so an empty collection passes through
        // the loop once and returns an empty list without a message.
        const QJsonArray elements = page.value(QStringLiteral("documents")).toArray();
        for (const QJsonValue& element : elements) {
            if (!element.isObject()) {
                ++skipped;
                continue;
            }
            const QVariantMap record = documentRecord(element.toObject());
            // An entry that yields no record is counted and left out instead of failing the read.
            // The count is only logged; lastError() does not mention it.
            if (record.isEmpty())
                ++skipped;
            else
                documents.append(record);
        }

        const QString next = page.value(QStringLiteral("nextPageToken")).toString();
        if (next.isEmpty())
            break;
        // Without this check a repeated token would request the same pages endlessly and grow the
        // list without limit.
        if (seenTokens.contains(next)) {
            qWarning() << "[FIREBASE] fetchCollection(" << path
                       << ") stopped on a repeated page token.";
            fail(QStringLiteral("Firestore pagination returned a repeated page token."), true);
            return {};
        }
        seenTokens.append(next);
        pageToken = next;
    }

    if (skipped > 0) {
        qWarning() << "[FIREBASE] fetchCollection(" << path << ") skipped" << skipped
                   << "document(s) that could not be parsed.";
    }
    return documents;
}

// Reads the documents whose field is at or after a given text, in pages joined by a cursor made of
// the last document's field value and name. Like fetchCollection(), it drops everything read so
// far when a page fails.
QList<QVariantMap> FirebaseClient::fetchCollectionFrom(const QString& collection, const QString& field,
                                                       const QString& from, const QString& businessId, int pageSize)
{
    // A query runs on the collection's parent, the business document.
    const QString path = readableCollectionPath(collection, businessId);
    if (path.isEmpty())
        return {};
    const QStringList segments = path.split(QLatin1Char('/'));
    // Exactly three segments are accepted, "businesses/<id>/<collection>". The first two form the
    // parent that the query runs on, the last becomes collectionId. A deeper path such as
    // businesses/b1/jobs/j1/parts has five and is refused.
    QUrl url = segments.size() == 3 ? firestoreUrl(segments.mid(0, 2)) : QUrl();
    if (url.isEmpty() || field.isEmpty()) {
        fail(kInvalidCollection, true);
        return {};
    }
    // The path is read and set again in encoded form, so an escaped character within a segment,
    // such as %2F, is neither decoded nor escaped a second time.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(":runQuery"), QUrl::StrictMode);

    const int size = qBound(1, pageSize > 0 ? pageSize : 500, 1000);
    QList<QVariantMap> documents;
    QString afterValue;
    QString afterName;
    const auto fieldRef = [](const QString& name) { return QJsonObject{{QStringLiteral("fieldPath"), name}}; };
    for (;;) {
        // Sorting by field and then by __name__ gives documents with equal values a fixed order,
        // which the cursor depends on. With a limit of 2 and values a=1, b=2, c=2, the first page
        // ends at b; the next starts after (2, b) and still finds c, which a cursor on the value
        // alone would skip.
        QJsonObject query{
            {QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), segments.last()}}}},
            {QStringLiteral("where"),
             QJsonObject{{QStringLiteral("fieldFilter"),
                          QJsonObject{{QStringLiteral("field"), fieldRef(field)},
                                      {QStringLiteral("op"), QStringLiteral("GREATER_THAN_OR_EQUAL")},
                                      {QStringLiteral("value"), QJsonObject{{QStringLiteral("stringValue"), from}}}}}}},
            {QStringLiteral("orderBy"),
             QJsonArray{QJsonObject{{QStringLiteral("field"), fieldRef(field)},
                                    {QStringLiteral("direction"), QStringLiteral("ASCENDING")}},
                        QJsonObject{{QStringLiteral("field"), fieldRef(QStringLiteral("__name__"))},
                                    {QStringLiteral("direction"), QStringLiteral("ASCENDING")}}}},
            {QStringLiteral("limit"), size}};
        // The name marks whether a page has been read: it is empty only in the first round, while
        // the field value may rightly be an empty string.
        if (!afterName.isEmpty()) {
            // The next page starts right after the last document read.
            query.insert(QStringLiteral("startAt"),
                         QJsonObject{{QStringLiteral("values"),
                                      QJsonArray{QJsonObject{{QStringLiteral("stringValue"), afterValue}},
                                                 QJsonObject{{QStringLiteral("referenceValue"), afterName}}}},
                                     {QStringLiteral("before"), false}});
        }
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("structuredQuery"), query}}).toJson(QJsonDocument::Compact);
        const Reply reply = send(QStringLiteral("POST"), url, body, kJson);
        if (!reply.ok()) {
            qWarning() << "[FIREBASE] fetchCollectionFrom(" << path << ") HTTP" << reply.status
                       << "network error:" << masked(reply.errorText) << "body:" << masked(QString::fromUtf8(reply.body));
            if (reply.status == 0)
                fail(QStringLiteral("Firestore fetch failed (network error: %1)").arg(reply.errorText), true);
            else
                fail(QStringLiteral("Firestore fetch failed: %1").arg(QString::fromUtf8(reply.body)), true);
            return {};
        }
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        // runQuery answers with an array of results, not with the object that a collection listing
        // returns.
        if (!doc.isArray()) {
            fail(QStringLiteral("Invalid Firestore response."), true);
            return {};
        }
        int read = 0;
        QString lastValue;
        QString lastName;
        for (const QJsonValue& element : doc.array()) {
            // An element may carry only a read time and no document, as happens when nothing
            // matches. Such elements are passed over and do not count towards the page.
            const QJsonObject document = element.toObject().value(QStringLiteral("document")).toObject();
            if (document.isEmpty())
                continue;
            // Counted before the record is decoded, and the cursor moves along with it. A document
            // that yields no record is left out of the result but still fills its place, so it
            // cannot make a full page look like the last.
            ++read;
            lastName = document.value(QStringLiteral("name")).toString();
            lastValue = document.value(QStringLiteral("fields")).toObject().value(field).toObject()
                            .value(QStringLiteral("stringValue")).toString();
            const QVariantMap record = documentRecord(document);
            if (!record.isEmpty())
                documents.append(record);
        }
        // A page shorter than the limit is the last. With a limit of 500, 1200 documents take
        // three requests (500, 500, 200); 1000 also take three, the third coming back empty.
        if (read < size)
            break;
        // A service that does not move on would page forever.
        if (lastName.isEmpty() || (lastName == afterName && lastValue == afterValue)) {
            // Reached when a full page ends without a document name or on the very document the
            // cursor already stood at.
            fail(QStringLiteral("Firestore pagination returned a repeated page token."), true);
            return {};
        }
        afterValue = lastValue;
        afterName = lastName;
    }
    return documents;
}

QVariantMap FirebaseClient::fetchDocument(const QString& collection, const QString& documentId,
                                          const QString& businessId)
{
    // Returns before the message is cleared, so after a call with an empty id lastError() still
    // holds whatever was there.
    if (documentId.isEmpty())
        return QVariantMap();
    // Callers tell a missing document from a failed read by the message, so a read that
    // is sent starts without the last call's.
    m_lastError.clear();
    const QString path = normalizedCollectionPath(collection, resolvedBusinessId(businessId));
    const QUrl url = businessDocumentUrl(path, documentId);
    if (url.isEmpty()) {
        fail(path.isEmpty() ? kInvalidCollection : kInvalidDocumentPath, true);
        return QVariantMap();
    }
    const Reply reply = send(QStringLiteral("GET"), url);
    if (reply.ok())
        return parseDocumentResponse(reply.body);
    // The service's answer is quoted in the message, a 404 included; fetchRootDocument() by
    // contrast returns quietly for a missing document.
    fail(QStringLiteral("Firestore document fetch failed: %1").arg(QString::fromUtf8(reply.body)), true);
    return QVariantMap();
}

// ---- Fixed readers and writers ---------------------------------------------------------------

QList<QVariantMap> FirebaseClient::fetchProducts(const QString& businessId)
{
    // This and the readers below use fetchCollection()'s default of 100 documents a page, and pass
    // an empty businessId on to mean the current business.
    return fetchCollection(QStringLiteral("products"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchCustomers(const QString& businessId)
{
    return fetchCollection(QStringLiteral("customers"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchSuppliers(const QString& businessId)
{
    return fetchCollection(QStringLiteral("suppliers"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchPurchases(const QString& businessId)
{
    return fetchCollection(QStringLiteral("purchases"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchSales(const QString& businessId)
{
    return fetchCollection(QStringLiteral("sales"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchJobs(const QString& businessId)
{
    // Jobs are stored under "jobsheets"; syncJob() must write to the same name for its records to
    // be found here.
    return fetchCollection(QStringLiteral("jobsheets"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchDevices(const QString& businessId)
{
    return fetchCollection(QStringLiteral("devices"), businessId);
}

QList<QVariantMap> FirebaseClient::fetchTechnicians(const QString& businessId)
{
    return fetchCollection(QStringLiteral("technicians"), businessId);
}

// The common body of the sync methods: it takes the document id from the record itself, then
// writes the record whole, id field included, to the current business.
bool FirebaseClient::syncRecord(const QVariantMap& record, const QString& idKey,
                                const QString& collection, const QString& missingIdMessage)
{
    const QString id = record.value(idKey).toString();
    // A missing key and an empty value both end here; a number such as 42 is usable and becomes
    // "42". The check matters because createOrUpdateDocument() treats an empty id as a request for
    // a new document, so each sync of such a record would add a duplicate.
    if (id.isEmpty()) {
        fail(missingIdMessage, true);
        return false;
    }
    return createOrUpdateDocument(collection, id, record, currentBusinessId());
}

bool FirebaseClient::syncProduct(const QVariantMap& record)
{
    // Products keep their id under the plain key "id", while the other records use a key of their
    // own such as "customer_id".
    return syncRecord(record, QStringLiteral("id"), QStringLiteral("products"),
                      QStringLiteral("Product id is required for Firebase sync."));
}

bool FirebaseClient::syncCustomer(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("customer_id"), QStringLiteral("customers"),
                      QStringLiteral("Customer id is required for Firebase sync."));
}

bool FirebaseClient::syncSupplier(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("supplier_id"), QStringLiteral("suppliers"),
                      QStringLiteral("Supplier id is required for Firebase sync."));
}

bool FirebaseClient::syncPurchase(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("purchase_id"), QStringLiteral("purchases"),
                      QStringLiteral("Purchase id is required for Firebase sync."));
}

bool FirebaseClient::syncSale(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("sale_id"), QStringLiteral("sales"),
                      QStringLiteral("Sale id is required for Firebase sync."));
}

bool FirebaseClient::syncJob(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("job_id"), QStringLiteral("jobsheets"),
                      QStringLiteral("Job id is required for Firebase sync."));
}

bool FirebaseClient::syncDevice(const QVariantMap& record)
{
    return syncRecord(record, QStringLiteral("device_id"), QStringLiteral("devices"),
                      QStringLiteral("Device id is required for Firebase sync."));
}

bool FirebaseClient::syncTechnician(const QVariantMap& record)
{
    // Technicians are identified by employee_id, so the key does not follow from the collection's
    // name as it does for most of the others.
    return syncRecord(record, QStringLiteral("employee_id"), QStringLiteral("technicians"),
                      QStringLiteral("Technician employee_id is required for Firebase sync."));
}
