#pragma once

// What the companion facade's sources share beyond the query routines: the one sync run
// they start (Sync Now, the first sync after sign-in). Internal to orvane_companion.

#include <QString>

#include <functional>

namespace MobileSync {

// One sync cycle: true on success, otherwise false with the engine's reason in *error
// (possibly empty). The default runs SyncManager::syncNow().
using Run = std::function<bool(QString* error)>;

bool run(QString* error);

// Puts another cycle in place (a test's scripted outcomes); an empty function puts the
// sync engine back.
void setRun(Run run);

} // namespace MobileSync

class QUrl;

namespace MobileDocuments {

// Hands a stored document to the platform's viewer; true when one took it. The default
// asks QDesktopServices; tests record the request instead.
using Opener = std::function<bool(const QUrl& url)>;

bool open(const QUrl& url);

// Puts another opener in place; an empty function puts the platform's back.
void setOpener(Opener opener);

} // namespace MobileDocuments
