#pragma once

// Micro-structure analysis: the analyser and the building blocks of run().
#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "analysis/classification.h"
#include "analysis/openStructures.h"
#include "analysis/nestedClosures.h"
#include "analysis/faultClosures.h"
#include "analysis/areaSort.h"
#include "analysis/structureNames.h"
#include "analysis/QwtDotsCommand.h"
#include "analysis/crossings.h"
#include "analysis/openContourWorker.h"
#include "analysis/polygonMerging.h"
#include "analysis/openOutlines.h"
