#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDate;

// Purchase returns of raw materials: materials of a Posted purchase go back to the
// supplier. A return takes the quantities out of the branch's stock ("Supplier Return"
// rows under the return number, at what the material cost on that purchase: its receipts
// there; what the supplier allows beyond or short of that is a gain or a loss of the
// return's day on the profit and loss), lowers the purchase's net total by what it is worth, and
// splits that worth into a refund the supplier pays back into a money account (the paid
// amount goes down by it) and the rest, which comes off the purchase's due. Editing a
// return reverses it and writes it again under the same number; deleting reverses it.
//
// A return line is a list of four values: material code, quantity, unit, unit price.
namespace MfgReturns {

// A quantity as the return screens and messages write it: three decimals, then no
// trailing zeros and no trailing point (2.5, 3, 0.125; 0.0004 is 0).
QString qtyText(double value);

// One purchase's share of a supplier-wise return.
struct Part
{
    QString purchaseNo;
    QList<QList<QVariant>> lines;
    double refund = 0.0;
};

// Writes one return inside the transaction the caller holds (false: the caller rolls
// back). An empty `editNo` makes a new return under the next "MRET-" number; otherwise
// that return is reversed first and written again under its number. Lines of one
// material are checked together against what the purchase still has to return and the
// stock. Every material code touched goes to *codesOut once (the old return's first).
bool saveCore(const QString& editNo, const QString& purchaseNo, const QDate& date, const QString& reason,
              const QString& notes, const QList<QList<QVariant>>& lines, double refund, const QString& method,
              int accountId, QStringList* codesOut, QString* newNo, QString* err);

// saveCore in a transaction of its own.
bool save(const QString& editNo, const QString& purchaseNo, const QDate& date, const QString& reason,
          const QString& notes, const QList<QList<QVariant>>& lines, double refund, const QString& method,
          int accountId, QString* newNo, QString* err);

// One new return per part, all in one transaction: every purchase gets its return or
// none does ("<purchase>: <reason>" names the one that failed). A part worth nothing is
// left out and named in *skipped; when every part is, nothing is stored and the save is
// refused. *newNos gets the numbers in the order of the parts.
bool saveSupplierWise(const QDate& date, const QString& reason, const QString& notes, const QList<Part>& parts,
                      const QString& method, int accountId, QStringList* newNos, QString* err,
                      QStringList* skipped = nullptr);

// Undoes one return inside the caller's transaction: stock back, the purchase's figures
// restored, the refund's posting, payment row and link removed. A refund about to be
// deposited again in the same transaction (`newInflow` into `newAccount`) counts towards
// the balance the refund is taken back from.
bool reverse(const QString& returnNo, QStringList* codes, QString* err, double newInflow = 0.0, int newAccount = 0);

// Deletes one return (reverse in a transaction of its own); its number is never drawn again.
bool remove(const QString& returnNo, QString* err = nullptr);

// ---- Reads of the return screens --------------------------------------------------------

struct Item
{
    QString code;
    QString name; // the code when the material is gone
    double quantity = 0.0;
    QString unit;
    double unitPrice = 0.0;
    double lineTotal = 0.0;
};

struct Stored
{
    QString returnNo;
    QString purchaseNo;
    QString date;
    QString supplier;
    QString reason;
    QString notes;
    QString createdAt;
    double total = 0.0;
    double refund = 0.0;
    QString refundMethod;
    int accountId = 0;
    QString accountName; // empty when there is none
    bool adjusted = false;
    // What the return took off the purchase's net total (its amount, unless the net ran out).
    double netReduction = 0.0;
    QList<Item> items;              // in stored order
    QMap<QString, double> quantity; // by material
};

// The return `returnNo` of `branchId`; false when there is none.
bool read(const QString& returnNo, int branchId, Stored* stored);

// One material of a purchase as the return dialog lists it.
struct PurchaseMaterial
{
    QString code;
    QString name;
    QString unit;
    double purchased = 0.0;
    double price = 0.0; // quantity-weighted average of the purchase's lines
    double alreadyReturned = 0.0;
};

struct PurchaseFigures
{
    QString supplier;
    QString date;
    double net = 0.0;
    double paid = 0.0;
    double due = 0.0;
    QString status;
};

// The purchase's figures; false when the branch has no such purchase.
bool purchaseFigures(const QString& purchaseNo, int branchId, PurchaseFigures* figures);

// The materials of the purchase in the order they first appear on it, with what the
// purchase's other returns (all but `exceptReturn`) took back.
bool purchaseMaterials(const QString& purchaseNo, int branchId, const QString& exceptReturn,
                       QList<PurchaseMaterial>* materials);

// The suppliers of the branch's Posted purchases, each name once whatever its case or
// blanks, in name order. One look-up per supplier, however many purchases they have.
QStringList suppliers(int branchId);

} // namespace MfgReturns
