#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace Standin {

class Store;
struct Request;

// What waits on a business's devices that the server did not take: each device says, with
// its pulls ("parked" in the query) and its pushes ("unsent" in the body), how many of its
// changes its outbox holds back, and the server keeps the newest reason it refused one of
// them for. The owner's and an admin's pulls are told of the other devices where something
// waits ("waiting_elsewhere"), so the owner's device says that its Sync page is not the whole
// shop's.
namespace Waiting {

// A pull's report: what the device holds back as it asks.
bool notePull(Store& store, const Request& r, const QString& device);
// A push's report: what the device held back before the page, and what of the page the
// server refused (listed even when the device reports nothing it holds back).
bool notePush(Store& store, const Request& r, const QString& device, const QJsonArray& refused);
// The pull answer's field (`,"waiting_elsewhere":[...]`) for an owner or admin: every other
// device of the business holding changes back, with its member, how many, the newest reason
// and when it last said so. Empty for anybody else.
QByteArray answerField(Store& store, const Request& r, const QString& device);

} // namespace Waiting
} // namespace Standin
