#pragma once

#include "mapio/styles/ListStyles.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"

// The analyser's six output lists as the hosts write them: each row refers
// to the core's row of the same list (vqResultLists: name, prefix, kind,
// class and member) and adds what the outputs show of it, the kind and the
// class as text and the list's style.
struct ResultList
{
    using Member = VqPlineList VqMicroStructure::*;

    const VqResultList& row;

    const char* name() const { return row.name; }     // "closedPositive": layer and file name
    const char* prefix() const { return row.prefix; } // "cp": the front of each result's name
    Member list() const { return row.list; }
    bool positive() const { return row.positive; }
    bool isOpen() const { return row.kind == VqResultList::Open; }
    // "closed", "fault" or "open".
    const char* kindText() const;
    // The library's class: "positive" or "negative".
    const char* classText() const { return row.positive ? "positive" : "negative"; }
    const ListStyle& style() const { return listStyle(row); }
};

// In the order of vqResultLists, each row referring to the core's row.
extern const ResultList resultLists[6];
