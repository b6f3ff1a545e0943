/* GEOS 3.11.1 loses the raw offset line of GEOSOffsetCurve_r when the offset
 * curve throws inside (a TopologyException here, "assigned depths do not
 * match"): GEOSOffsetCurve_r returns null, and LeakSanitizer reports the
 * CoordinateArraySequence allocated in OffsetSegmentGenerator's constructor,
 * with its coordinates.
 *
 * The line doubles back on itself; the precision model is the fixed scale
 * 1e10 of the open-contour search, and the parameters are the search's:
 * 2 quadrant segments, bevel joins, mitre limit 0.
 *
 * Exits 0 when the offset curve fails as described, 1 when GEOS returns a
 * curve (the failure, and perhaps the leak, are gone). */
#include <geos_c.h>

#include <stdio.h>

int main(void)
{
    const char* wkt = "LINESTRING (432778.457417792 6500201.10523631, 432870.332417792 6500109.229535346, "
                      "432830.957417792 6500148.604835759, 432935.957417792 6500253.60563686)";
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    GEOSGeometry* read = GEOSWKTReader_read_r(h, reader, wkt);
    GEOSGeometry* line = GEOSGeom_setPrecision_r(h, read, 1e-10, GEOS_PREC_NO_TOPO);
    GEOSGeometry* curve = GEOSOffsetCurve_r(h, line, 19.0, 2, GEOSBUF_JOIN_BEVEL, 0.0);
    const int failed = curve == NULL;
    printf("offset curve: %s\n", failed ? "none (GEOS failed inside)" : "delivered");
    fflush(stdout); /* LeakSanitizer ends the process without flushing */
    if (curve)
        GEOSGeom_destroy_r(h, curve);
    GEOSGeom_destroy_r(h, line);
    GEOSGeom_destroy_r(h, read);
    GEOSWKTReader_destroy_r(h, reader);
    GEOS_finish_r(h);
    return failed ? 0 : 1;
}
