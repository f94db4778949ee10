#pragma once

// A test's steps checked against the sheet's openings (OpeningsCheck::Watch): the test
// function fails, naming each day whose gap the steps since the watch began (or was last
// checked) moved, so a reader line a document leaves out shows as the equity it makes.

#include "support/openingscheck.h"

#include <QTest>

#define ORVANE_VERIFY_SHEET_STANDS(watch)                                                                         \
    do {                                                                                                          \
        const QStringList sheetMoved_ = (watch).moved();                                                          \
        QVERIFY2(sheetMoved_.isEmpty(), qPrintable(sheetMoved_.join(QLatin1Char('\n'))));                         \
    } while (false)
