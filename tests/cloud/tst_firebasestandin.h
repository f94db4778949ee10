#pragma once

#include "support/cloudstandin.h"

#include <QByteArray>

// Empties the stand-in's Firestore documents, armed faults and journal, and sends this
// process's Firestore requests to it the way the Firestore emulator is reached.
inline void useFirestoreStandin(CloudStandin& standin)
{
    standin.command(QStringLiteral("firestore.clear"));
    standin.clearFaults();
    standin.clearJournal();
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(standin.port()));
}
