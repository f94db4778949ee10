#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A restaurant order paid on one device while another cancelled it (or merged it into
// another order) apart. The bill stands on every device and on the server
// (core/restaurantordercopy.h): the order keeps its sale, its money and its dishes, and the
// cancel changes nothing of it. The device that cancelled lists the meeting once the pull
// that brought it the bill is done, and sends its entry (conflictentries.h), which the server
// takes as the entry of the refusal it noted of that cancel, so every device lists it once.
// The owner closes it by keeping the paid order: a bill is taken back by returning its sale,
// never by a choice here.
namespace RestaurantMeetings {

bool isMeetingReason(const QString& reason);

// Inside the pull's apply: the paid copy of the order met this device's cancel of it. Kept in
// the apply's transaction, to be listed after the pull.
bool noteMet(const QString& orderUuid, const QJsonObject& cancelled, const QJsonObject& paid, QString* error);

// After a pull, outside its guards (what is written here travels): every meeting noted is
// listed and its entry sent, each once.
void afterPull(const QString& businessId);

// What a side of an order's entry says, in the shop's words.
struct SideFigures
{
    QString order;      // the order's number
    bool paid = false;  // the side billed it
    double total = 0.0; // the bill
    double paidAmount = 0.0;
    QString sale;       // the sale that billed it
    QString reason;     // why the other side cancelled it
    QStringList dishes; // "2 × Kacchi"
};
SideFigures sideFigures(const QVariantMap& side);

// The owner's choice on the meeting: keeping the paid order closes it; the cancel is not
// kept over a bill (false, with what to do instead). `paidSide` is the entry's side in force.
bool choose(bool keepsPaid, const QVariantMap& paidSide, QString* error);

} // namespace RestaurantMeetings
