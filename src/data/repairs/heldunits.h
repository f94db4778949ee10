#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The units a customer holds under a sold line once RMA cases have exchanged some of them:
// a case whose customer side is done (Replaced or Completed) with a serial handed over in
// place of the faulty one moves the line's warranty, unchanged in its end, to that serial.
// The sale line itself keeps what was sold; the warranty page, its details, the repair
// counter's warranty look-up and the RMA serial look-up read the held units through here.
namespace HeldUnits {

struct Exchange
{
    QString saleId;
    int itemId = 0;
    QString from;
    QString to;
    QString rmaNo;
};

// The exchanges made for the lines of these sales, oldest case first.
QList<Exchange> forSales(const QStringList& saleIds);

// A line's serial text with each exchanged unit in place of the one it replaced (a unit
// exchanged twice shows the last one handed over).
QString heldSerials(const QString& serialText, const QString& saleId, int itemId, const QList<Exchange>& exchanges);
// "011 → 029 (RMA-000001)" for each exchange of the line, joined by "; "; empty when none.
QString exchangeText(const QString& serialText, const QString& saleId, int itemId, const QList<Exchange>& exchanges);

// The condition "<lineAlias>.id IN (...)" naming the sale lines whose unit was exchanged
// for a serial that holds `text` (contains, the user's % and _ matching themselves); its
// value appended to `binds`.
QString heldSerialCondition(const QString& lineAlias, const QString& text, QVariantList* binds);

// The sale and product behind a serial handed over by an RMA case, the newest such case;
// empty saleId when the serial was never handed over.
struct Origin
{
    QString saleId;
    int itemId = 0;
    QString rmaNo;
    QString replaced; // the faulty serial it took the place of
};
Origin originOf(const QString& serial);

} // namespace HeldUnits
