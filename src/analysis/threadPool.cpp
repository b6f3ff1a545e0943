/*
 * Sizes parallel work by Qt's global thread pool.
 */
#include "analysis/threadPool.h"

#include <QThreadPool>

#include <algorithm>

int poolThreadCount()
{
    // A pool maximum of 0 still gives 1.
    return std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
}
