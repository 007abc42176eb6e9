// The record mappings over the local org's rows.
#include "RecordMappingRows.h"
#include "localorg/LocalOrg.h"

TESSMARK_MAP_ROWS(OrgRow)
