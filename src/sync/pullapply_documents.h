#pragma once

// Installs the appliers of pulled quotations and orders, purchases and sales, returns and
// stock adjustments, accounts and their transactions, HR and installment records, expenses,
// assets, RMA records, expiry exchanges, repair jobs, devices and technicians.
void installPullAppliersDocuments();
