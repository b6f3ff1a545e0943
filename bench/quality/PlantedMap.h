#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include "polyline/VqPlineList.h"

#include <QVector>

#include <cstdint>

// Maps with planted structures of known kind, place and size: a depth
// surface (values grow downward, so a high is shallower than its
// surroundings) on a regional dip to the south (turned by 15 to 50 degrees), contoured every 5 m on 25 m
// nodes, the analyser's defaults.

enum class PlantedKind {
    Dome,             // closed high
    Basin,            // closed low
    SagOnDome,        // closed low on the crest of a dome (the dome is planted too)
    HighInBasin,      // closed high inside a basin (the basin is planted too)
    FaultHigh,        // high closing against a fault
    FaultLow,         // low closing against a fault
    AnticlinalNose,   // ridge plunging down the regional dip
    SynclinalNose,    // trough plunging down the regional dip
};
constexpr int plantedKindCount = 8;
const char* kindName(PlantedKind kind);
bool isHigh(PlantedKind kind); // the analyser's positive class on a depth map
bool isNose(PlantedKind kind);
bool isFaultKind(PlantedKind kind);

struct PlantedStructure
{
    PlantedKind kind;
    double x, y;      // crest (closures) or the point of strongest bending on the axis (noses)
    double radius;    // closures: radius of the bump; noses: half-width of the cross-section
    double amplitude; // metres, positive
    // Noses only: the stretch of the axis where the nose bends the contours,
    // from beyond its down-plunge tip up the plunge; the nose's opening angle
    // in degrees and its cross-section (0 V-shaped, 1 rounded).
    double axisFromX = 0, axisFromY = 0, axisToX = 0, axisToY = 0;
    double openingAngle = 0;
    double roundness = 0;
};

enum class MapTheme { Closures, Faults, Noses };
const char* themeName(MapTheme theme);

struct MapRecipe
{
    MapTheme theme = MapTheme::Closures;
    double noise = 0.0; // standard deviation of the smooth noise, metres
    std::uint32_t seed = 1;
    int cells = 4; // structures per row and column, 3.5 km apart; the map is 3 km wider
    // The noise's correlation length, metres: the sigma of the Gaussian
    // that blurs white noise into it, whose autocorrelation is then
    // exp(-d² / (4 length²)), 1/e at twice the length. The noise our users
    // measure runs 250 m; the benchmark's first noise was a blur of 100 m.
    double noiseLength = 250.0;
};

struct PlantedMap
{
    SurfaceGrid grid;
    VqPlineList faults;
    QVector<PlantedStructure> planted;
    double contourInterval = 5.0;
};

// How much a planted nose's ridge (or trough) lifts (or lowers) the surface
// at map point (x, y), in metres: its amplitude times its cross-section and
// its growth from the tip, as the generator adds it. 0 for closures.
double noseRelief(const PlantedStructure& nose, double x, double y);

// The same recipe gives the same map on every machine.
PlantedMap makePlantedMap(const MapRecipe& recipe);
