// The record mappings over the API's JSON records, a query job's CSV records,
// and the row that only lists the fields a mapping reads (the field list of a
// query).
#include "RecordMappingRows.h"
#include "salesforce/SfCsvRow.h"
#include "salesforce/SfJsonRow.h"

TESSMARK_MAP_ROWS(SfJsonRow)
TESSMARK_MAP_ROWS(SfCsvRow)
TESSMARK_MAP_ROWS(FieldListRow)
