#pragma once

class QString;
class VqGrid;
class VqPlineList;

// Measures every structure of `list` (area, relief on `grid`, bounding and
// inscribed diameter), drops those outside the filters and names the others
// "<prefix>=<position>,<area/1000>,<relief>,<bounding>,<inscribed>", the
// position being the one the structure held when the call began.
void nameStructures(VqPlineList& list, const VqGrid& grid, const QString& prefix,
                    double maxElongation, double minRelief, double maxRelief);
