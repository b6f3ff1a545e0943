#pragma once

class VqPlineList;

// Orders `list` in place by area, largest first (getArea() of each polyline).
// The fixed quicksort sequence of comparisons and swaps decides the order in
// which equal areas come out; callers rely on that order being reproducible.
void sortByArea(VqPlineList& list);
