/*
 * Checks that sortByArea orders polylines by falling area and that equal areas land in one
 * repeatable order.
 */
#include "analysis/stages/areaSort.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>
#include <utility>

TEST(SortByArea, LargestFirstWithAFixedOrderForTies)
{
    auto sorted = [](std::initializer_list<std::pair<double, const char*>> items) {
        VqPlineList list;
        for (const auto& item : items) {
            VqPline* p = makeSquare(0, 0, 1, item.second);
            p->area = item.first; // cached, so getArea() reads it
            list.addPline(p);
        }
        sortByArea(list);
        return namesOf(list);
    };
    EXPECT_EQ(sorted({{1, "1"}, {5, "5"}, {3, "3"}, {9, "9"}, {7, "7"}, {2, "2"}}),
              QStringList({"9", "7", "5", "3", "2", "1"}));
    // Ties keep neither input order nor its reverse, so the exact permutation is pinned: a, b, c,
    // d come out as d, c, a, b, and a fifth equal item lands second. A different sorting algorithm
    // would break these two lines.
    EXPECT_EQ(sorted({{4, "a"}, {4, "b"}, {4, "c"}, {4, "d"}}), QStringList({"d", "c", "a", "b"}));
    EXPECT_EQ(sorted({{4, "a"}, {4, "b"}, {4, "c"}, {4, "d"}, {4, "e"}}), QStringList({"d", "e", "c", "a", "b"}));
    EXPECT_EQ(sorted({{2, "a"}, {8, "b"}}), QStringList({"b", "a"}));
    EXPECT_EQ(sorted({}), QStringList());
}
