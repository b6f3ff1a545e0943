/*
 * Holds a polyline as public data and gathers the operations on it: node editing, measures, shape
 * algorithms, a text format and a stream record. VqPlineList fills an instance from a text block
 * by setting the name, then appending one node for each coordinate line it can parse. When saving,
 * it passes one text stream to its non-null polylines in list order.
 */
#pragma once

#include "geometry/VqPlNode.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"

#include <QList>
#include <QPolygonF>
#include <QVector>

class QDataStream;
class QFile;
class QString;
class QTextStream;
class VqPointAry;

// A named polyline: a 64-byte name field, the nodes head first, and cached
// length, area and box. Caches are filled lazily and no edit invalidates them.
class VQ_EXPORT VqPline
{
public:
    // At most 63 bytes plus the terminating zero. The list's reader takes its limit from sizeof
    // this field and drops whole characters: in UTF-8, 62 ASCII letters and a two-byte letter need
    // 64 bytes, so only the 62 are kept.
    char name[64];
    QVector<VqPlNode> nodeAry;
    double length;
    double area;
    VqRect box;

    // Construction, copying
    VqPline();
    VqPline(const QVector<VqPlNode>& nodes);
    VqPline(const QPolygonF& polygon);
    VqPline(const VqPline& other);
    VqPline& operator=(const VqPline& other);
    // Not virtual, while VqPlineList deletes through VqPline*: what it holds must come from new
    // and be exactly this type.
    ~VqPline();

    VqPline* clone() const;
    void copy(const VqPline& other);
    void copyPt(const VqPline& other);
    void copyPt(const QVector<VqPlNode>& nodes);

    // Name
    const char* getName() const;
    // The list's reader passes bytes of a temporary that dies after the call, so the text has to
    // be copied. The header "Pline.wall" gives "wall"; "Pline" or "Pline." gives an empty string.
    void setName(const char* text);

    // Node access
    int getCount() const;
    bool isEmpty() const;
    VqPlNode& operator[](int i);
    const VqPlNode& operator[](int i) const;
    const VqPlNode& getAtPt(int i) const;
    VqPlNode& getHeadPt();
    const VqPlNode& getHeadPt() const;
    VqPlNode& getTailPt();
    const VqPlNode& getTailPt() const;
    const VqPlNode* getData() const;
    QVector<VqPlNode>& getNodeAry();

    // Adding nodes
    void addHeadPt(const VqPlNode& node);
    void addHeadPt(const VqPoint& p);
    void addHeadPt(double x, double y, double z);
    void addHeadPt(const VqPline& other);
    void addHeadPtRev(const VqPline& other);
    void addHeadPtRev(const VqPointAry& a);
    void addTailPt(const VqPlNode& node);
    void addTailPt(const VqPoint& p);
    void addTailPt(const QPointF& p);
    void addTailPt(const QPoint& p);
    // The list's reader passes z as 0.0: "1.5,2" becomes the node (1.5, 2, 0).
    void addTailPt(double x, double y, double z);
    void addTailPt(const VqPline& other);
    void addTailPtRev(const VqPline& other);
    void addTailPtRev(const VqPointAry& a);
    void insertBefore(int i, const VqPlNode& node);
    void insertAfter(int i, const VqPlNode& node);

    // Removing nodes
    void removeAt(int i);
    void removeHead();
    void removeTail();
    void removeAll();
    void resize(int n);

    // Replacing and reordering
    void setAtPt(int i, const VqPlNode& node);
    void setNodeAry(const QVector<VqPlNode>& nodes);
    void setNodeAry(const QPolygonF& polygon);
    void reversePt();

    // Sub-ranges and conversions
    VqPline getPline(int from, int to) const;
    VqPointAry getPointAry(int from, int to) const;
    void toQPolygonF(QPolygonF& out) const;
    QPolygonF toQPolygonF() const;
    void toXyData(double*& xs, double*& ys, int& count) const;

    // Measures
    void calculateLength();
    // Not const because it may fill the cached length, so a const polyline cannot be asked for it.
    double getLength();
    double getLength(int i);
    double getDistance(int a, int b) const;
    void calculateArea();
    double getArea();
    VqPoint calculateCentroid();
    void calculateAngle();
    VqRect calculateBox();
    VqRect getBox() const;
    void resetBox();
    bool contains(double x, double y) const;
    bool contains(const VqPoint& p) const;
    bool contains(const VqPlNode& p) const;
    bool containsWhole(const VqPline& other) const;
    double getDistance(const VqPlNode& a, const VqPlNode& b) const;
    double getHeadTailDistance() const;
    bool isClose(double tolerance) const;
    int findIndex(const VqPoint& p, double tolerance) const;
    double getNearest(const VqPlNode& p, int& segment, VqPlNode& foot) const;
    double getVerticalDistance(const VqPlNode& a, const VqPlNode& b) const;
    double getReverseDistance(const VqPlNode& a, const VqPlNode& b) const;

    // Editing algorithms
    void redundant(double tolerance);
    void removeAtFrAngle(double angle);
    void removeAtFrAngle2(double degrees);
    void sampling(VqPline& out, double step);
    void toSinglePline(QList<VqPline*>& pieces, double threshold);
    void createEllipse(const VqPoint& centre, double radius);
    void closeHeadPt();
    void closeTailPt();
    void removeRt(const VqRect& rect);
    VQ_NO_EXPORT void createSpline(const VqPline& source, int nodesPerSpan, bool closed);

    // Polyline text file
    void write(QTextStream& ts) const;
    // In a file of several polylines an empty line must end each block, or the list's reader takes
    // the next header for a bad coordinate line and adds the following nodes to the same polyline.
    void write(QFile& file) const;
    void write(const QString& path) const;
    bool read(QFile& file);
    bool read(const QString& path);

    // Polyline stream record
    void write(QDataStream& ds) const;
    // Returns no result, unlike the text readers; a caller has to check the stream's status.
    void read(QDataStream& ds);
};
