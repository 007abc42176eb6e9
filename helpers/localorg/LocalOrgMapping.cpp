// The record mappings over the local org's rows.
#include "RecordMappingRows.h"
#include "localorg/LocalOrg.h"

TESSMARK_MAP_ROWS(OrgRow)
// A load from the local org writes contacts and leads straight from the row.
template void MapContactRow<OrgRow, SFAddrView>(OrgRow&, SFAddrView&);
template void MapLeadRow<OrgRow, SFAddrView>(OrgRow&, SFAddrView&);
