#pragma once

// A salary slip paid on one device while another cancelled it apart (and perhaps generated the
// month again, or paid that again). A slip is paid or cancelled once, as on one device: the
// first of the two to reach the server stands. A cancel (the slip's deletion, its lines' and
// history's, or a copy of the month generated again) that meets the payment the server holds
// is refused, and so is a payment that meets the cancel the server holds (the slip deleted by
// a deletion of that very making, or generated again since); each as a meeting of the slip
// ("slip_cancelled"), answered with the slip, its history and its lines as the server holds
// them, and listed through the conflict entries (standinconflicts.h). The refused device makes
// the slip what the server holds and gives back its own payment's money.
//
// A deletion names the making it takes away (`made_uid`): one of a making the server no longer
// holds (the slip generated again meanwhile) takes nothing away, and is acknowledged as done.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Standin {

class Server;
class Store;

namespace SlipMeetings {

inline constexpr char kSlipCancelled[] = "slip_cancelled";

// The server's table of the makings of slips it took a cancel of.
bool prepare(Server& server, QString* error);

// A slip's deletion was taken: the making it named was cancelled (a payment of that making
// met the cancel, whatever the slip holds since).
bool noteCancelled(Store& store, qint64 businessId, const QString& slipId, const QJsonObject& marker);

// A slip, one of its lines or its history record.
bool isSlipPart(const QString& recordType);

// An HR record each making of which carries a mark of its own (a slip, its lines and history,
// a leave).
bool namesMakings(const QString& recordType);

// Whether a deletion of an HR record that names its making (`marker`) meets another making of
// the record the server holds (`held`: payload, deleted, ...): nothing of what it names is
// left to take away.
bool deletesAnotherMaking(const QJsonObject& held, const QJsonObject& marker);

struct Met
{
    QString reason;      // empty: the write is taken
    QString slip;        // the slip's record id
    QJsonObject heldSlip; // the slip as the server holds it (payload, deleted, version, device_uuid)
    QString mark;        // names the meeting: the making and the payment that met
};

// Why a write of a slip's part by `device` is refused; `written` as it would be stored (a
// deletion's marker for a deletion).
Met weigh(Store& store, qint64 businessId, const QString& device, const QString& recordType, const QString& recordId,
          bool deleting, const QJsonObject& written);

// The answer's parts beside the record refused: the slip, its history and its lines as the
// server holds them ({"slip": {...}, "history": {...}, "lines": [{record_id, payload, deleted}]}).
QJsonObject heldParts(Store& store, qint64 businessId, const Met& met);

} // namespace SlipMeetings
} // namespace Standin
