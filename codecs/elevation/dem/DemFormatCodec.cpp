/*
 * Recognises DEM streams by their header and delivers the profiles as image rows, as float
 * elevations in frame 0 and as grey bytes in frame 1. The read file owns one data set, which its
 * frames and their row iterators borrow, so it must outlive them. A frame takes its size from the
 * data set's extent and passes the unclamped extent to the iterator, whose onBegin refuses an
 * unusable one before rows are decoded.
 */
#include "codecs/elevation/dem/DemFormatCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

const Ivra::CodecTraits kDemTraits{
    .extensions = {19103},
    .nameResource = 19100,
    .descriptionResource = 19101,
    .legalNoticeResource = 19102,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({0, 2, 3, 5}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindAssociation, Ivra::kPropertyKindTransparency}),
    .formatTag = "DEM"};

// A header that reads and whose profile count the file can hold.
bool plausibleHeader(const DEMHeader& h, std::int64_t fileSize)
{
    // A profile takes at least one byte, so a count above the file size cannot be genuine. The
    // valid flag is tested before the counts are relied on.
    return h.valid && h.profileRows >= 1 && h.profileColumns >= 1 && h.profileCount() <= fileSize;
}

} // namespace

DemFormatCodec::DemFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,007,DemFormatCodec,IVRAVANTHEBUILD", kDemTraits)
{
}

bool DemFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name) { return isDemPropertyName(name); }

bool DemFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& out)
{
    // The range is the one demNameResource knows. Testing the signed value first keeps a negative
    // index from becoming a large unsigned id.
    if (index < 1 || index > 31)
        return false;
    Ivra::LoadCodecResourceString(demNameResource(std::uint32_t(index)), out);
    return true;
}

std::int32_t DemFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    const std::int64_t size = stream.seek(0, 1);
    stream.seek(0, 0);
    DEMHeader header(stream);
    return plausibleHeader(header, size) ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

bool DemFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    return width >= 1 && height >= 1 && width < INT32_MAX && height < INT32_MAX &&
           model.modelKind() == Ivra::ModelKind::kPlain && model.dataType() == 3 && model.sampleFormat() == 6;
}

Ivra::WriteImageFileInterface* DemFormatCodec::createWriteFile() { return new DemWriteFile(this); }

// ---- read file and frames ----

DemReadFile::DemReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : DataSetReadFile(codec, file, std::move(sideFiles),
                      file.kind() == Ivra::FileSpecifier::kFilePath ? std::make_unique<DEMDataSet>(file) : nullptr, 0)
{
    // A specifier that is not a file path has no data set, hence the null test before isValid.
    if (dataSet() && dataSet()->isValid())
        setFrameCount(2);
}

DemReadFileFrame::DemReadFileFrame(DEMDataSet& data, std::int32_t index, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index), mData(&data), mIndex(index)
{
    // The members keep the extent as reported, while the local copies are raised to at least 1 for
    // the description. createRowIterator needs the raw values to tell a missing extent from a real
    // 1 x 1 raster.
    mData->extent(mExtentHeight, mProfiles);
    const std::int32_t rows = std::max(mProfiles, 1);
    const std::int32_t samples = std::max(mExtentHeight, 1);
    if (index == 0)
        mDescription = Ivra::FrameDescription::of(rows, samples, 0, 3, 32, 6);
    else
        mDescription = Ivra::FrameDescription::of(rows, samples, 3, 1, 8, 6);
    // One missing dimension collapses both: 1200 profiles without a height give 1 x 1 rather than
    // 1200 x 1.
    if (mProfiles < 1 || mExtentHeight < 1)
        mDescription.height = mDescription.width = 1;
    mDescription.orientation = 6;
    // Side files are told the displayed size: samples are its rows, profiles its columns.
    Ivra::SideFileSet::ImageGeometry geometry;
    geometry.rows = samples;
    geometry.columns = rows;
    geometry.hasScale = false;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles, geometry);
}

Ivra::RowIteratorInterface* DemReadFileFrame::createRowIterator()
{
    return new DemRowIterator(mData, mProfiles, mExtentHeight, mIndex != 0);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DemReadFileFrame::newPropertySet()
{
    return std::make_unique<DemPropertySetIterator>();
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DemReadFileFrame::ownPropertySet()
{
    return buildDemPropertySet(*mData, mIndex);
}

// ---- rows ----

DemRowIterator::DemRowIterator(DEMDataSet* data, std::int32_t profiles, std::int32_t samples, bool grey)
    : RowIteratorBase(std::max(profiles, 1), std::max(samples, 1), std::max(samples, 1) * (grey ? 1 : 4)), mData(data),
      mSamples(std::max(samples, 1)), mGrey(grey), mInvalid(profiles < 1 || samples < 1)
{
    if (mInvalid || !data->header())
        return;
    const DEMHeader& h = *data->header();
    mResolution = h.yResolution;
    // Starting half a spacing south of the lowest post makes the truncation in decodeRow pick the
    // nearest post.
    mMinimumY = data->minimumY() - h.yResolution / 2.0;
    mMinimum = h.minimum;
    // The range is spread over 205 steps above grey 50, so the maximum lands on 255. With
    // elevations 100 to 510 the step is 2. Flat terrain would give a step of 0 and a division by
    // zero later, so 1 replaces it.
    const double step = (double(h.maximum) - double(h.minimum)) / 205.0;
    mStep = step > 0.0 && std::isfinite(step) ? float(step) : 1.0f;
}

void DemRowIterator::onBegin()
{
    // Resetting here makes the warning in decodeRow appear once for each pass, not once for the
    // iterator's lifetime.
    mFailedRows = 0;
    if (mInvalid)
        Ivra::CodecErrors::corrupt();
}

void DemRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    const std::size_t bytes = std::size_t(mSamples) * (mGrey ? 1 : 4);
    // Zero is the grey void; float rows are refilled with kDemVoid below. Cells that the profile
    // does not cover keep this fill.
    std::memset(out, 0, bytes);
    if (mInvalid)
        return;
    float* values = reinterpret_cast<float*>(out);
    if (!mGrey)
        std::fill(values, values + mSamples, kDemVoid);
    DEMProfile* p = mData->profile(sourceRow);
    if (!p || !p->loaded) {
        if (mFailedRows++ == 0)
            Ivra::reportCodecWarning(
                ("USGS DEM profile " + std::to_string(sourceRow + 1) + " cannot be read: its cells are void").c_str());
        return;
    }
    // With a lowest post at 600 and a spacing of 30, mMinimumY is 585. A profile starting at 690
    // gives 105 / 30 = 3.5, so offset 3, and the three samples south of it stay void.
    const double q = std::trunc((p->y - mMinimumY) / mResolution);
    // The quotient is clamped before the cast, which would be undefined for a value out of range.
    // A quotient that is not finite puts the offset at the row's end, leaving no room to copy.
    const std::int64_t offset = std::isfinite(q) ? std::int64_t(std::clamp(q, 0.0, double(mSamples))) : mSamples;
    // Clamped: a profile whose start does not fall on the grid never runs past the row.
    const std::int64_t count = std::min<std::int64_t>(p->count(), mSamples - offset);
    for (std::int64_t i = 0; i < count; ++i) {
        const float e = p->elevation(i);
        if (!mGrey) {
            values[offset + i] = e;
            continue;
        }
        if (p->isVoid(i) || e == kDemVoid)
            continue;
        // With minimum 100 and step 2, elevation 301 gives 50 + 100 = 150. The lower clamp at 1
        // keeps a real elevation from taking the value 0 reserved for voids.
        const double g = 50.0 + std::floor((double(e) - double(mMinimum)) / double(mStep));
        out[offset + i] = static_cast<unsigned char>(std::clamp(g, 1.0, 255.0));
    }
}
