#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Who may write and who may read each record type the program sends, by the permission keys
// of the role (core/rolecatalogue.h). The cloud stand-in checks every pushed record and
// serves every pulled one by this one table, and the program's tests hold the program's own
// gates against it, so a change the desk allows is one the server accepts, and a device
// reads what its user may see.
namespace RecordRights {

// One change a member asks the server to make to a record, in plain JSON.
struct RecordWrite
{
    QString recordType;   // as sent: any alias of the type ("hr_employee", "sale_lines", ...)
    QString recordId;
    bool deleting = false;
    bool exists = false;  // the server holds a live copy: the change is an edit, else a create
    QJsonObject stored;   // that copy, when it exists
    QJsonObject written;  // the record as sent (empty for a deletion)
};

// Where a settlement of a due came from, as its `source` field says
// (data/documents/duesettlements.h writes them).
namespace DueSources {
inline constexpr const char* kCollection = "collection";     // a collection on the document itself
inline constexpr const char* kPartnerCollection = "partner"; // a customer's or supplier's payment spread
inline constexpr const char* kAdvance = "advance";           // an advance applied
inline constexpr const char* kInstallment = "installment";   // an installment's principal on its sale
inline constexpr const char* kReversal = "reversal";         // a due payment taken back
// Parts paid that no posting names the document for, written with the document:
inline constexpr const char* kOrderAdvance = "order_advance"; // a quotation's or order's advance, at conversion
inline constexpr const char* kDownPayment = "down_payment";   // an installment contract's down payment
inline constexpr const char* kExchange = "exchange";          // paid value a size exchange carried over
inline constexpr const char* kUnposted = "unposted";          // paid into no account
} // namespace DueSources

// How the members of a business read a record type.
enum class RecordRead {
    Open,       // every member
    WithoutPay, // every member, pay fields stripped for a reader without "salary.view"
    SalaryOnly, // holders of "salary.view" only
    ModuleView, // holders of the view right of one of the type's modules (or of its own view keys)
    Scoped,     // each record by the part of the books it belongs to (see readScope)
};

// The keys a member holds: every key for the owner and admins.
class Keys
{
public:
    Keys() = default;
    Keys(QSet<QString> keys, bool all)
        : m_keys(std::move(keys))
        , m_all(all)
    {
    }
    // The keys a permission map grants ({"sales.view": true, ...}); the owner's and an
    // admin's role id hold all.
    static Keys ofRole(const QString& roleId, const QVariantMap& permissions);

    bool all() const { return m_all; }
    bool holds(const QString& key) const { return m_all || m_keys.contains(key); }
    bool holdsAny(const QStringList& keys) const;

private:
    QSet<QString> m_keys;
    bool m_all = false;
};

// Empty when the member may make the change; otherwise the right (or rights, joined by
// " or ") the change needs. A create needs the create right of the module the record
// belongs to, an edit its edit right, a deletion the delete right of a document's module (a
// document's lines follow the document's edit right); some types are also written by the
// special keys of the work that writes them (the kitchen's status of an order). A type the
// program does not send is written by the owner and admins only.
QString refusalFor(const RecordWrite& write, const Keys& keys);
// The record to keep for an allowed change: figures the member may not set stay as stored.
QJsonObject keptRecord(const RecordWrite& write, const Keys& keys);
// Whether the figures a member sends on a record of the type are kept as sent (an account's
// balance and its stamp from who may edit the accounts); true for a type without such figures.
bool setsKeptFigures(const QString& recordType, const Keys& keys);
// The keys any one of which the writer of this stock movement holds: the create or edit right
// of the work of the document it belongs to, by its kind and note (a sale's, an edit's, a
// return's, a transfer's...).
QStringList movementWorkKeys(const QJsonObject& movement);
// The document a stock movement's note names, as the record type and id it travels under
// ("sales" "INV-1" for a sale's or its edit's, "sale_returns" for a return's); empty when
// its note names none. A bare number taken out is a sale's, one brought in a purchase's.
struct MovementDocument
{
    QString type;
    QString id;
};
MovementDocument movementDocument(const QJsonObject& movement);
// The quantity a movement moves, with the sign its kind gives it (an "OUT" takes away
// whatever sign it was sent with), as every device counts it.
double movementSignedQty(const QJsonObject& movement);
// The figures of a document that its records make (paid, due, status, ...): empty for a
// type that has none.
QStringList derivedFigures(const QString& recordType);
// The expiry exchange whose own expense this is (the cost of the fresh goods it handed out,
// of category "Expiry Replacement", leaving no account, its notes naming the exchange), or
// empty for any other expense.
QString expenseExchange(const QJsonObject& expense);

// What writing a settlement of a due needs, as the work on the desk that writes it: each
// entry is one way to hold it, its keys all held together. `source` and `documentType` as
// the record stores them; `namesPartnerPayment` when it is a share of a party's payment.
// Empty when no work of the program writes such a settlement (the owner's and admins' only).
QList<QStringList> settlementNeeds(const QString& source, const QString& documentType, bool namesPartnerPayment);
// The same for a party's due payment ("customer", "supplier"): collecting it, or changing
// or deleting it (`takingBack`).
QList<QStringList> partnerPaymentNeeds(const QString& partnerType, bool takingBack);

RecordRead readRule(const QString& recordType);
// Whether the member is served records of the type at all (a type read by parts of the
// books is: each record by its part, see mayReadRecord).
bool mayRead(const QString& recordType, const Keys& keys);
// The part of the books a record of a type read in parts belongs to: "sale", "purchase",
// "expense", "books", "payroll", "repair", "assets", "manufacturing", "restaurant", or
// "till" for an account money is posted to. Empty for every other type.
QString readScope(const QString& recordType, const QJsonObject& payload);
// Every part's name; the parts a member is served and is not.
QStringList readScopes();
bool mayReadScope(const QString& scope, const Keys& keys);
QStringList unreadableScopes(const Keys& keys);
// Whether the member is served this record: its type, then its part of the books.
bool mayReadRecord(const QString& recordType, const QJsonObject& payload, const Keys& keys);
// Every part of the books a posting may belong to (readScope of "account_transactions").
QStringList postingScopes();
// Whether the member is served every posting, whatever it was made for. Only then do the
// postings a device holds add up to each account's whole balance: a member served some parts
// only (a cashier: her sales' money, not the purchases paid from the same till) holds part of
// an account's postings, and what they add up to is no balance.
bool mayReadEveryPosting(const Keys& keys);
// Records of these types belong to the whole business and carry no branch; the test trims
// and lower-cases the type.
bool isBusinessWideType(const QString& recordType);
// The branches (their uuids, lower-case) a record belongs to: its own, and for a transfer
// the branch the stock or money leaves and the one it goes to. A branch's record sent while
// its business had one branch names none of them, only its sender's number for the branch:
// it is the main branch's (`mainBranch`, its uuid). Empty for a business-wide record. A
// member is served a record of a branch only if one of these was given to them.
QStringList recordBranches(const QString& recordType, const QJsonObject& payload, const QString& mainBranch);
// Every name (with every alias) of the types the member is not served.
QStringList unreadableTypes(const Keys& keys);
// The record as the member may read it: pay fields removed for a reader without
// "salary.view" where the type is read without pay.
QJsonObject forReader(const QString& recordType, const QJsonObject& payload, const Keys& keys);

// The types (with every alias) whose rule is known.
QStringList knownTypes();
bool isKnownType(const QString& recordType);
// The first name of the type's rule ("sales" for "sale"); the type itself when unknown.
QString canonicalType(const QString& recordType);

} // namespace RecordRights
