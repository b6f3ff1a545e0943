/*
 * Ties six rows to the core's rows by reference, index for index, and puts a row's kind into
 * words.
 */
#include "mapio/measure/ResultList.h"

const ResultList resultLists[6] = {{vqResultLists[0]}, {vqResultLists[1]}, {vqResultLists[2]},
                                   {vqResultLists[3]}, {vqResultLists[4]}, {vqResultLists[5]}};

const char* ResultList::kindText() const
{
    switch (row.kind) {
    case VqResultList::Closed:
        return "closed";
    case VqResultList::Fault:
        return "fault";
    case VqResultList::Open:
        break;
    }
    return "open";
}
