#pragma once

#include "polyline/VqPline.h"

#include <QList>

class QString;
class QTextStream;

// Ordered list of polylines that owns them: clearing or destroying the list
// deletes every non-null polyline it holds. Copies are deep.
class VQ_EXPORT VqPlineList
{
public:
    QList<VqPline*> plines;

    VqPlineList();
    VqPlineList(const VqPlineList& other);
    VqPlineList& operator=(const VqPlineList& other);
    ~VqPlineList();

    void addPline(VqPline* p);
    void clearPline();
    int getCount() const;
    VqPline* getPline(int i) const;
    VqPline* getPline(char* name) const;
    VqPline* getPline(const QString& name) const;
    void removePline(VqPline* p);

    // Polyline text file
    void write(QTextStream& ts) const;
    bool writePline(const QString& path) const;
    bool readPline(const QString& path);
};
