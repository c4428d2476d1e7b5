#pragma once

#include <memory>
#include <string_view>

class NITFCorrelation;
class NITFDataSet;

// A grid reference split into its parts: zone (0 when it has none), the three letters (0 for
// "A" .. 25 for "Z"), easting and northing in metres inside the 100 km square, and the digits'
// precision (digits per coordinate). 0 on success, non-zero for a malformed reference.
int nitfBreakMGRSString(std::string_view text, int& zone, int letters[3], double& easting, double& northing,
                        int& precision);
// The UTM position of a grid reference; hemisphere 'N' or 'S'. False for a reference without a
// zone, a malformed one, or a square outside its zone's lettering.
bool nitfMgrsToUTM(std::string_view text, int& zone, char& hemisphere, double& easting, double& northing);
// Geodetic latitude (degrees) of a geocentric latitude (degrees) on the WGS 84 ellipsoid.
double nitfGeocentricToGeodetic(double latitude);

// The four IGEOLO corners of an image (first row first column, first row last column, last
// row last column, last row first column), each as (x, y) in the notation's units: degrees for
// geographic notations, metres for UTM and MGRS. False when the image has none or a corner
// does not parse.
struct NITFCorners {
    double x[4] = {};
    double y[4] = {};
    int zone = 0; // UTM zone of the last corner (UTM and MGRS)
    bool south = false;
};

// The georeferencing of a frame from its image's IGEOLO corners, or null when it has none.
std::unique_ptr<NITFCorrelation> nitfBuildIGEOLOCorrelation(const NITFDataSet& data, int frame);
// The georeferencing from the image's RPC00B model (geographic WGS 84), or null.
std::unique_ptr<NITFCorrelation> nitfBuildRPCCorrelation(const NITFDataSet& data, int frame);
