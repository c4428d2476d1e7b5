/*
 * Opens a DTED cell as a read file with one frame and delivers its elevations one profile per row.
 * The read file creates the data set and, for a level-0 cell, finds the summary files beside it.
 * The frame takes its size and properties from that data set, and the row iterator reads profiles
 * from it. Missing or damaged profiles do not stop the reading; they are reported as codec
 * warnings.
 */
#include "codecs/elevation/dted/DtedReadFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "codecs/elevation/dted/DtedProperties.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "core/platform/FileSystem.h"

namespace {

// Letters match in either case, but the length must be exactly five, so "dted0" passes and "DTED0
// " with a trailing blank does not.
bool isLevelZero(const std::string& series)
{
    return series.size() == 5 && std::toupper(static_cast<unsigned char>(series[0])) == 'D' &&
           std::toupper(static_cast<unsigned char>(series[1])) == 'T' &&
           std::toupper(static_cast<unsigned char>(series[2])) == 'E' &&
           std::toupper(static_cast<unsigned char>(series[3])) == 'D' && series[4] == '0';
}

// The summary files of a level-0 cell: the path with its last ".dt0" (exact case) replaced by
// each ending, tried as given and then in upper case.
std::vector<Ivra::FileSpecifier> summaryFiles(const std::string& path)
{
    std::vector<Ivra::FileSpecifier> found;
    // The last occurrence counts, and text after it is kept: "a/n45.dt0" is tried as "a/n45.avg",
    // then "a/n45.AVG". A path with ".DT0" yields no summary files.
    const std::size_t at = path.rfind(".dt0");
    if (at == std::string::npos)
        return found;
    for (const char* ending : {".avg", ".min", ".max"}) {
        std::string upper(ending);
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& e : {std::string(ending), upper}) {
            const std::string candidate = path.substr(0, at) + e + path.substr(at + 4);
            if (Ivra::FileSystem::isRegularFile(candidate)) {
                found.push_back(Ivra::FileSpecifier::fromPath(candidate));
                // Stops at the first spelling that exists, so a file system that ignores case does
                // not list the same file twice.
                break;
            }
        }
    }
    return found;
}

} // namespace

DtedReadFile::DtedReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : DataSetReadFile(codec, file, std::move(sideFiles),
                      Ivra::CodecBase::isProbeablePath(file) ? std::make_unique<DtedDataSet>(file) : nullptr, 0)
{
    // The data set is null for a path that cannot be probed. Returning here leaves the summary
    // list empty, so fileCount still answers 1.
    if (!dataSet() || !dataSet()->isValid())
        return;
    setFrameCount(1);
    if (isLevelZero(dataSet()->header().seriesDesignator))
        mSummaryFiles = summaryFiles(file.path().toUtf8());
}

DtedReadFile::~DtedReadFile() = default;

Ivra::FileSpecifier DtedReadFile::fileSpecifierAt(std::int32_t index)
{
    if (index == 0)
        return fileSpecifier();
    // Index 0 is the cell itself, so summary file n sits at element n - 1.
    if (index >= 1 && index <= std::int32_t(mSummaryFiles.size()))
        return mSummaryFiles[std::size_t(index - 1)];
    return Ivra::FileSpecifier();
}

DtedReadFileFrame::DtedReadFileFrame(DtedDataSet& data, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles), mData(data)
{
    std::int32_t points = 0, profiles = 0;
    mData.extent(points, profiles);
    // An invalid set reports -1 for both; a 1 by 1 frame keeps the description's sizes positive.
    if (points < 1 || profiles < 1)
        points = profiles = 1;
    mDescription = Ivra::FrameDescription::of(profiles, points, 0, 2, 16, 4);
    mDescription.orientation = 6;
}

Ivra::RowIteratorInterface* DtedReadFileFrame::createRowIterator() { return new DtedRowIteratorData16(mData); }

void DtedReadFileFrame::readSideFilesOnce()
{
    if (mSideFilesRead)
        return;
    // Set before the work, so a read that throws is not tried again at the next property call.
    mSideFilesRead = true;
    Ivra::SideFileSet::ImageGeometry geometry;
    // The description follows the stored layout, one row per profile, while side files expect the
    // upright image. With 601 profiles of 1201 points they get 1201 rows and 601 columns.
    geometry.rows = mDescription.width;
    geometry.columns = mDescription.height;
    geometry.hasScale = false;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), geometry);
}

// The side files are read at the first property call.
std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DtedReadFileFrame::ownPropertySet()
{
    readSideFilesOnce();
    return buildDtedPropertySet(mData);
}

Ivra::FormatCodecPropertyInterface* DtedReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    const std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    return Ivra::clonePropertyByName(*set, *name);
}

DtedRowIteratorData16::DtedRowIteratorData16(DtedDataSet& data)
    : RowIteratorBase(data.header().profileCount, data.header().pointsPerProfile,
                      std::max(data.header().pointsPerProfile, 1) * 2),
      mData(data)
{
}

void DtedRowIteratorData16::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    auto* samples = reinterpret_cast<std::int16_t*>(out);
    // Reported once per iterator, before its first row is filled, instead of once for each missing
    // profile.
    if (!mMissingReported && mData.missingProfiles() > 0) {
        mMissingReported = true;
        const std::string text = "DTED file holds no record for " + std::to_string(mData.missingProfiles()) +
                                 " of its " + std::to_string(mData.header().profileCount) +
                                 " profiles: their elevations are void";
        Ivra::reportCodecWarning(text.c_str());
    }
    // The holdsProfile test must stay: readProfile answers true with kAbsent for a missing
    // profile, which would then reach the warning below and be reported as a checksum failure.
    if (!mData.holdsProfile(sourceRow) || !mData.readProfile(sourceRow, mProfile)) {
        std::fill(samples, samples + frameWidth(), kDtedVoid);
        return;
    }
    if (mProfile.status != DtedProfile::kLoaded) {
        const std::string text =
            "DTED profile " + std::to_string(sourceRow) +
            (mProfile.status == DtedProfile::kShort ? " is cut short: its elevations are void" : " fails its checksum");
        Ivra::reportCodecWarning(text.c_str());
    }
    // Going through elevation() pads with voids should the profile hold fewer values than the row
    // is wide.
    for (std::int32_t k = 0; k < frameWidth(); ++k)
        samples[k] = mProfile.elevation(k);
}
