#pragma once

// Small shared pieces of the due and payment-edit operations. Internal to the data layer.

#include "data/branches/branchcontext.h"
#include "core/money.h"
#include "data/dataerrors.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <cmath>

namespace Dues {

// Below this an amount counts as no amount.
inline constexpr double kNoAmount = 0.0001;
// Money compared to the cent.
inline constexpr double kCent = 0.009;
// A balance may dip this far below zero before a change is refused.
inline constexpr double kBalanceSlack = 0.005;

// Rounded to cents, halves away from zero: money's one rounding.
inline double cents(double value)
{
    return Money::cents(value);
}

// A branch a document may be written to: a real branch the user may reach, never the
// All Branches view.
inline bool usableBranch(int branchId)
{
    return BranchContext::instance().mayWriteIn(branchId);
}

inline QString money(double value)
{
    return QString::number(value, 'f', 2);
}

// A date written exactly as yyyy-MM-dd that names a real day.
inline bool isExactIsoDate(const QString& text)
{
    const QDate d = QDate::fromString(text, Qt::ISODate);
    return d.isValid() && d.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

// Prepares a statement written with numbered markers (?1, ?2, ...) that repeat a value:
// each marker becomes a plain one bound to its value in the order they appear.
inline bool prepareNumbered(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    static const QRegularExpression marker(QStringLiteral("\\?(\\d+)"));
    QString plain;
    QVariantList ordered;
    qsizetype last = 0;
    for (auto it = marker.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        plain += sql.mid(last, m.capturedStart() - last) + QLatin1Char('?');
        ordered.append(values.value(m.captured(1).toInt() - 1));
        last = m.capturedEnd();
    }
    plain += sql.mid(last);
    if (!q.prepare(plain))
        return false;
    for (const QVariant& v : std::as_const(ordered))
        q.addBindValue(v);
    return true;
}

using DataErrors::fail;

inline QString mfgSupplierNameById(const QSqlDatabase& db, const QString& supplierId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM suppliers WHERE supplier_id=?"));
    q.addBindValue(supplierId);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString().trimmed();
}

} // namespace Dues
