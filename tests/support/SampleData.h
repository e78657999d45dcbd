// The sample database of the tests: a folder of related desktop tables with keys,
// indexes, dates, money and memo fields, a few hundred rows, always the same.
//
//   Parts.db      Paradox, keyed on Code; Name, State ("New"/"Used"), Price (money), Added (date), Notes (memo);
//                 secondary index ByName (case-insensitive)
//   Items.db      Paradox, keyed on ItemNo; Code (→ Parts), CustNo (→ Customer), Qty, Ordered (date);
//                 secondary index ByCode
//   Customer.dbf  dBASE; CustNo, Company, City, Since (date), Balance, Remarks (memo);
//                 indexes ByCustNo (unique, primary), ByCompany (case-insensitive), ByCity
//   Cities.txt    ASCII (delimited, with Cities.sch); City, Country, Population
#pragma once

#include <QString>

namespace vandra::test {

struct SampleCounts {
    int parts = 60;
    int items = 300;
    int customers = 80;
    int cities = 12;
};

// Writes the sample tables into `folder` (created when missing), replacing sample tables of the same
// names. Throws on any failure; what was written before the failure stays.
SampleCounts writeSampleFolder(const QString &folder);

} // namespace vandra::test
