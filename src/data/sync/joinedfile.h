#pragma once

class QSqlDatabase;

// A business file that held nothing of its own when its business was first opened on this
// device (a new shop, or a till joining a shop whose records are all on the server). The
// one-time sync passes that re-send whole tables exist for files an older program wrote
// without queuing every change; such a file has nothing for them, and what its first pull
// brings is the server's, not this device's to send back.
namespace JoinedFile {

// Marks the file when it holds no business records yet; a file once marked stays marked.
// Called before the first pull of a session.
void markIfEmpty(const QSqlDatabase& db);
bool heldNothingOfItsOwn(const QSqlDatabase& db);

} // namespace JoinedFile
