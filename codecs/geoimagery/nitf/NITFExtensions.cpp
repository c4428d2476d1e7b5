/*
 * Finds tagged extension records in an image's subheader and turns their fixed-width text fields
 * into metadata lists or numeric records. nitfFindImageTRE searches two areas through nitfFindTRE;
 * the readers then check the record's length before they cut it up by offset and width. The
 * returned pointers point into the searched area, not to a copy. nitfRpcCornerPosition joins the
 * two halves of the code: it reads the RPC00B record and passes it to the Newton solver in
 * nitfRpcGroundPosition, which inverts the model from image to ground.
 */
#include "codecs/geoimagery/nitf/NITFExtensions.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "codecs/geoimagery/nitf/NITFImageHeader.h"

namespace {

constexpr std::size_t kRecordHead = 11; // tag and length
constexpr std::size_t kUSE00ALength = 107;
constexpr std::size_t kSTDIDCLength = 89;
constexpr std::size_t kRPC00BLength = 1041;
constexpr std::size_t kICHIPBLength = 224;

// One list entry: its key, and where its text lies in the record's data, counted after the 11-byte
// head. Bytes that a table does not name are passed over, such as byte 8 of USE00A, between the
// fields at 3 and 9.
struct FieldDef {
    const char* key;
    std::size_t offset;
    std::size_t width;
};

constexpr FieldDef kUSE00A[] = {
    {"NITF_USE00A_ANGLE_TO_NORTH", 0, 3}, {"NITF_USE00A_MEAN_GSD", 3, 5},  {"NITF_USE00A_DYNAMIC_RANGE", 9, 5},
    {"NITF_USE00A_OBL_ANG", 21, 5},       {"NITF_USE00A_ROLL_ANG", 26, 6}, {"NITF_USE00A_N_REF", 69, 2},
    {"NITF_USE00A_REV_NUM", 71, 5},       {"NITF_USE00A_N_SEG", 76, 3},    {"NITF_USE00A_MAX_LP_SEG", 79, 6},
    {"NITF_USE00A_SUN_EL", 97, 5},        {"NITF_USE00A_SUN_AZ", 102, 5},
};

constexpr FieldDef kSTDIDC[] = {
    {"NITF_STDIDC_ACQUISITION_DATE", 0, 14}, {"NITF_STDIDC_MISSION", 14, 14},      {"NITF_STDIDC_PASS", 28, 2},
    {"NITF_STDIDC_OP_NUM", 30, 3},           {"NITF_STDIDC_START_SEGMENT", 33, 2}, {"NITF_STDIDC_REPRO_NUM", 35, 2},
    {"NITF_STDIDC_REPLAY_REGEN", 37, 3},     {"NITF_STDIDC_START_COLUMN", 41, 3},  {"NITF_STDIDC_START_ROW", 44, 5},
    {"NITF_STDIDC_END_SEGMENT", 49, 2},      {"NITF_STDIDC_END_COLUMN", 51, 3},    {"NITF_STDIDC_END_ROW", 54, 5},
    {"NITF_STDIDC_COUNTRY", 59, 2},          {"NITF_STDIDC_WAC", 61, 4},           {"NITF_STDIDC_LOCATION", 65, 11},
};

// A field without a number reads as 0. Nothing is checked against the record's end here, so the
// caller must first make sure that the data holds offset + width bytes.
double field(const unsigned char* data, std::size_t offset, std::size_t width)
{
    return nitf::parseReal(std::string_view(reinterpret_cast<const char*>(data + offset), width));
}

std::optional<NITFMetadataList> readList(const NITFImageHeader& image, const char* tag, std::size_t length,
                                         const FieldDef* fields, std::size_t count)
{
    std::size_t found = 0;
    const unsigned char* data = nitfFindImageTRE(image, tag, found);
    // The length must match exactly. That also keeps the table's fields inside the data: the last
    // USE00A field ends at 102 + 5 = 107.
    if (!data || found != length)
        return std::nullopt;
    NITFMetadataList list;
    for (std::size_t i = 0; i < count; ++i)
        nitf::addFieldToList(list, data, found, fields[i].offset, fields[i].width, fields[i].key);
    return list;
}

// The ten terms of a cubic polynomial in (L, P) with the height term 0, in the coefficient
// order of the record, and their derivatives.
constexpr int kTermIndex[10] = {0, 1, 2, 4, 7, 8, 11, 12, 14, 15};

// Fills the values and the partial derivatives by L and P at one point. Slot i belongs to
// coefficient kTermIndex[i]: t[3] = L * P goes with coefficient 4, because coefficient 3 belongs
// to a height term.
void terms(double L, double P, double t[10], double dL[10], double dP[10])
{
    t[0] = 1, dL[0] = 0, dP[0] = 0;
    t[1] = L, dL[1] = 1, dP[1] = 0;
    t[2] = P, dL[2] = 0, dP[2] = 1;
    t[3] = L * P, dL[3] = P, dP[3] = L;
    t[4] = L * L, dL[4] = 2 * L, dP[4] = 0;
    t[5] = P * P, dL[5] = 0, dP[5] = 2 * P;
    t[6] = L * L * L, dL[6] = 3 * L * L, dP[6] = 0;
    t[7] = L * P * P, dL[7] = P * P, dP[7] = 2 * L * P;
    t[8] = L * L * P, dL[8] = 2 * L * P, dP[8] = L * L;
    t[9] = P * P * P, dL[9] = 0, dP[9] = 3 * P * P;
}

} // namespace

const unsigned char* nitfFindTRE(const unsigned char* area, std::size_t areaLength, std::string_view tag,
                                 std::size_t* length)
{
    if (!area || tag.size() != 6)
        return nullptr;
    std::size_t at = 0;
    // A record is stepped over only after its length was checked, so at cannot pass areaLength and
    // the unsigned subtraction cannot wrap.
    while (areaLength - at >= kRecordHead) {
        const unsigned char* record = area + at;
        std::int64_t n = 0;
        // The length is tested before the tag, so a matching record with a bad length gives null
        // too. Without a usable length the next record cannot be located.
        if (!nitf::parseIntegerStrict(std::string_view(reinterpret_cast<const char*>(record + 6), 5), n) || n < 0 ||
            std::uint64_t(n) > areaLength - at - kRecordHead)
            return nullptr;
        if (Ivra::equalIgnoringAsciiCase(std::string_view(reinterpret_cast<const char*>(record), 6), tag)) {
            if (length)
                *length = std::size_t(n);
            return record + kRecordHead;
        }
        // A length of "00107" moves on by 11 + 107 = 118 bytes.
        at += kRecordHead + std::size_t(n);
    }
    return nullptr;
}

const unsigned char* nitfFindImageTRE(const NITFImageHeader& image, std::string_view tag, std::size_t& length)
{
    // Cleared first because nitfFindTRE writes the length only on a match.
    length = 0;
    if (!image.isValid())
        return nullptr;
    // A negative length would become a huge size_t, hence the clamp to 0. When both areas hold the
    // tag, the user-defined one wins.
    if (const unsigned char* p =
            nitfFindTRE(image.userDefinedData(), std::size_t(std::max(image.userDataLength, 0)), tag, &length))
        return p;
    return nitfFindTRE(image.extendedData(), std::size_t(std::max(image.extendedDataLength, 0)), tag, &length);
}

std::optional<NITFMetadataList> nitfReadUSE00A(const NITFImageHeader& image)
{
    return readList(image, "USE00A", kUSE00ALength, kUSE00A, std::size(kUSE00A));
}

std::optional<NITFMetadataList> nitfReadSTDIDC(const NITFImageHeader& image)
{
    return readList(image, "STDIDC", kSTDIDCLength, kSTDIDC, std::size(kSTDIDC));
}

bool nitfReadRPC00B(const NITFImageHeader& image, NITFRPCRecord& out)
{
    std::size_t length = 0;
    const unsigned char* d = nitfFindImageTRE(image, "RPC00B", length);
    // Unlike in readList, a longer record is accepted and its extra bytes are ignored.
    if (!d || length < kRPC00BLength)
        return false;
    NITFRPCRecord r;
    // A success digit of 0 still gives true and parsed fields, so callers must test success before
    // they use the model.
    r.success = int(nitf::parseInteger(std::string_view(reinterpret_cast<const char*>(d), 1)));
    if (r.success == 0)
        std::fputs("RPC Extension not Populated!\n", stdout);
    r.errorBias = field(d, 1, 7);
    r.errorRandom = field(d, 8, 7);
    r.lineOffset = field(d, 15, 6);
    r.sampleOffset = field(d, 21, 5);
    r.latitudeOffset = field(d, 26, 8);
    r.longitudeOffset = field(d, 34, 9);
    r.heightOffset = field(d, 43, 5);
    r.lineScale = field(d, 48, 6);
    r.sampleScale = field(d, 54, 5);
    r.latitudeScale = field(d, 59, 8);
    r.longitudeScale = field(d, 67, 9);
    r.heightScale = field(d, 76, 5);
    // Four runs of 20 coefficients at 12 characters each, hence 240 bytes apart: 81, 321, 561 and
    // 801, ending at 1041.
    for (std::size_t k = 0; k < 20; ++k) {
        r.lineNumerator[k] = field(d, 81 + 12 * k, 12);
        r.lineDenominator[k] = field(d, 321 + 12 * k, 12);
        r.sampleNumerator[k] = field(d, 561 + 12 * k, 12);
        r.sampleDenominator[k] = field(d, 801 + 12 * k, 12);
    }
    // Written only at the end, so a false return leaves the caller's record as it was.
    out = r;
    return true;
}

bool nitfReadICHIPB(const NITFImageHeader& image, NITFChipRecord& out)
{
    std::size_t length = 0;
    const unsigned char* d = nitfFindImageTRE(image, "ICHIPB", length);
    // Two bytes are enough to judge the flag; the full length is required only when the flag is 0
    // and the other fields are read.
    if (!d || length < 2)
        return false;
    NITFChipRecord r;
    r.transformFlag = int(nitf::parseInteger(std::string_view(reinterpret_cast<const char*>(d), 2)));
    if (r.transformFlag != 0) {
        std::fputs("Chip is already de-warpped?\n", stdout);
        out = r;
        return true;
    }
    if (length < kICHIPBLength)
        return false;
    r.scaleFactor = field(d, 2, 10);
    r.anamorphicCorrection = int(field(d, 12, 2));
    r.scanBlock = int(field(d, 14, 2));
    // The 16 values fill bytes 16 to 207, so the full-image size follows at 208 and 216.
    for (std::size_t k = 0; k < 16; ++k)
        r.points[k] = field(d, 16 + 12 * k, 12);
    r.fullImageRows = int(field(d, 208, 8));
    r.fullImageColumns = int(field(d, 216, 8));
    out = r;
    return true;
}

bool nitfRpcGroundPosition(const NITFRPCRecord& rpc, double sample, double line, double& longitude, double& latitude,
                           double& height)
{
    if (rpc.success != 1 || rpc.sampleScale == 0 || rpc.lineScale == 0)
        return false;
    // Normalised image coordinates: sample 512 with offset 500 and scale 100 gives s = 0.12.
    const double s = (sample - rpc.sampleOffset) / rpc.sampleScale;
    const double l = (line - rpc.lineOffset) / rpc.lineScale;
    double L = 0, P = 0;
    double t[10], dL[10], dP[10];
    // Each image coordinate is a ratio of two polynomials. Multiplying by the denominator turns s
    // = N / D into F = N - s * D = 0, and G does the same for l, so a root of both is the ground
    // point and no division by a polynomial is needed.
    auto evaluate = [&](double& F, double& G, double& FL, double& FP, double& GL, double& GP) {
        terms(L, P, t, dL, dP);
        F = G = FL = FP = GL = GP = 0;
        for (int i = 0; i < 10; ++i) {
            const int k = kTermIndex[i];
            const double f = rpc.sampleNumerator[std::size_t(k)] - s * rpc.sampleDenominator[std::size_t(k)];
            const double g = rpc.lineNumerator[std::size_t(k)] - l * rpc.lineDenominator[std::size_t(k)];
            F += f * t[i], FL += f * dL[i], FP += f * dP[i];
            G += g * t[i], GL += g * dL[i], GP += g * dP[i];
        }
    };
    double F, G, FL, FP, GL, GP;
    evaluate(F, G, FL, FP, GL, GP);
    // A NaN fails both comparisons and so counts as not converged.
    bool converged = std::fabs(F) <= 1e-9 && std::fabs(G) <= 1e-9;
    for (int i = 0; i < 50 && !converged; ++i) {
        // The determinant of the 2x2 Jacobian; when it is 0 the Newton step has no unique
        // solution.
        const double D = FL * GP - GL * FP;
        if (D == 0 || !std::isfinite(D))
            return false;
        // Newton step by Cramer's rule. F, G and the derivatives still belong to the old point, so
        // L and P are both updated before evaluate runs again.
        L -= (F * GP - G * FP) / D;
        P -= (G * FL - F * GL) / D;
        evaluate(F, G, FL, FP, GL, GP);
        converged = std::fabs(F) <= 1e-9 && std::fabs(G) <= 1e-9;
    }
    if (!converged || !std::isfinite(L) || !std::isfinite(P))
        return false;
    // Undoes the normalisation. The solver dropped the height terms, which means a normalised
    // height of 0, and that is heightOffset itself.
    longitude = L * rpc.longitudeScale + rpc.longitudeOffset;
    latitude = P * rpc.latitudeScale + rpc.latitudeOffset;
    height = rpc.heightOffset;
    return true;
}

bool nitfRpcCornerPosition(const NITFImageHeader& image, double& longitude, double& latitude, double& height)
{
    NITFRPCRecord rpc;
    if (!nitfReadRPC00B(image, rpc) || rpc.success != 1)
        return false;
    // Model lines and samples count from the centre of the first pixel: the outer lower-left
    // corner is half a pixel beyond the last row's first centre.
    return nitfRpcGroundPosition(rpc, -0.5, double(image.nrows) - 0.5, longitude, latitude, height);
}
