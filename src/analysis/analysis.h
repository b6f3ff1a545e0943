#pragma once

// Micro-structure analysis: the analyser, its options and result table, and
// the building blocks of run() that hosts and test suites call on their own.
#include "analysis/QwtDotsCommand.h"
#include "analysis/VqClosureNeighbours.h"
#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"
#include "analysis/VqRunOptions.h"
#include "analysis/stages/areaSort.h"
#include "analysis/stages/classification.h"
#include "analysis/stages/crossings.h"
#include "analysis/stages/faultClosures.h"
#include "analysis/stages/nestedClosures.h"
#include "analysis/stages/openContourWorker.h"
#include "analysis/stages/openOutlines.h"
#include "analysis/stages/openStructures.h"
#include "analysis/stages/polygonMerging.h"
#include "analysis/stages/structureNames.h"
#include "kernel/lineTests.h"
