// Shared writer steps and the extent copy.
#include "export/file_writer.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace kfr::exporting {

namespace {

// Sectors read per request: large reads keep the medium streaming; an unreadable batch is read
// again chunk by chunk so that only the chunks that fail become zeros.
constexpr std::uint64_t kBatchSectors = 2048;  // 1 MiB
// Between percent changes, progress is still reported once this many milliseconds have passed
// since the last report.
constexpr std::int64_t kReportIntervalMs = 100;

// Uses the steady clock, so changes to the wall clock cannot stall or rush progress reports.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Eight or more sectors per cluster give 4096-byte chunks; fewer, or 0 when there are no
// parameters, give 512.
std::uint32_t chunkBytesFor(std::uint32_t sectorsPerCluster)
{
    return sectorsPerCluster >= 8 ? 4096 : 512;
}

// A volume end of 0 means no limit and a medium of 0 sectors is ignored; a volume ending at 1000
// on an 800-sector medium gives 800.
std::uint64_t volumeEndOf(const WriterContext& ctx)
{
    std::uint64_t end = ctx.volumeEndSector ? ctx.volumeEndSector : UINT64_MAX;
    if (ctx.source && ctx.source->sectorCount()) end = std::min(end, ctx.source->sectorCount());
    return end;
}

ShortReason pastEndReason(const WriterContext& ctx)
{
    // The medium ends no later than the volume: a cut-off image or a failing disk.
    const std::uint64_t medium = ctx.source ? ctx.source->sectorCount() : 0;
    // A medium of unknown size (0) always gives PastVolumeEnd.
    const bool mediumEnds = medium && volumeEndOf(ctx) >= medium;
    return mediumEnds ? ShortReason::PastMediumEnd : ShortReason::PastVolumeEnd;
}

FileSession::FileSession(const WriterContext& context, const std::string& targetPath, const std::string& displayName,
                         std::uint64_t size, bool checkExisting)
    : m_ctx(context), m_files(context.files ? *context.files : posixOutputFiles())
{
    SaveRunState& state = *m_ctx.state;
    m_skipBaseline = state.skipRequested.load();
    m_info.targetPath = targetPath;
    m_info.displayName = displayName;
    m_info.size = size;
    m_info.barStep = chunkBytesFor(m_ctx.params ? m_ctx.params->spc : 0);
    m_info.totalFiles = state.totalFilesToSave;
    SaveObserver* observer = this->observer();

    // The name is taken by creating the file: only when that finds it taken are the collision
    // rules asked. Any other failure is met again, and reported, by create().
    bool taken = false;
    if (checkExisting) {
        // An empty result that is not an error means the name is taken; a handle means the file
        // now exists and is held in m_pending until create().
        auto fresh = m_files.createNew(targetPath);
        taken = fresh && !*fresh;
        if (fresh && *fresh) m_pending = std::move(fresh).value();
    }
    if (taken) {
        CollisionState fallback;  // nobody to ask and no answers kept: the file is skipped
        CollisionState& collisions = m_ctx.collisions ? *m_ctx.collisions : fallback;
        const CollisionOutcome c = collisionStep(targetPath, collisions, m_ctx.prompt, m_files, m_ctx.maxNameBytes);
        // A declined file ends before filesWritten is raised, so it takes no file number.
        if (!c.proceed) {
            m_ended = true;
            m_result.outcome = FileOutcome::Declined;
            if (observer) observer->onFileFinished(m_result);
            return;
        }
        m_info.targetPath = c.targetPath;
        m_info.displayName = c.displayName;
    }
    // Numbers files from the counter shared across the save run, counting only files that got past
    // the collision step.
    m_info.fileNumber = ++state.filesWritten;
    if (observer) {
        observer->onFileStarted(m_info);
        m_lastReportedBytes = 0;
        observer->onFileBytes(0, m_info.size);
    }
}

// Ends a session nobody finished: Written if an output was opened, and finish turns that into
// Incomplete when fewer bytes than the size were written; an ended session is left as it is.
FileSession::~FileSession()
{
    finish(m_out ? FileOutcome::Written : FileOutcome::NoData);
}

SaveObserver* FileSession::observer() const
{
    // In opening mode every progress, problem and finish report is silenced, since every report
    // goes through here.
    return m_ctx.openingMode ? nullptr : m_ctx.observer;
}

void FileSession::reportDiskFull()
{
    if (SaveObserver* o = observer()) o->onDiskFull();
}

// Must run before copy, writeBytes or writeZeros, which do nothing without an output; it returns
// false once the session has ended.
bool FileSession::create()
{
    if (m_ended) return false;
    if (m_pending) {
        m_out = std::move(m_pending);
        return true;
    }
    auto out = m_files.create(m_info.targetPath);
    if (!out) {
        const Error& e = out.error();
        if (e.kind == ErrorKind::DiskFull) {
            reportDiskFull();
            end(FileOutcome::DiskFull);
        } else {
            if (SaveObserver* o = observer()) o->onProblem(e);
            end(FileOutcome::NotCreated);
        }
        return false;
    }
    m_out = std::move(out).value();
    return true;
}

// Cancel wins over skip; a skip counts only if skipRequested changed since this session began, so
// a skip requested for an earlier file does not end this one.
bool FileSession::stopRequested()
{
    SaveRunState& state = *m_ctx.state;
    if (state.cancelRequested) {
        end(FileOutcome::Cancelled);
        return true;
    }
    if (state.skipRequested.load() != m_skipBaseline) {
        end(FileOutcome::Skipped);
        return true;
    }
    return false;
}

bool FileSession::writeOut(const std::uint8_t* data, std::uint64_t length)
{
    // A null data pointer writes length zero bytes instead of copying.
    const Status s = data ? m_out->write({data, static_cast<std::size_t>(length)}) : m_out->writeZeros(length);
    if (s.ok()) {
        m_written += length;
        reportBytes(false);
        return true;
    }
    failWrite(s.error());
    return false;
}

void FileSession::failWrite(const Error& error)
{
    if (error.kind == ErrorKind::DiskFull) {
        reportDiskFull();
        end(FileOutcome::DiskFull);
    } else {
        if (SaveObserver* o = observer()) o->onProblem(error);
        end(FileOutcome::WriteFailed);
    }
}

void FileSession::reportBytes(bool force)
{
    SaveObserver* observer = this->observer();
    if (!observer) return;
    const std::uint64_t size = m_info.size;
    // Computed in long double so that m_written times 100 cannot overflow; 250 of 1000 bytes gives
    // 25, and a size of 0 reads as 100.
    const std::uint64_t percent =
        size ? static_cast<std::uint64_t>(static_cast<long double>(std::min(m_written, size)) * 100 / size) : 100;
    const std::int64_t now = nowMs();
    // A forced report with no bytes since the last one is dropped, so the final report does not
    // repeat the last one.
    if (force && m_written == m_lastReportedBytes) return;
    if (force || percent != m_lastPercent || now - m_lastReportMs >= kReportIntervalMs) {
        m_lastPercent = percent;
        m_lastReportMs = now;
        m_lastReportedBytes = m_written;
        observer->onFileBytes(m_written, size);
    }
}

void FileSession::copy(const std::vector<SectorExtent>& extents, std::uint64_t initializedSize)
{
    if (m_ended || !m_out) return;
    const storage::SectorSource& source = *m_ctx.source;
    // With 8 sectors per cluster this is 4096 / 512 = 8 sectors, the unit read again alone after a
    // failed batch.
    const std::uint64_t chunkSectors = chunkBytesFor(m_ctx.params->spc) / storage::kSectorSize;
    const std::uint64_t volumeEnd = volumeEndOf(m_ctx);
    const std::uint64_t size = m_info.size;
    std::vector<std::uint8_t> buffer;
    // An image file's bytes go from file to file inside the kernel; a device, a source that is
    // not a plain file and anything the kernel declines are read and written here.
    const std::optional<storage::ImageFile> image = source.imageFile();
    // The kernel copy way is shared through the run state, so a way appendFrom falls back to holds
    // for later files too; without state it starts at Range.
    storage::KernelCopyWay way = m_ctx.state ? m_ctx.state->kernelCopyWay.load() : storage::KernelCopyWay::Range;
    bool kernelCopy = image.has_value() && way != storage::KernelCopyWay::Neither;
    MappedImage* mapped = image ? m_ctx.image : nullptr;
    // Records the first sector that holds data, skipping zero extents and empty ones.
    for (const SectorExtent& extent : extents)
        if (!extent.zeros && extent.sectorCount) {
            m_result.firstSector = extent.firstSector;
            break;
        }
    // Running out of extents before the size is a chain or run list that ends early.
    if (m_result.reason == ShortReason::None) m_result.reason = ShortReason::ChainEnded;

    for (const SectorExtent& extent : extents) {
        std::uint64_t sector = extent.firstSector;
        std::uint64_t left = extent.sectorCount;
        while (left > 0) {
            // Reaching the size ends the copy as Written even if extents remain.
            if (m_written >= size) return finish();
            if (stopRequested()) return;
            const std::uint64_t wanted = size - m_written;
            // Rounds up: 1000 bytes still wanted need 2 sectors.
            const std::uint64_t neededSectors = wanted / storage::kSectorSize + (wanted % storage::kSectorSize != 0);
            if (extent.zeros) {
                const std::uint64_t sectors = std::min(left, neededSectors);
                const std::uint64_t bytes =
                    sectors > UINT64_MAX / storage::kSectorSize ? wanted : std::min(wanted, sectors * storage::kSectorSize);
                if (!writeOut(nullptr, bytes)) return;
                left -= sectors;
                continue;
            }
            // Data beyond the volume (or the medium) does not exist: the file ends here.
            if (sector >= volumeEnd) {
                m_result.reason = pastEndReason(m_ctx);
                return finish();
            }
            std::uint64_t count = std::min({left, kBatchSectors, volumeEnd - sector});
            // Reads no more than is needed, rounded up to whole chunks: 1000 bytes wanted with
            // 8-sector chunks gives 8 sectors, of which take keeps 1000 bytes.
            count = std::min(count, (neededSectors + chunkSectors - 1) / chunkSectors * chunkSectors);
            const std::size_t bytes = static_cast<std::size_t>(count * storage::kSectorSize);
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, wanted));
            std::size_t copied = 0;  // bytes of this batch appended without reading them here
            // The fast paths run only when all of take lies inside the valid data length, since
            // they cannot zero the tail.
            if (initializedSize >= m_written + take) {
                const std::uint64_t offset = storage::byteOffsetOf(sector);
                if (kernelCopy) {
                    const Result<std::uint64_t> c = m_out->appendFrom(image->fd, offset, take, way);
                    // appendFrom may fall back to another way; storing it back keeps later calls
                    // from retrying one that failed.
                    if (m_ctx.state) m_ctx.state->kernelCopyWay = way;
                    if (!c) return failWrite(c.error());
                    copied = static_cast<std::size_t>(*c);
                    if (copied < take) kernelCopy = false;  // the rest of the file goes another way
                }
                // The mapped window is tried only when the kernel copied nothing of this batch.
                if (copied == 0 && mapped && mapped->window.covers(offset, take)) {
                    const Result<std::uint64_t> c = m_out->appendMapped(mapped->window.bytes(offset, take));
                    if (!c) return failWrite(c.error());
                    copied = static_cast<std::size_t>(*c);
                    mapped->noteCopied(copied);
                    if (copied < take) mapped = nullptr;  // a page that cannot be read: the rest is read here
                }
                // A fully appended batch is done without reading it here.
                if (copied == take) {
                    m_written += take;
                    reportBytes(false);
                    sector += count;
                    left -= count;
                    continue;
                }
            }
            // After a partial fast copy the whole batch is still read; the first copied bytes are
            // skipped when written.
            buffer.assign(bytes, 0);
            if (!source.read(sector, static_cast<std::uint32_t>(count), buffer)) {
                // A medium that went away gives nothing more: zeros would only pretend.
                if (!source.present()) {
                    m_result.reason = ShortReason::MediumRemoved;
                    return finish();
                }
                // Reads the failed batch again chunk by chunk, so only failing chunks become
                // zeros.
                for (std::uint64_t c = 0; c < count; c += chunkSectors) {
                    const std::uint64_t n = std::min(chunkSectors, count - c);
                    auto piece = std::span<std::uint8_t>(buffer).subspan(static_cast<std::size_t>(c * storage::kSectorSize),
                                                                        static_cast<std::size_t>(n * storage::kSectorSize));
                    if (source.read(sector + c, static_cast<std::uint32_t>(n), piece)) continue;
                    std::fill(piece.begin(), piece.end(), 0);
                    // Bytes the kernel already copied were read then: only what follows is lost.
                    const std::uint64_t from = std::max<std::uint64_t>(c * storage::kSectorSize, copied);
                    const std::uint64_t to = std::min<std::uint64_t>((c + n) * storage::kSectorSize, take);
                    // Offsets are within the file: a failed first 4096-byte chunk with take 1000
                    // and copied 0 notes bytes 0 to 1000 of this batch.
                    if (from < to) noteUnreadable(m_written + from, to - from);
                }
            }
            // Past the valid data length the file reads as zeros.
            if (initializedSize < m_written + take) {
                // With nothing written yet, an initialized size of 600 and take of 1000, bytes 600
                // to 999 are zeroed.
                const std::uint64_t keep = initializedSize > m_written ? initializedSize - m_written : 0;
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(keep), buffer.begin() + static_cast<std::ptrdiff_t>(take), 0);
            }
            // The copied bytes are counted here so that writeOut adds only the rest.
            m_written += copied;
            if (!writeOut(buffer.data() + copied, take - copied)) return;
            sector += count;
            left -= count;
        }
    }
    // Extents ran out: a short file becomes Incomplete with the ChainEnded reason set above.
    finish();
}

void FileSession::writeBytes(std::span<const std::uint8_t> bytes)
{
    if (m_ended || !m_out) return;
    if (stopRequested()) return;
    writeOut(bytes.data(), bytes.size());
}

void FileSession::writeZeros(std::uint64_t length)
{
    if (m_ended || !m_out) return;
    if (stopRequested()) return;
    writeOut(nullptr, length);
}

// Turns a short Written into Incomplete, keeping any reason already recorded; an ended session is
// left unchanged.
void FileSession::finish(FileOutcome outcome)
{
    if (m_ended) return;
    if (outcome == FileOutcome::Written && m_written < m_info.size) {
        outcome = FileOutcome::Incomplete;
        if (m_result.reason == ShortReason::None) m_result.reason = ShortReason::ChainEnded;
    }
    end(outcome);
}

void FileSession::noteUnreadable(std::uint64_t offset, std::uint64_t length)
{
    auto& ranges = m_result.unreadable;
    // Extends the last range when the new one starts where it ends: 0 to 512 then 512 to 1024
    // gives one range of 1024 bytes.
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset)
        ranges.back().length += length;
    else
        ranges.push_back({offset, length});
}

// Runs once per session; later calls change nothing, so the first outcome stands.
void FileSession::end(FileOutcome outcome)
{
    if (m_ended) return;
    m_ended = true;
    if (m_pending) {
        // Made when the name was taken, but the file ended before any data: no file, as if the
        // name had only been tested.
        m_pending->close();
        m_pending.reset();
        // Only the name is removed; the pending handle was never written to.
        m_files.removeFile(m_info.targetPath);
    }
    if (m_out) {
        // The modified time is set before closing.
        if (m_hasModified) m_out->setModifiedTime(m_modified);
        const Status closed = m_out->close();
        m_out.reset();
        // A failing close changes only a Written outcome, into DiskFull or WriteFailed.
        if (!closed.ok() && outcome == FileOutcome::Written) {
            if (closed.error().kind == ErrorKind::DiskFull) {
                outcome = FileOutcome::DiskFull;
                reportDiskFull();
            } else {
                outcome = FileOutcome::WriteFailed;
                if (SaveObserver* o = observer()) o->onProblem(closed.error());
            }
        }
    }
    // Only an Incomplete file keeps its reason, so the ChainEnded mark copy sets at its start does
    // not reach a written or skipped file.
    if (outcome != FileOutcome::Incomplete) m_result.reason = ShortReason::None;
    m_result.outcome = outcome;
    m_result.bytesWritten = m_written;
    // A forced report shows the final byte count before the finish report.
    reportBytes(true);
    if (SaveObserver* o = observer()) o->onFileFinished(m_result);
}

}  // namespace kfr::exporting
