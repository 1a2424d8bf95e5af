#include "records/datum.h"

#include <cmath>

Wgs84Position ConvertTokyoUnitsToWgs84(int32_t latitude, int32_t longitude, int32_t heightMm)
{
    constexpr double kDegToRad = 0.017453292519943295;
    constexpr double kRadToDeg = 57.29577951308232;

    const double phi = latitude / 600000.0 * kDegToRad;
    const double lambda = longitude / 600000.0 * kDegToRad;
    const double h = heightMm * 0.001;

    // Bessel 1841 ellipsoid of the Tokyo datum.
    const double a = 6377397.155;
    const double b = 6356078.962818188;
    const double e2 = (a * a - b * b) / (a * a);
    const double sinPhi = std::sin(phi);
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);

    // Geocentric coordinates, shifted to the WGS-84 centre.
    const double x = (n + h) * std::cos(phi) * std::cos(lambda) - 147.0;
    const double y = (n + h) * std::cos(phi) * std::sin(lambda) + 506.0;
    const double z = (n * (1.0 - e2) + h) * sinPhi + 687.0;

    // Back to geodetic coordinates on WGS-84 (Bowring).
    const double A = 6378137.0;
    const double B = 6356752.314245179;
    const double E2 = (A * A - B * B) / (A * A);
    const double E2p = (A * A - B * B) / (B * B);
    const double p = std::sqrt(x * x + y * y);
    const double theta = std::atan2(z * A, p * B);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double wgsPhi = std::atan2(z + E2p * B * s * s * s, p - E2 * A * c * c * c);

    Wgs84Position out;
    out.latitude = latitude == 0 ? 0.0 : wgsPhi * kRadToDeg;
    // The quadrant comes from both signs, so western and eastern hemispheres alike come out in
    // (-180, 180].
    out.longitude = longitude == 0 ? 0.0 : std::atan2(y, x) * kRadToDeg;
    if (heightMm != 0) {
        const double sp = std::sin(wgsPhi);
        out.height = p / std::cos(wgsPhi) - A / std::sqrt(1.0 - E2 * sp * sp);
    }
    return out;
}
