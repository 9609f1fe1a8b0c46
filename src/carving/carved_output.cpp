// Output folders, numbered names, the per-type summary and the list of carved files, and the
// writer that puts carved bytes on disk.
#include "carving/carved_output.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/kernel_copy.h"
#include "storage/output_files.h"
#include "storage/output_names.h"
#include "storage/sector_source.h"

namespace kfr::carving {

namespace {

// Compares two keys ignoring case by shifting only the ASCII letters a to z up by 32, so "jpg"
// matches "JPG"; keys of different lengths never match, and other bytes must be equal as they are.
bool sameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// An empty folder is returned unchanged, so the paths built from it start with the output root and
// are relative to the working folder.
std::string withSlash(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

Error writeError(const std::string& path, int err)
{
    return storage::outputError(path, err, ErrorKind::WriteFailed);
}

// Owns the descriptor of one created output file; every error it reports names the file's path and
// has the kind WriteFailed, unless storage::outputError maps the errno otherwise.
class DescriptorFile final : public CarvedFile {
public:
    DescriptorFile(storage::UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    Status write(Bytes bytes) override
    {
        if (!m_fd) return Error{ErrorKind::WriteFailed, 0, m_path, "file is closed"};
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return writeError(m_path, errno);
            }
            // A write that takes no bytes would loop forever, so it is reported as a full disk.
            if (n == 0) return writeError(m_path, ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        return okStatus();
    }

    Status close() override
    {
        if (const int err = m_fd.close(); err != 0) return writeError(m_path, err);
        return okStatus();
    }

    // Errors from closing and unlinking are ignored: the file is being thrown away anyway.
    void discard() override
    {
        m_fd.close();
        ::unlink(m_path.c_str());
    }

    Result<std::uint64_t> copyFrom(int sourceFd, std::uint64_t byteOffset, std::uint64_t length) override
    {
        // A closed file copies nothing; the caller's own writes then fail with "file is closed".
        if (!m_fd) return std::uint64_t{0};
        const storage::KernelCopied copied = storage::copyInKernel(sourceFd, byteOffset, m_fd.get(), length, m_way);
        // Only a failed write is an error; a short count (a read failure, or files the kernel
        // cannot copy between) is returned so the caller writes the rest.
        if (copied.writeError) return writeError(m_path, copied.writeError);
        return copied.bytes;
    }

private:
    storage::UniqueFd m_fd;
    std::string m_path;
    storage::KernelCopyWay m_way = storage::KernelCopyWay::Range;
};

// Accepts everything and reports that it drops bytes, so the writer neither copies nor reads the
// run for it.
class DiscardedFile final : public CarvedFile {
public:
    Status write(Bytes) override { return okStatus(); }
    Status close() override { return okStatus(); }
    bool discardsBytes() const override { return true; }
};

}  // namespace

const char* passFolderWord(CarvePass pass)
{
    // Every pass other than General, that is Thorough, uses the "Omitted" folder.
    return pass == CarvePass::General ? "General" : "Omitted";
}

// With destination "/out" and General this gives "/out/Kestravon FAT Recovery/Signature
// Search/General/".
std::string passFolder(const std::string& destination, CarvePass pass)
{
    return withSlash(destination) + kOutputRootFolder + "/" + kSignatureSearchFolder + "/" + passFolderWord(pass) +
           "/";
}

std::string searchFolder(const std::string& destination)
{
    return withSlash(destination) + kOutputRootFolder + "/" + kSignatureSearchFolder + "/";
}

// Linear search; with two rows of the same key, only the first is ever found and updated.
FileTypeRow* FileTypesTable::find(std::string_view key)
{
    for (auto& row : rows)
        if (sameKey(row.fileTypes, key)) return &row;
    return nullptr;
}

const FileTypeRow* FileTypesTable::find(std::string_view key) const
{
    for (const auto& row : rows)
        if (sameKey(row.fileTypes, key)) return &row;
    return nullptr;
}

// Appends without looking for an existing row, so calling it twice duplicates rows.
std::size_t addTickedTypes(FileTypesTable& table, const ExtensionList& list)
{
    std::size_t added = 0;
    for (const auto& ext : list.rows) {
        if (!ext.ticked) continue;
        FileTypeRow row;
        row.fileTypes = ext.key;
        row.folderName = ext.key;
        table.rows.push_back(std::move(row));
        ++added;
    }
    return added;
}

// Numbering lives in the row, so each type counts on its own: the first JPG gets lastFileNo 1, the
// second 2.
std::string nameCarvedFile(FileTypesTable& table, std::string_view key)
{
    FileTypeRow* row = table.find(key);
    if (!row) {
        FileTypeRow fresh;
        fresh.fileTypes = std::string(key);
        fresh.folderName = fresh.fileTypes;
        table.rows.push_back(std::move(fresh));
        // The pointer is taken after push_back, since the push may reallocate rows and move them.
        row = &table.rows.back();
    }
    row->lastFileNo += 1;
    return storage::numberedName(key, row->lastFileNo, "", key);
}

// Emptying the rows also restarts every type's numbering at 1.
void CarvedResults::clear()
{
    fileTypes.rows.clear();
    resultList.clear();
    generalFound = thoroughFound = 0;
    generalTotal = thoroughTotal = 0;
    allFiles.clear();
}

void addCarvedResult(CarvedResults& results, std::string_view key, const std::string& name,
                     const std::string& savedPath, CarvePass pass, CarveObserver* observer,
                     std::uint64_t firstSector)
{
    CarvedResult result;
    result.name = name;
    result.savedPath = savedPath;
    result.pass = pass;
    result.firstSector = firstSector;
    // The byte offset is derived from the sector: sector 10 starts 10 sector sizes into the
    // medium.
    result.byteOffset = firstSector * storage::kSectorSize;
    result.type = std::string(key);
    addCarvedResult(results, std::move(result), observer);
}

void addCarvedResult(CarvedResults& results, CarvedResult result, CarveObserver* observer)
{
    const CarvePass pass = result.pass;
    // Example: in the Thorough pass with 2,000 items, generalFound 1,500 and thoroughFound 500,
    // thoroughDropped is 500, so both counters end at 0. In the General pass, generalFound 2,000
    // drops to 0.
    if (results.resultList.size() >= kResultListLimit) {
        // The list keeps only what came after the clearing, so the counters that map list
        // positions to passes are moved down with it. In the Thorough pass the cleared list
        // held generalFound General items and the rest Thorough ones; taking away only those
        // Thorough ones keeps thoroughFound from going below the one new item.
        const std::uint64_t dropped = results.resultList.size();
        if (pass == CarvePass::General) {
            results.generalFound = results.generalFound > dropped ? results.generalFound - dropped : 0;
        } else {
            const std::uint64_t thoroughDropped = dropped > results.generalFound ? dropped - results.generalFound : 0;
            results.thoroughFound =
                results.thoroughFound > thoroughDropped ? results.thoroughFound - thoroughDropped : 0;
            results.generalFound = 0;
        }
        results.resultList.clear();
        if (observer) observer->onResultsCleared();
    }
    // A type without a row is still listed, but no summary counter counts it.
    if (FileTypeRow* row = results.fileTypes.find(result.type)) {
        row->filesFound += 1;
        row->nameOfFile = result.name;
        row->pathOfFileSaved = result.savedPath;
    }
    // The copy into allFiles must come before the move into resultList, which empties result.
    results.allFiles.push_back(result);
    results.resultList.push_back(std::move(result));
    // The observer gets a reference into the list, which stays valid only until the list next
    // grows or is cleared.
    if (observer) observer->onCarved(results.resultList.back());
}

// "JPG00001.jpg" gives "JPG"; "DOC00003_part.docx" gives "DOCX_part"; "_a.txt" gives "TXT", since
// an underscore at position 0 is ignored; a name without a dot gives "".
std::string typeFolderOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string folder = name.substr(dot + 1);
    for (char& c : folder)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    const std::string base = name.substr(0, dot);
    const auto underscore = base.find('_');
    if (underscore != std::string::npos && underscore > 0) folder += base.substr(underscore);
    return folder;
}

Result<std::string> carvedResultPath(const std::string& destination, std::size_t position,
                                     std::uint64_t generalFound, const std::string& name)
{
    if (name.empty() || name.find('.') == std::string::npos || name.find('/') != std::string::npos)
        return Error{ErrorKind::NotFound, 0, name, "no carved file at this position"};
    // Positions below generalFound belong to General: with generalFound 3, position 2 is General
    // and position 3 is Thorough.
    const CarvePass pass =
        static_cast<std::uint64_t>(position) + 1 <= generalFound ? CarvePass::General : CarvePass::Thorough;
    return passFolder(destination, pass) + typeFolderOf(name) + "/" + name;
}

Status FolderSink::ensureFolder(const std::string& path)
{
    // A folder made once is not checked again, even if it is removed later.
    if (m_madeFolders.count(path)) return okStatus();
    if (auto made = storage::makeRealFolder(path); !made) return made.error();
    m_madeFolders.insert(path);
    return okStatus();
}

Result<CreatedFile> FolderSink::create(CarvePass pass, const std::string& key, const std::string& name)
{
    // The key becomes one folder name, so separators and dot names are refused, keeping the file
    // below the pass folder.
    if (key.empty() || key.find('/') != std::string::npos || key == "." || key == ".." ||
        name.find('/') != std::string::npos)
        return Error{ErrorKind::InvalidArgument, 0, name, "unsafe carved file name"};
    std::string folder = withSlash(m_destination) + kOutputRootFolder;
    // The destination is checked only until the output root has been recorded as made.
    if (!m_madeFolders.count(folder)) {
        // Only inside a destination that exists: the output root is never made along with it.
        struct stat st {};
        if (::stat(m_destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Error{ErrorKind::WriteFailed, 0, m_destination, "the destination folder does not exist"};
    }
    // Each turn makes the current folder before extending it: the root, then Signature Search,
    // then the pass folder; the type folder is made after the loop.
    for (const std::string& part : {std::string(kSignatureSearchFolder), std::string(passFolderWord(pass)), key}) {
        if (auto made = ensureFolder(folder); !made) return made.error();
        folder += "/" + part;
    }
    if (auto made = ensureFolder(folder); !made) return made.error();
    const std::string path = folder + "/" + name;
    auto created = storage::createOutputFile(path, storage::CreateMode::Exclusive);
    if (!created) {
        // Carved output reports every failure that is not a full disk as a failed write.
        Error e = created.error();
        // A full disk keeps its kind so the caller can tell it apart; anything else becomes
        // WriteFailed.
        if (e.kind != ErrorKind::DiskFull) e.kind = ErrorKind::WriteFailed;
        return e;
    }
    // An existing file is never opened; the null file tells the caller to try the next number.
    if (!*created) return CreatedFile{nullptr, path};  // taken by an earlier search
    return CreatedFile{std::make_unique<DescriptorFile>(std::move(created).value(), path), path};
}

Result<CreatedFile> DiscardSink::create(CarvePass, const std::string&, const std::string&)
{
    // Every name is accepted, nothing is created, and the saved path is empty.
    return CreatedFile{std::make_unique<DiscardedFile>(), std::string()};
}

}  // namespace kfr::carving
