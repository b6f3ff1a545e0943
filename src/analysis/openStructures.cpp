// INTERIM: replaced by the open-contour search; lets the analyser link meanwhile.
#include "analysis/openStructures.h"

void searchOpenStructures(VqMicroStructure&, bool)
{
}
