#pragma once

#include <QString>
#include <QStringList>

// The accessories a device is handed in with, as the Devices page and the job sheet's
// "+ Add Device" offer them. What is stored is each one's English word (its key), whatever
// language the boxes show; devices saved while the job sheet stored the shown words may
// hold their Bengali words, which read back as the keys.
namespace DeviceAccessories {

// Every accessory a box is offered for, in the job sheet's order.
const QStringList& names();

// The stored accessories text ("Charger, Cable, Stylus pen") with each offered accessory
// written in another language given as its key; other parts as they are.
QString asKeys(const QString& stored);

} // namespace DeviceAccessories
