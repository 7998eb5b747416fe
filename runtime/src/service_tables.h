// The tables of the host's named services, as the broker hands them out.
#pragma once

#include "host/services.h"

namespace halvex::runtime::detail {

const PathQueryService& PathQueryTable();
const PathDataService& PathDataTable();
const MaskService& MaskTable();
const WorldTransformService& WorldTransformTable();
const ParamUtilsService& ParamUtilsTable();
const FillMatteService& FillMatteTable();
const Iterate8Service& Iterate8Table();

}  // namespace halvex::runtime::detail
