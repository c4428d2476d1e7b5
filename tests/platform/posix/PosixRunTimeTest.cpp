/*
 * Drives the POSIX runtime through real files, threads and environment variables. File tests work
 * in a private temporary folder: an open call turns a specifier into a small integer id, read and
 * write requests on that id return a ticket, and the ticket is waited on, inspected and then reset
 * so that the pool can hand it out again. Failures travel the same path, since a bad id still
 * yields a ticket whose wait answers false. Further tests cover paging files, free space, memory
 * figures, factories, text conversion and the logging switch.
 */
#include "platform/posix/PosixRunTime.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "core/base/StringBuffer.h"

namespace Ivra {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1ull << 30;

// Gives each test its own folder and its own runtime, so ids start at 1 and folder listings show
// just what that test created.
class PosixRunTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ivra-rt-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
        // name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The factory answers the interface type; the cast gives the tests access to descriptorOf,
        // and the unique_ptr takes ownership.
        runTime.reset(static_cast<PosixRunTime*>(createPosixRunTime()));
        ASSERT_NE(runTime, nullptr);
    }
    void TearDown() override
    {
        // The runtime is destroyed before the folder it worked in is removed.
        runTime.reset();
        fs::remove_all(folder);
    }

    static FileSpecifier spec(const fs::path& path) { return FileSpecifier::fromPath(path.string()); }

    // Returns a sorted set, so two listings compare equal whatever order the directory yields.
    // Subfolders are listed by name and not entered.
    std::set<std::string> folderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static void writeFile(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Goes through the descriptor instead of a path, which also works for a paging file that has
    // no name.
    struct stat statOf(std::int32_t id)
    {
        struct stat st {};
        EXPECT_EQ(fstat(runTime->descriptorOf(id), &st), 0);
        return st;
    }

    fs::path folder;
    std::unique_ptr<PosixRunTime> runTime;
};

TEST_F(PosixRunTimeTest, OpensRefuseSpecifiersThatNameNoFile)
{
    const fs::path existing = folder / "present";
    writeFile(existing, "x");
    const FileSpecifier noFile; // kind 1, empty
    // This specifier and the next hold the path of a file that exists, so only their kind can be
    // the reason for the refusal.
    const FileSpecifier xml(StringBuffer::fromUtf8(existing.string()), FileSpecifier::kXmlDescription);
    const FileSpecifier streamKind(StringBuffer::fromUtf8(existing.string()), FileSpecifier::kNoFile);
    const FileSpecifier emptyPath(StringBuffer::fromUtf8(""), FileSpecifier::kFilePath);
    for (const FileSpecifier* s :
         {static_cast<const FileSpecifier*>(nullptr), &noFile, &xml, &streamKind, &emptyPath}) {
        EXPECT_EQ(runTime->openRead(s), -1);
        EXPECT_EQ(runTime->openWrite(s), -1);
        EXPECT_EQ(runTime->openTemporary(s), -1);
    }
    // Shows that the refused write and temporary opens left no new file behind.
    EXPECT_EQ(folderEntries(), std::set<std::string>{"present"});
}

TEST_F(PosixRunTimeTest, OpenWriteRefusesAnExistingFileAndOpenReadAMissingOne)
{
    const fs::path existing = folder / "keep.bin";
    writeFile(existing, "precious");
    const FileSpecifier s = spec(existing);
    EXPECT_EQ(runTime->openWrite(&s), -1);
    // The refusal has to come before any truncation, so the old content must still be there.
    EXPECT_EQ(readFile(existing), "precious");
    const FileSpecifier missing = spec(folder / "missing.bin");
    EXPECT_EQ(runTime->openRead(&missing), -1);
}

TEST_F(PosixRunTimeTest, ClosedIdIsHandedOutAgainMostRecentFirst)
{
    writeFile(folder / "a", "a");
    const FileSpecifier a = spec(folder / "a");
    const std::int32_t first = runTime->openRead(&a);
    const std::int32_t second = runTime->openRead(&a);
    const std::int32_t third = runTime->openRead(&a);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);
    runTime->close(first);
    // Ids 1 and 3 are now free, with 3 closed last, so the next two opens get 3 and then 1.
    runTime->close(third);
    EXPECT_EQ(runTime->descriptorOf(third), -1);
    EXPECT_EQ(runTime->openRead(&a), third);
    EXPECT_EQ(runTime->openRead(&a), first);
    runTime->close(99); // unknown ids do nothing
    runTime->close(-1);
    // The two closes above must not add to the free ids: with 1, 2 and 3 all open, the next id is
    // 4.
    EXPECT_EQ(runTime->openRead(&a), 4);
}

TEST_F(PosixRunTimeTest, AsyncTransfersRoundTripAboveFourGigabytesInASparseFile)
{
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    ASSERT_GE(id, 1);
    EXPECT_EQ(runTime->setFileSize(id, 6 * kGiB), 6 * kGiB);

    struct Case {
        std::uint64_t offset;
        std::uint32_t bytes;
    };
    // One block past 5 GiB, one across the 4 GiB boundary, one at the start.
    const Case cases[] = {{5 * kGiB + 12345, 70000}, {4 * kGiB - 100, 300}, {0, 16}};
    std::vector<std::vector<unsigned char>> written;
    for (const Case& c : cases) {
        std::vector<unsigned char> data(c.bytes);
        // The offset enters the pattern, so the blocks begin with different bytes and one written
        // to another's place would be noticed.
        for (std::uint32_t i = 0; i < c.bytes; ++i)
            data[i] = static_cast<unsigned char>((i * 131u + c.offset) >> 3);
        // The ticket keeps the caller's pointer, not a copy, so data has to stay alive until the
        // wait returns.
        FileIOTicket* t = runTime->writeAsync(data.data(), data.size(), c.offset, id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->buffer(), data.data());
        EXPECT_TRUE(t->wait());
        EXPECT_EQ(t->state(), FileIOTicket::kCompleted);
        EXPECT_EQ(t->bytesTransferred(), c.bytes);
        runTime->resetTicket(t);
        written.push_back(std::move(data));
    }
    // Reads start only after all the writes, so a write that landed on an earlier block through a
    // shortened offset would show up here.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // The filler differs from a zeroed buffer, so bytes the read did not deliver stand out.
        std::vector<unsigned char> back(cases[k].bytes, 0xee);
        FileIOTicket* t = runTime->readAsync(back.data(), back.size(), cases[k].offset, id);
        // A timeout of 0 must still answer true for this request.
        EXPECT_TRUE(t->wait(0));
        EXPECT_EQ(t->errorCode(), 0);
        runTime->resetTicket(t);
        EXPECT_EQ(back, written[k]) << "offset " << cases[k].offset;
    }
    // A hole reads back as zeros.
    std::vector<unsigned char> hole(4096, 0xee);
    // 3 GiB lies in the gap between the 16 bytes at the start and the block that begins 100 bytes
    // below 4 GiB.
    FileIOTicket* t = runTime->readAsync(hole.data(), hole.size(), 3 * kGiB, id);
    EXPECT_TRUE(t->wait());
    runTime->resetTicket(t);
    EXPECT_EQ(hole, std::vector<unsigned char>(4096, 0));

    const struct stat st = statOf(id);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 6 * kGiB);
    // st_blocks counts 512-byte pieces. Only about 70 KB were written, so a 6 GiB file that takes
    // up 64 MiB or more has had its holes filled.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 64ull << 20) << "the file is not sparse";
    runTime->close(id);
}

TEST_F(PosixRunTimeTest, ResetTicketFreesItForTheNextRequest)
{
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    unsigned char byte = 7;
    FileIOTicket* t = runTime->writeAsync(&byte, 1, 0, id);
    // result() is 0 while the ticket carries a request and becomes 1 once it has been reset.
    EXPECT_EQ(t->result(), 0);
    EXPECT_TRUE(t->wait());
    runTime->resetTicket(t);
    EXPECT_EQ(t->buffer(), nullptr);
    EXPECT_EQ(t->state(), FileIOTicket::kIdle);
    EXPECT_EQ(t->result(), 1);
    EXPECT_FALSE(t->wait()) << "a free ticket has no request to wait for";
    FileIOTicket* again = runTime->readAsync(&byte, 1, 0, id);
    // The ticket given back is the one the next request receives, so a pointer kept after
    // resetTicket may soon describe somebody else's transfer.
    EXPECT_EQ(again, t);
    EXPECT_TRUE(again->wait());
    runTime->resetTicket(again);
    runTime->close(id);
}

enum class Failure { ReadPastEnd, ReadAcrossEnd, WriteToReadOnly, ReadFromWriteOnly, UnknownId, ClosedId };

struct FailureCase {
    const char* name;
    Failure failure;
    int expectedError;
    std::uint64_t expectedBytes;
};

// Joins the folder and runtime of the base fixture with a parameter, so each failure runs on a
// fresh ten-byte file.
class PosixRunTimeFailureTest : public PosixRunTimeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PosixRunTimeFailureTest, FailedTransferMakesWaitAnswerFalse)
{
    const FailureCase c = GetParam();
    const fs::path file = folder / "ten";
    writeFile(file, "0123456789");
    const FileSpecifier s = spec(file);
    std::int32_t id = -1;
    bool write = false;
    std::uint64_t offset = 0;
    switch (c.failure) {
    case Failure::ReadPastEnd:
        id = runTime->openRead(&s);
        // The offset equals the file's length, so not a single byte can be read and the count
        // stays 0.
        offset = 10;
        break;
    case Failure::ReadAcrossEnd:
        id = runTime->openRead(&s);
        // Four of the eight requested bytes exist, at offsets 6 to 9. The transfer counts as
        // failed but still reports those 4.
        offset = 6;
        break;
    case Failure::WriteToReadOnly:
        id = runTime->openRead(&s);
        write = true;
        break;
    case Failure::ReadFromWriteOnly: {
        // openWrite refuses an existing file, so the write-only id needs a name not used yet.
        const FileSpecifier fresh = spec(folder / "fresh");
        id = runTime->openWrite(&fresh);
        break;
    }
    case Failure::UnknownId: id = 77; break;
    case Failure::ClosedId:
        id = runTime->openRead(&s);
        runTime->close(id);
        break;
    }
    unsigned char buffer[8] = {};
    FileIOTicket* t = write ? runTime->writeAsync(buffer, sizeof buffer, offset, id)
                            : runTime->readAsync(buffer, sizeof buffer, offset, id);
    // A request on an unknown or closed id must also answer a ticket; the error is read from it
    // and not from a null pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->wait());
    // Asking again, this time with a timeout, must give the same answer as the first wait.
    EXPECT_FALSE(t->wait(10));
    EXPECT_NE(t->state(), FileIOTicket::kCompleted);
    EXPECT_EQ(t->errorCode(), c.expectedError);
    EXPECT_EQ(t->bytesTransferred(), c.expectedBytes);
    runTime->resetTicket(t);
    // The write through a read-only id must not have reached the file.
    EXPECT_EQ(readFile(file), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixRunTimeFailureTest,
                         ::testing::Values(FailureCase{"ReadPastEnd", Failure::ReadPastEnd, EIO, 0},
                                           FailureCase{"ReadAcrossEnd", Failure::ReadAcrossEnd, EIO, 4},
                                           FailureCase{"WriteToReadOnly", Failure::WriteToReadOnly, EBADF, 0},
                                           FailureCase{"ReadFromWriteOnly", Failure::ReadFromWriteOnly, EBADF, 0},
                                           FailureCase{"UnknownId", Failure::UnknownId, EBADF, 0},
                                           FailureCase{"ClosedId", Failure::ClosedId, EBADF, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// All tickets are held by the calling thread, so waiting for a free one would block for good. The
// request must come back with a ticket whose wait answers false.
TEST_F(PosixRunTimeTest, ExhaustedPoolRefusesItsOwnHolderInsteadOfHanging)
{
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    unsigned char byte = 1;
    std::vector<FileIOTicket*> held;
    for (int i = 0; i < PosixRunTime::kTicketCount; ++i) {
        held.push_back(runTime->writeAsync(&byte, 1, static_cast<std::uint64_t>(i), id));
        ASSERT_TRUE(held.back()->wait());
    }
    // 200 distinct pointers prove that no ticket was handed out twice while it was held.
    EXPECT_EQ(std::set<FileIOTicket*>(held.begin(), held.end()).size(), 200u);
    FileIOTicket* refused = runTime->readAsync(&byte, 1, 0, id);
    EXPECT_FALSE(refused->wait());
    // The refused ticket is passed to resetTicket like the others, so callers need no special case
    // for it.
    runTime->resetTicket(refused);
    runTime->resetTicket(held[17]);
    FileIOTicket* taken = runTime->readAsync(&byte, 1, 0, id);
    EXPECT_EQ(taken, held[17]);
    EXPECT_TRUE(taken->wait());
    // taken is the same ticket as held[17], so this loop gives it back too.
    for (FileIOTicket* t : held)
        runTime->resetTicket(t);
    runTime->close(id);
}

TEST_F(PosixRunTimeTest, RequestWaitsForATicketThatAnotherThreadGivesBack)
{
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    unsigned char byte = 1;
    std::vector<FileIOTicket*> held;
    for (int i = 0; i < PosixRunTime::kTicketCount; ++i)
        held.push_back(runTime->writeAsync(&byte, 1, 0, id));
    std::atomic<bool> done{false};
    FileIOTicket* got = nullptr;
    // This thread holds no tickets, so unlike the holder in the test above it waits until one is
    // returned.
    std::thread other([&] {
        unsigned char b = 0;
        got = runTime->readAsync(&b, 1, 0, id);
        EXPECT_TRUE(got->wait());
        runTime->resetTicket(got);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    // Gives back a single ticket, which is what the blocked request must receive.
    runTime->resetTicket(held[5]);
    other.join();
    // Only the pointers are compared, since the other thread has already reset the ticket. The
    // join makes its write to got visible here.
    EXPECT_EQ(got, held[5]);
    for (FileIOTicket* t : held)
        runTime->resetTicket(t);
    runTime->close(id);
}

TEST_F(PosixRunTimeTest, PagingFileInAFolderIsPrivateAndHasNoName)
{
    const auto before = folderEntries();
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    ASSERT_GE(id, 1);
    const struct stat st = statOf(id);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 0u) << "the paging file still has a name";
    EXPECT_EQ(folderEntries(), before);
    const int fd = runTime->descriptorOf(id);
    // The close-on-exec flag keeps the paging file from being inherited by a program started with
    // exec.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    runTime->close(id);
    EXPECT_EQ(folderEntries(), before);
}

TEST_F(PosixRunTimeTest, PagingFileAtAPathIsUnlinkedAtOnceAndPrivateWhateverTheUmask)
{
    // With the mask cleared, no permission bits are filtered out, so the 0600 found below must
    // come from the runtime's own open.
    const mode_t old = umask(0);
    const FileSpecifier s = spec(folder / "swap.tmp");
    const std::int32_t id = runTime->openTemporary(&s);
    // The mask belongs to the whole process, so it is restored before an assertion can leave the
    // test.
    umask(old);
    ASSERT_GE(id, 1);
    // symlink_status does not follow links, so a dangling link left at this path would be noticed
    // as well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "swap.tmp")));
    const struct stat st = statOf(id);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(folderEntries().empty());
    runTime->close(id);
}

TEST_F(PosixRunTimeTest, PagingFileNeverFollowsASymbolicLinkNorReplacesAFile)
{
    const fs::path victim = folder / "victim";
    writeFile(victim, "do not touch");
    const fs::path victimFolder = folder / "elsewhere";
    fs::create_directory(victimFolder);
    struct Link {
        const char* name;
        fs::path target;
    };
    // Following these links would touch an existing file, create the missing target or place the
    // paging file in another folder. The checks after the loop cover each of these effects.
    const Link links[] = {{"to-file", victim}, {"dangling", folder / "not-yet"}, {"to-folder", victimFolder}};
    for (const Link& l : links) {
        fs::create_symlink(l.target, folder / l.name);
        const FileSpecifier s = spec(folder / l.name);
        EXPECT_EQ(runTime->openTemporary(&s), -1) << l.name;
        // The refusal must also leave the link itself in place.
        EXPECT_TRUE(fs::is_symlink(folder / l.name)) << l.name;
    }
    EXPECT_EQ(readFile(victim), "do not touch");
    EXPECT_FALSE(fs::exists(folder / "not-yet"));
    EXPECT_TRUE(fs::is_empty(victimFolder));
    // Without a link in between, an existing regular file is refused as well.
    const FileSpecifier direct = spec(victim);
    EXPECT_EQ(runTime->openTemporary(&direct), -1);
    EXPECT_EQ(readFile(victim), "do not touch");
}

TEST_F(PosixRunTimeTest, VolumeFreeSpaceMatchesStatvfsAndWalksUpToAnExistingFolder)
{
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(folder.c_str(), &vfs), 0);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so the product
    // is in bytes.
    const double expected = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
    const double slack = 256.0 * (1 << 20); // other writers on the machine
    // The second path does not exist at any level below folder, so the query has to climb to
    // folder and give about the same figure.
    for (const fs::path& p : {folder, folder / "not" / "there" / "yet.swp"}) {
        const double got = static_cast<double>(runTime->volumeFreeSpace(StringBuffer::fromUtf16(p.u16string())));
        EXPECT_NEAR(got, expected, slack) << p;
    }
}

struct CapCase {
    std::uint64_t freeBytes;
    std::int64_t type;
    std::uint64_t expected;
};

class PosixRunTimeCapTest : public ::testing::TestWithParam<CapCase> {};

// The cap is a static function of free bytes and file system type, so no such volume needs to be
// mounted. For the FAT type 10 GiB becomes 4294967294, two below 2^32, while 3 GiB passes
// unchanged; ext4 keeps its 10 GiB.
TEST_P(PosixRunTimeCapTest, FatVolumesCountAtMostFourGigabytes)
{
    EXPECT_EQ(PosixRunTime::capFreeSpace(GetParam().freeBytes, GetParam().type), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PosixRunTimeCapTest,
                         ::testing::Values(CapCase{10 * kGiB, MSDOS_SUPER_MAGIC, 4294967294ull},
                                           CapCase{3 * kGiB, MSDOS_SUPER_MAGIC, 3 * kGiB},
                                           CapCase{10 * kGiB, EXT4_SUPER_MAGIC, 10 * kGiB},
                                           CapCase{0, MSDOS_SUPER_MAGIC, 0}));

TEST_F(PosixRunTimeTest, SetFileSizeGrowsAndShrinks)
{
    const FileSpecifier s = spec(folder);
    const std::int32_t id = runTime->openTemporary(&s);
    // The answer is the new size; 5 GiB would not survive a 32-bit value.
    EXPECT_EQ(runTime->setFileSize(id, 5 * kGiB), 5 * kGiB);
    EXPECT_EQ(runTime->setFileSize(id, 1000), 1000u);
    // An id that is not open answers 0.
    EXPECT_EQ(runTime->setFileSize(42, 1000), 0u);
    runTime->close(id);
}

TEST_F(PosixRunTimeTest, MemoryStatusAgreesWithTheSystemPageCount)
{
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    EXPECT_TRUE(runTime->memoryStatus(total, available));
    const std::uint64_t pagesKB =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
    // Both figures are in KB, and a difference of 1 percent is allowed.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(pagesKB), static_cast<double>(pagesKB) * 0.01);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    // A capacity of 0 asks for the automatic budget, which the checks below hold against the
    // runtime's own memory figures.
    std::unique_ptr<TileHeap> heap(runTime->newTileHeap(16, 0));
    ASSERT_NE(heap, nullptr);
    EXPECT_GT(heap->capacityUnits(), 0);
    EXPECT_LE(static_cast<std::uint64_t>(heap->capacityUnits()) * 16, total * 3 / 10 + 16);
    // Available memory moves while other processes run: bracket the heap's own reading and allow
    // a little drift beyond it.
    std::uint64_t totalAfter = 0;
    std::uint64_t availableAfter = 0;
    EXPECT_TRUE(runTime->memoryStatus(totalAfter, availableAfter));
    // Takes the larger of the readings before and after the heap was made and adds 2 percent of
    // total memory as drift.
    const std::uint64_t availableBound = std::max(available, availableAfter) + total / 50;
    EXPECT_LE(static_cast<std::uint64_t>(heap->capacityUnits()) * 16, availableBound / 2 + 16);
}

TEST_F(PosixRunTimeTest, FactoriesMakeWorkingObjectsAndAllocatorsAreStable)
{
    std::unique_ptr<MutexLock> mutex(runTime->newMutex());
    std::unique_ptr<ReadManyWriteOneLock> rw(runTime->newReadWriteLock());
    std::unique_ptr<Event> event(runTime->newEvent());
    ASSERT_TRUE(mutex && rw && event);
    // Two locks in a row from one thread would hang here if the mutex were not recursive.
    mutex->lock();
    mutex->lock();
    mutex->unlock();
    mutex->unlock();
    EXPECT_TRUE(rw->lockRead(0));
    rw->unlockRead();
    EXPECT_FALSE(event->wait(0));
    event->set(true);
    EXPECT_TRUE(event->wait(0));
    std::unique_ptr<TileHeap> heap(runTime->newTileHeap(16, 100));
    EXPECT_EQ(heap->capacityUnits(), 100);
    EXPECT_EQ(heap->unitBytes(), 16384u);
    EXPECT_EQ(runTime->memoryAllocator(), runTime->memoryAllocator());
    EXPECT_NE(runTime->memoryAllocator(), runTime->largeMemoryAllocator());
    std::unique_ptr<FixedBlockAllocatorInterface> fixed(runTime->fixedBlockHeapCreator()->createFixedBlockHeap(40, 50));
    ASSERT_NE(fixed, nullptr);
    // The allocator may use larger blocks than the 40 bytes asked for, but not smaller ones.
    EXPECT_GE(fixed->blockSize(), 40u);
    EXPECT_DOUBLE_EQ(runTime->hypot(3, 4), 5.0);
    // Squaring 1e300 overflows a double, so a plain square root of the sum would give infinity
    // where std::hypot stays finite.
    EXPECT_EQ(runTime->hypot(1e300, 1e300), std::hypot(1e300, 1e300));
    EXPECT_EQ(runTime->platformReserved2(1, 2), 0u);
    EXPECT_EQ(runTime->platformReserved3(1), 0u);
}

TEST_F(PosixRunTimeTest, TextConversionGoesThroughTheStringBufferEncodings)
{
    const StringBuffer wide = StringBuffer::fromUtf16(u"abc");
    for (std::uint32_t target : {0u, 4u}) {
        StringBuffer out;
        runTime->convertString(wide, out, target);
        // The length counts the terminating zero: three letters give 4, and the comparison below
        // covers that zero too.
        EXPECT_EQ(out.length(), 4);
        EXPECT_EQ(out.encoding(), 4u);
        EXPECT_EQ(std::memcmp(out.data(), "abc", 4), 0);
    }
    const StringBuffer utf8 = StringBuffer::fromUtf8("h\xc3\xa9");
    StringBuffer untouched = StringBuffer::fromUtf8("keep");
    // Target 3 is not converted to, and the output must keep its old content instead of being
    // emptied.
    runTime->convertString(utf8, untouched, 3);
    EXPECT_EQ(untouched.toUtf8(), "keep");
    StringBuffer w;
    runTime->toWide(utf8, w);
    EXPECT_EQ(w.encoding(), 2u);
    EXPECT_EQ(w.toUtf16(), u"h\u00e9");
    StringBuffer w2;
    runTime->toWide(wide, w2);
    // Text that is already wide comes out equal to its source.
    EXPECT_EQ(w2, wide);
    // The length is in bytes with the terminating zero: one for h, two for the accented letter and
    // one for the end give 4. Empty text therefore gives 1.
    EXPECT_EQ(runTime->multibyteLength(reinterpret_cast<const unsigned char*>("h\xc3\xa9")), 4);
    EXPECT_EQ(runTime->multibyteLength(reinterpret_cast<const unsigned char*>("")), 1);
}

struct LoggingCase {
    const char* value; // null: unset
    bool enabled;
};

class PosixRunTimeLoggingTest : public ::testing::TestWithParam<LoggingCase> {};

TEST_P(PosixRunTimeLoggingTest, OnlyExactlyOneEnablesLogging)
{
    const char* saved = std::getenv("IVRALOGGING");
    // Copies the value, because the pointer from getenv may become invalid once the variable is
    // changed. Afterwards saved serves only to tell set from unset.
    const std::string keep = saved ? saved : "";
    if (GetParam().value)
        setenv("IVRALOGGING", GetParam().value, 1);
    else
        unsetenv("IVRALOGGING");
    // The variable has to be in place before the runtime is created, so the test holds even if the
    // runtime reads it just once, at construction.
    std::unique_ptr<RunTimeInterface> rt(createPosixRunTime());
    EXPECT_EQ(rt->loggingEnabled(), GetParam().enabled);
    // Puts the process environment back, so that later tests see the value they would have had.
    if (saved)
        setenv("IVRALOGGING", keep.c_str(), 1);
    else
        unsetenv("IVRALOGGING");
}

INSTANTIATE_TEST_SUITE_P(Table, PosixRunTimeLoggingTest,
                         ::testing::Values(LoggingCase{"1", true}, LoggingCase{"1 ", false}, LoggingCase{"yes", false},
                                           LoggingCase{"0", false}, LoggingCase{"", false},
                                           LoggingCase{nullptr, false}));

} // namespace
} // namespace Ivra
