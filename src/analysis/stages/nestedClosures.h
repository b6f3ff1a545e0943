#pragma once

#include "kernel/lineTests.h"

class VqPline;
class VqPlineList;

// Removes from `list`, and deletes, every closure that has a node strictly
// inside a closure earlier in the list. Sorted largest first, only the
// outermost closure of each nest survives. Survivors keep their order.
void removeNestedClosures(VqPlineList& list);

// True when a node of `inner` lies inside `outer` and not on its line.
bool hasNodeInside(const VqPline& outer, const VqPline& inner);
