#pragma once
// Tokyo datum (Bessel 1841) to WGS-84, the one conversion behind every position of the block
// stream: frames (CPositionRec) and log records (CLogRec) store latitude and longitude in
// 1/600000 degree on the Tokyo datum and a height in millimetres.

#include <cstdint>

struct Wgs84Position {
    double latitude = 0.0;  // degrees; 0 when the stored latitude is 0 ("none")
    double longitude = 0.0; // degrees in (-180, 180]; 0 when the stored longitude is 0 ("none")
    double height = 0.0;    // metres above the WGS-84 ellipsoid; 0 when the stored height is 0
};

// Geocentric three-parameter shift (-147, +506, +687 m) from the Bessel ellipsoid, then back to
// geodetic coordinates on WGS-84 by Bowring's formula. Latitude, longitude and height are each
// tested for "none" on their own; a position without a latitude still gets its longitude and
// height (taken at the converted latitude).
Wgs84Position ConvertTokyoUnitsToWgs84(int32_t latitude, int32_t longitude, int32_t heightMm);
