#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/recordrights.h"

namespace Standin {

class Store;

// One change a member asks the server to make to a record, in plain JSON on both back ends
// (the document store's typed fields are turned into plain values first), and how the
// members read a type: the program's own rule table (core/recordrights.h).
using RecordWrite = RecordRights::RecordWrite;
using RecordRead = RecordRights::RecordRead;

// The rights a member holds, as the program grants them: the owner and admins hold every
// key; anybody else holds the keys their role grants. A business keeps its changed role
// definitions as synced records (a branch role, or a "role_def_<role>" setting); a role
// without one grants what the program's built-in role grants (core/rolecatalogue.h).
class Rights
{
public:
    // The rights of `role` in a business of the business API.
    static Rights forApiMember(Store& store, qint64 businessId, const QString& role);
    // The rights of a role whose stored definition (its "permissions" as Firestore fields or
    // as plain JSON) is given; an empty definition falls back to the built-in role.
    static Rights forRole(const QString& role, const QSet<QString>& storedKeys, bool hasStoredDefinition);

    bool holdsAll() const { return m_all; }
    bool holds(const QString& key) const { return m_all || m_keys.contains(key); }

    // Empty when the member may make the change; otherwise the right (or rights, joined by
    // " or ") the change needs, for the refusal to name. Every record type the program
    // sends has its rule: a create needs the create right of the module the record belongs
    // to, an edit its edit right, a deletion the delete right of a document's module (a
    // document's lines and movements follow the document's edit right). A type the
    // program does not send is written by the owner and admins only.
    QString refusalFor(const RecordWrite& write) const;
    // The record to keep for an allowed change: a member who reads employees without pay
    // sends them back without it, and the pay stays as stored.
    QJsonObject keptRecord(const RecordWrite& write) const;
    // The same for the pharmacy's records: movements by the work they record (a sale, a
    // stock receipt, an adjustment), batches and medicine masters by the stock rights.
    QString pharmacyRefusal(const QString& recordType, const QJsonObject& payload) const;

    // The record as this member may read it: pay fields removed from an employee record
    // for a reader without "salary.view". Salary records are not for such a reader at all
    // (see readRule).
    QJsonObject forReader(const QString& recordType, const QJsonObject& payload) const;

    // Whether the member is served records of the type at all (its view rights).
    bool mayRead(const QString& recordType) const;
    // "'loans','installment_contracts',..." for NOT IN (...): every name of a type this
    // member is not served; empty when there is none.
    QString unreadableTypesSql() const;
    // The parts of the books (a purchase's postings and settlements, the books' own
    // accounts, ...) of the types read in parts that this member is not served.
    QStringList unreadableScopes() const;
    // Every name of a type this member is not served, as the program lists them.
    QStringList unreadableTypes() const;
    // The keys granted, sorted and joined ("*" for every key): what a change of them changes.
    QString grantedText() const;
    // Whether the member is served this record of the type (its type, then its part).
    bool mayReadRecord(const QString& recordType, const QJsonObject& payload) const;

    static RecordRead readRule(const QString& recordType);
    // The types (with every alias) whose rule the server knows.
    static QStringList knownTypes();
    static bool isKnownType(const QString& recordType);

    // The permission keys of a plain JSON map ({"sales.delete": true, ...}).
    static QSet<QString> keysOfJson(const QJsonObject& permissions);

private:
    RecordRights::Keys keys() const { return RecordRights::Keys(m_keys, m_all); }

    bool m_all = false;
    QSet<QString> m_keys;
};

} // namespace Standin
