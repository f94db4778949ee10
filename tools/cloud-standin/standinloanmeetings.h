#pragma once

// A loan deleted on one device while another repaid it (or changed it) apart: the first to
// reach the server stands. A deletion that meets repayments the server holds of the loan is
// refused, and so is a copy of a loan, or a repayment of one, that meets the loan's deletion;
// each as a meeting of the loan ("loan_deleted"), answered with the loan as the server holds
// it and listed through the conflict entries (standinconflicts.h). The refused device takes
// its own work back: the loan comes back with what it holds, or goes with its repayment's
// money given back.

#include "standinstore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Standin::LoanMeetings {

inline constexpr char kLoanDeleted[] = "loan_deleted";

bool isLoanRecord(const QString& recordType);

struct Met
{
    QString reason; // empty: the write is taken
    QString loan;   // the loan the meeting is of
    QJsonObject held; // the loan as the server holds it (payload, deleted, version, device_uuid)
};

// Why the write of a loan or a repayment is refused: `written` as it would be stored, `page`
// the records pushed with it (a repayment the page deletes does not stand in the way of its
// loan's deletion).
Met weigh(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, bool deleting,
          const QJsonObject& written, const QJsonArray& page);

} // namespace Standin::LoanMeetings
