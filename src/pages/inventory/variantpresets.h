#pragma once

#include <QString>
#include <QStringList>

// The fixed vocabularies the size and colour card offers to clothing and footwear shops.
// `mode` is a business mode value: Footwear gets the shoe lists, every other value the
// clothing lists. Pure functions; users go beyond them with custom chips and typed text.
QStringList variantSizeSystems(int mode);
QStringList variantSizePresets(int mode, const QString& system);
QStringList variantColorPresets(int mode);
QStringList variantCollectionPresets(int mode);
