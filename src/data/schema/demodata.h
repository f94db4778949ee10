#pragma once

#include <QString>

// Example data for trying the program out and for developers' checks; nothing in the
// program calls these.
namespace DemoData {

// Default units, categories, brands and warranty periods, each list only into a master
// table that is still empty. Always true.
bool seedInventoryMasters();
// Seven customers, five devices, three technicians and five jobs, through the same writers
// a user's entries go through. Refused (false, with the reason) unless nobody is signed in
// and the file holds no customers, devices, technicians or jobs yet: on a live shop the
// records would be queued to the business's cloud and the jobs' advances would be money
// that no account holds.
bool seedSampleData(QString* err = nullptr);

} // namespace DemoData
