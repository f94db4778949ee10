/*
 * Supplies fixed input for tests of the job documents: a shop header, and a job made by passing a
 * raw record and a parts list through JobPrint::makeInfo. Both functions build a new value on each
 * call, so a test can change its copy without affecting another test.
 */
#pragma once

#include "printing/jobprint.h"

#include <QVariantMap>

// One shop and one repair job with every field filled, for the tests of the job documents:
// 1500 estimated, 700 settled of which 200 was a discount granted at collection.
namespace JobPrintSamples {

inline JobPrint::Shop shop()
{
    JobPrint::Shop sh;
    sh.name = QStringLiteral("Kestrova Mobile Care");
    sh.sub = QStringLiteral("Phones, tablets and laptops");
    sh.address = QStringLiteral("12 Lake Road, Dhaka");
    sh.phone = QStringLiteral("01700-000000");
    sh.email = QStringLiteral("care@example.com");
    sh.website = QStringLiteral("example.com");
    sh.footer = QStringLiteral("Open every day 10-8");
    sh.currency = QStringLiteral("Tk");
    return sh;
}

inline JobPrint::Info job()
{
    // The amounts hang together: 700 - 200 = 500 was settled in money, and 1500 - 700 = 800 is
    // still open. A change to one of them shifts these remainders.
    const QVariantMap record{{"job_id", "JS-2026-000042"},       {"status", "Waiting for Parts"},
                             {"priority", "High"},               {"customer_name", "Rahim Uddin"},
                             {"customer_phone", "01811-223344"}, {"customer_id", "CUS00007"},
                             {"device_category", "Phone"},       {"device_brand", "Acme"},
                             {"device_model", "X1"},             {"serial_number", "IMEI 3569"},
                             {"technician_name", "Tim"},         {"problem", "No power after a fall"},
                             {"diagnosis", "Board short"},       {"estimated_cost", 1500},
                             {"paid_amount", 700},               {"due_discount", 200},
                             {"payment_method", "cash"},         {"job_date", "2026-03-05 14:07:00"},
                             {"delivery_date", "2026-03-08"},    {"created_by", "Rina"}};
    // One part has a whole quantity and a text, the other a fractional quantity of 1.5 and an
    // empty text.
    return JobPrint::makeInfo(record, {{QStringLiteral("Battery"), 2, QStringLiteral("original")},
                                       {QStringLiteral("Screen"), 1.5, QString()}});
}

} // namespace JobPrintSamples
