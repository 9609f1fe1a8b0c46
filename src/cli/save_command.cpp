// kestravon-cli save / open: Basic Search, then write chosen folders and files to a destination
// folder, or write one file to a temporary copy and hand it to the desktop's opener.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli/cli_support.h"
#include "cli/command_registry.h"
#include "cli/scan_support.h"
#include "cli/selection.h"
#include "cli/terminal_text.h"
#include "export/collision.h"
#include "export/destination.h"
#include "export/save_run.h"
#include "export/shell_open.h"
#include "export/temp_copies.h"
#include "recovery/folder_listing.h"
#include "storage/byte_size.h"
#include "texts/messages.h"
#include "texts/work_texts.h"

namespace kfr::cli {

namespace {

using namespace kfr::recovery;
using namespace kfr::exporting;
using namespace kfr::texts;

// Options of the save command as parsed from the command line; onCollision is limited to
// overwrite, skip, rename or ask by the option's IsMember check, and it is rename when
// --on-collision is not given.
struct SaveOptions {
    SelectionOptions selection;
    std::string destination;
    std::vector<std::string> folders;
    std::vector<std::uint64_t> folderIds;
    std::vector<std::string> files;
    // File ids are kept as text, since the help gives them in a form such as 12:3, while folder
    // ids are plain numbers.
    std::vector<std::string> fileIds;
    bool all = false;
    bool deletedOnly = false;
    bool streams = false;
    bool systemFiles = false;
    std::string onCollision = "rename";
};

// Options of the open command; exactly one of file and fileId must be non-empty, which
// runOpenCommand checks before any scan starts.
struct OpenOptions {
    SelectionOptions selection;
    std::string file;
    std::string fileId;
    bool noOpen = false;
};

// The progress window on one terminal line: counts while counting, then the current file.
class TerminalSaveProgress final : public SaveObserver {
public:
    // Whether the line draws at all is decided once, from progressWanted(global), when the line
    // member is built.
    explicit TerminalSaveProgress(const GlobalOptions& global) : m_line(progressWanted(global)) {}

    void clearLine() { m_line.clear(); }
    // A new stage is shown without the due() check, so each stage change appears at once even when
    // a count was drawn a moment before.
    void onStage(WorkStage stage) override { m_line.show(stageText(stage)); }
    void onCounting(std::uint64_t files, std::uint64_t folders) override
    {
        reachPhase(Phase::Counting);
        // The phase is recorded before the due() check, so it is reached even when this update is
        // not drawn; throttled updates are dropped, not queued.
        if (!m_line.due()) return;
        m_line.show(std::string(kTotalFilesLabel) + " " + std::to_string(files) + "   " + kTotalFoldersLabel + " " +
                    std::to_string(folders));
    }
    void onSelectedTotals(std::uint64_t files, std::uint64_t folders) override
    {
        m_line.show(selectedSummaryText(files, folders));
    }
    // The file is only remembered here; its name and numbers appear with the next byte update that
    // is due.
    void onFileStarted(const SaveFileInfo& file) override { m_file = file; }
    void onFileBytes(std::uint64_t written, std::uint64_t size) override
    {
        // Writing is reached only for a file part-way through: an update with nothing written yet,
        // or with the whole size written, leaves the phase alone.
        if (written > 0 && written < size) reachPhase(Phase::Writing);
        if (!m_line.due()) return;
        m_line.show(std::string(kFilesRecoveredLabel) + " " + countText(m_file.fileNumber, m_file.totalFiles) + "   " +
                    escapeForTerminal(m_file.displayName) + "   " + byteCountText(written, size));
    }
    // Clearing here keeps the disk-full text printed later from landing on top of the progress
    // text.
    void onDiskFull() override { m_line.clear(); }

private:
    TerminalLine m_line;
    SaveFileInfo m_file;
};

// The Replace dialog as a question on the terminal.
class TerminalCollisionPrompt final : public CollisionPrompt {
public:
    // Only a reference to the progress is kept, so the progress must outlive the prompt;
    // runSaveCommand declares it first for that reason.
    explicit TerminalCollisionPrompt(TerminalSaveProgress& progress) : m_progress(progress) {}

    ReplaceReply ask(const std::string& collisionPath, const std::string& suggestedPath) override
    {
        // The progress line is cleared first so the question does not start in the middle of the
        // counts.
        m_progress.clearLine();
        ReplaceReply reply;
        reply.fileNameText = collisionPath;
        reply.newFileNameText = suggestedPath;
        // The question repeats until one of the known answers is typed; any other text, such as
        // "ok" or "x", prints it again.
        for (;;) {
            std::fprintf(stderr,
                         "%s\n  %s %s\n  %s %s\n  [o]verwrite (Enter), [r]ename, [s]kip, [c]ancel; add ! to apply "
                         "the answer to all the files (o!, r!, s!): ",
                         "A file of this name already exists.", kReplaceFileNameLabel,
                         escapeForTerminal(collisionPath).c_str(), kReplaceNewFileNameLabel,
                         escapeForTerminal(suggestedPath).c_str());
            std::fflush(stderr);
            std::string line;
            if (!std::getline(std::cin, line)) {  // end of input answers like Esc: Skip
                reply.button = ReplaceButton::Skip;
                return reply;
            }
            line = storage::trimText(line);
            // A trailing "!" asks for the answer to apply to all files and is removed before
            // matching; a bare "!" becomes empty and so reads as "o!".
            reply.applyToAll = !line.empty() && line.back() == '!';
            if (reply.applyToAll) line.pop_back();
            // An empty line is the Enter key and means Overwrite; only single letters match, in
            // either case.
            if (line.empty() || line == "o" || line == "O") {
                reply.button = ReplaceButton::Overwrite;
                return reply;
            }
            if (line == "r" || line == "R") {
                reply.button = ReplaceButton::Rename;
                return reply;
            }
            if (line == "s" || line == "S") {
                reply.button = ReplaceButton::Skip;
                return reply;
            }
            if (line == "c" || line == "C") {
                reply.button = ReplaceButton::Cancel;
                return reply;
            }
        }
    }

private:
    TerminalSaveProgress& m_progress;
};

// Turns the --on-collision mode into the answer the save run starts with for existing files.
CollisionAnswer startAnswerFor(const std::string& mode)
{
    if (mode == "overwrite") return CollisionAnswer::OverwriteAll;
    if (mode == "skip") return CollisionAnswer::SkipAll;
    if (mode == "rename") return CollisionAnswer::RenameAll;
    // Only "ask" reaches here, given the option's IsMember check; it gets the one-file Overwrite
    // answer rather than an all-files one, and only in this mode does runSaveCommand hand over a
    // prompt.
    return CollisionAnswer::Overwrite;  // ask
}

// Why a destination cannot be used, after the system's own message.
std::string destinationReason(DestinationVerdict verdict, const std::string& destination, const std::string& source)
{
    // The source-volume verdict is explained without touching the file system; every other verdict
    // is explained by probing the destination in the order below.
    if (verdict == DestinationVerdict::OnSourceVolume) return destination + " lies on " + source + ", the medium being recovered";
    struct stat st {};
    // errno is read straight after the failed stat, so the text is the system's reason, such as a
    // missing folder.
    if (::stat(destination.c_str(), &st) != 0) return destination + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return destination + " is not a folder";
    struct statvfs vfs {};
    // When statvfs itself fails, the read-only probe is passed over and the next probe decides.
    if (::statvfs(destination.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return destination + " lies on a file system mounted read-only";
    if (::access(destination.c_str(), W_OK) != 0) return destination + " cannot be written to: " + std::strerror(errno);
    // Reached when every probe passes, so the verdict is reported without a more specific reason.
    return destination + " cannot be used";
}

// The verdict's own message comes first, with the probed reason in parentheses; the exit code is
// always the usage one, since the destination is a command-line argument.
Failure destinationFailure(DestinationVerdict verdict, const std::string& destination, const std::string& source)
{
    return {"destination_invalid",
            std::string(destinationMessage(verdict)) + " (" + destinationReason(verdict, destination, source) + ")",
            kExitUsage};
}

// Whether anything the user asked for did not come out whole.
bool anythingShort(const SaveRunReport& r)
{
    // True when any of the five shortfall counts is non-zero; an empty run is not judged here,
    // because saveExitCode checks filesTotal itself.
    return r.filesIncomplete || r.filesWithUnreadable || r.filesFailed || r.filesSkipped || r.filesDeclined;
}

// A file that Ctrl+C cut short: kept beside its name with ".part" added, so it is never taken
// for a whole file.
struct CutShort {
    std::string path;
    std::string keptAs;  // "" when it could not be renamed
    std::uint64_t written = 0;
    std::uint64_t size = 0;
};

// Each cancelled file whose target exists on disk is renamed to a free NAME.part name; the
// report's own entries keep their original targetPath.
std::vector<CutShort> setAsidePartialFiles(SaveRunReport& report)
{
    std::vector<CutShort> out;
    for (auto& f : report.files) {
        if (f.outcome != FileOutcome::Cancelled) continue;
        // The entry takes the written and expected byte counts at once, but a target that stat
        // cannot find is skipped, so only files that exist get an entry.
        CutShort cut{f.info.targetPath, "", f.bytesWritten, f.info.size};
        struct stat st {};
        if (::stat(f.info.targetPath.c_str(), &st) != 0) continue;  // nothing was created
        // The first free candidate ends the loop whether or not the rename works, so a failed
        // rename leaves keptAs empty and the file under its own name; if all 999 names are taken,
        // the same happens.
        for (int n = 1; n < 1000 && cut.keptAs.empty(); ++n) {
            // The first try carries no digit, so the names run NAME.part, NAME.part2, NAME.part3
            // and so on.
            const std::string candidate = f.info.targetPath + (n == 1 ? std::string(".part") : ".part" + std::to_string(n));
            if (::access(candidate.c_str(), F_OK) == 0) continue;
            if (std::rename(f.info.targetPath.c_str(), candidate.c_str()) == 0) cut.keptAs = candidate;
            break;
        }
        out.push_back(cut);
    }
    return out;
}

// JSON of one file: reason is filled only for an Incomplete file, first_sector is null when it is
// 0, and every unreadable stretch is an offset/length pair.
nlohmann::json fileJson(const FileResult& f)
{
    nlohmann::json unreadable = nlohmann::json::array();
    for (const auto& range : f.unreadable) unreadable.push_back({{"offset", range.offset}, {"length", range.length}});
    return {{"path", f.info.targetPath},
            {"size", f.info.size},
            {"written", f.bytesWritten},
            {"outcome", snakeCase(fileOutcomeName(f.outcome))},
            {"reason", f.outcome == FileOutcome::Incomplete ? nlohmann::json(snakeCase(shortReasonName(f.reason)))
                                                            : nlohmann::json(nullptr)},
            {"first_sector", f.firstSector ? nlohmann::json(f.firstSector) : nlohmann::json(nullptr)},
            {"unreadable_ranges", unreadable}};
}

// Every DiskFull problem that has a detail appends it after ": ", so two such problems give
// "…destination: first: second".
std::string diskFullMessage(const SaveRunReport& r, const std::string& destination)
{
    std::string reason = "no space is left on the drive holding " + destination;
    for (const auto& e : r.problems)
        if (e.kind == ErrorKind::DiskFull && !e.detail.empty()) reason += ": " + e.detail;
    return std::string(kDiskFullText) + " (" + reason + ")";
}

// The report's arrays are always present, empty when nothing fits them, so a consumer need not
// test for missing keys.
nlohmann::json reportJson(const SaveOptions& o, const ScanRun& run, const SaveRunReport& r,
                          const std::vector<CutShort>& cut, bool interrupted)
{
    nlohmann::json replaced = nlohmann::json::array();
    for (const auto& [original, used] : r.replacedNames) replaced.push_back({{"original", original}, {"used", used}});
    nlohmann::json problems = nlohmann::json::array();
    for (const auto& e : r.problems) problems.push_back(problemJson(e));
    nlohmann::json cutShort = nlohmann::json::array();
    for (const auto& c : cut)
        cutShort.push_back({{"path", c.path},
                            {"kept_as", c.keptAs.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.keptAs)},
                            {"written", c.written},
                            {"size", c.size}});
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : r.files) files.push_back(fileJson(f));
    nlohmann::json j{{"source", selectionJson(run.request, run.results->selection)},
                     {"destination", o.destination},
                     {"end", interrupted ? std::string("interrupted") : snakeCase(saveEndName(r.end))},
                     {"files_total", r.filesTotal},
                     {"folders_total", r.foldersTotal},
                     {"files_written", r.filesWritten},
                     {"files_skipped", r.filesSkipped},
                     {"files_declined", r.filesDeclined},
                     {"files_failed", r.filesFailed},
                     {"files_incomplete", r.filesIncomplete},
                     {"files_with_unreadable", r.filesWithUnreadable},
                     {"folders_done", r.foldersDone},
                     {"folders_too_deep", r.foldersTooDeep},
                     {"failure", r.end == SaveEnd::Failed ? problemJson(r.error) : nlohmann::json(nullptr)},
                     {"replaced_names", replaced},
                     {"problems", problems},
                     {"cut_short", cutShort},
                     {"files", files}};
    // message is filled only for a disk-full end, with the same text printReport writes to stderr.
    j["message"] = r.end == SaveEnd::DiskFull ? nlohmann::json(diskFullMessage(r, o.destination)) : nlohmann::json(nullptr);
    // loaded_log appears only when the results came from a recovery log rather than a fresh scan.
    if (run.log) j["loaded_log"] = loadedLogJson(run);
    return j;
}

void printReport(const SaveOptions& o, const SaveRunReport& r, const std::vector<CutShort>& cut, bool interrupted)
{
    // The first line gives the counts against their totals, the second the summary text for what
    // was saved.
    std::cout << "Saved " << r.filesWritten << " of " << r.filesTotal << " files (" << r.foldersDone << " of "
              << r.foldersTotal << " folders) to " << o.destination << ".\n"
              << savedSummaryText(r.filesWritten, r.foldersDone) << "\n";
    if (r.filesIncomplete) {
        std::cout << r.filesIncomplete << " files are incomplete (written short):\n";
        // Only files whose outcome is Incomplete are listed, each with the bytes written against
        // the expected size and the reason it was cut short.
        for (const auto& f : r.files)
            if (f.outcome == FileOutcome::Incomplete)
                std::cout << "  " << escapeForTerminal(f.info.targetPath) << ": " << f.bytesWritten << " of "
                          << f.info.size << " bytes, " << shortReasonText(f.reason) << "\n";
    }
    if (r.filesWithUnreadable) {
        std::cout << r.filesWithUnreadable << " files hold stretches the medium could not give, saved as zeros:\n";
        for (const auto& f : r.files) {
            // Only Written files with unreadable stretches are listed; e.g. stretches of 512 and
            // 1024 bytes print 1536 bytes in 2 stretches, the first at the first stretch's offset.
            if (f.outcome != FileOutcome::Written || f.unreadable.empty()) continue;
            std::uint64_t bytes = 0;
            for (const auto& range : f.unreadable) bytes += range.length;
            std::cout << "  " << escapeForTerminal(f.info.targetPath) << ": " << bytes << " bytes in "
                      << f.unreadable.size() << " stretch(es), the first at byte " << f.unreadable.front().offset << "\n";
        }
    }
    if (r.filesSkipped) std::cout << r.filesSkipped << " files stopped part-way (what was written stays).\n";
    if (r.filesDeclined) std::cout << r.filesDeclined << " files not written: a file of the same name was kept.\n";
    if (r.filesFailed) {
        std::cout << r.filesFailed << " files could not be written:\n";
        // The five outcomes below are the ones listed as not written; files in any other outcome
        // do not appear under this heading.
        for (const auto& f : r.files)
            if (f.outcome == FileOutcome::NotCreated || f.outcome == FileOutcome::NoData ||
                f.outcome == FileOutcome::WriteFailed || f.outcome == FileOutcome::DiskFull ||
                f.outcome == FileOutcome::PathTooLong)
                std::cout << "  " << escapeForTerminal(f.info.targetPath) << ": " << fileOutcomeText(f.outcome) << "\n";
    }
    if (r.foldersTooDeep)
        std::cout << r.foldersTooDeep
                  << " folders lie deeper than the system's path limit (4,096 bytes) allows: they were not made, "
                     "and their files are listed above as not written.\n";
    // An early end is written to stderr, so it still shows when stdout is redirected to a file.
    if (r.end == SaveEnd::Failed) std::cerr << "Saving ended early: " << escapeForTerminal(describeError(r.error)) << "\n";
    // Each name the destination could not take as it stands is shown with the name it was saved
    // under.
    for (const auto& [original, used] : r.replacedNames)
        std::cout << "Name not usable as it stands, saved as \"" << escapeForTerminal(used)
                  << "\": " << escapeForTerminal(original) << "\n";
    for (const auto& e : r.problems) std::cout << "  " << escapeForTerminal(describeError(e)) << "\n";
    // Ctrl+C takes precedence over Stopped: it also sets the run's cancel request, so the run may
    // end Stopped, and the cut-short files are listed instead of the plain cancel line.
    if (interrupted) {
        std::cout << "Saving was interrupted (Ctrl+C); the files after it were not saved.\n";
        for (const auto& c : cut)
            std::cout << "  " << escapeForTerminal(c.path) << " was cut short at " << c.written << " of " << c.size
                      << " bytes" << (c.keptAs.empty() ? "" : "; kept as " + escapeForTerminal(c.keptAs)) << "\n";
    } else if (r.end == SaveEnd::Stopped) {
        std::cout << "Saving was cancelled.\n";
    }
    // The disk-full message comes last, on stderr, after everything that was saved has been
    // listed.
    if (r.end == SaveEnd::DiskFull) std::cerr << diskFullMessage(r, o.destination) << "\n";
}

// The failure for a Ctrl+C that came before any file was written; phase names the step it came in.
Failure interruptedBeforeSaving(const char* phase)
{
    return {"interrupted", std::string("Interrupted (Ctrl+C) during the ") + phase + "; nothing was saved.",
            kExitInterrupted};
}

// The checks run in order of precedence: Ctrl+C, then a removed medium, then a whole success;
// everything else is incomplete.
int saveExitCode(const SaveRunReport& r, bool interrupted)
{
    if (interrupted) return kExitInterrupted;
    // The medium went away part-way: what was saved stays, but the source can no longer be read.
    if (r.end == SaveEnd::Failed && r.error.kind == ErrorKind::MediumRemoved) return kExitUnreadable;
    // E.g. a Finished run of 10 files with nothing short gives kExitOk, while a Finished run of 0
    // files, or one with a single skipped file, gives kExitIncomplete.
    if (r.end == SaveEnd::Finished && r.filesTotal > 0 && !anythingShort(r)) return kExitOk;
    return kExitIncomplete;
}

// Ticks and selects what the options name. Listing folders for --file may be interrupted.
Status chooseItems(const SaveOptions& o, ScanRun& run, session::SaveRequest& request, const std::atomic<bool>* stop)
{
    const auto& tree = run.results->scan.folders.tree;
    // --all ticks the tree's first top-level folder, and only when the tree has any folder; an
    // empty tree leaves nothing ticked by --all.
    if (o.all && !tree.empty()) request.checks.tick(tree, tree.firstTopLevel());
    for (const auto& path : o.folders) {
        auto id = folderNamed(run, path);
        // The first name or id that is not found ends the choosing with its error; ticks made
        // before it stay in the request, which the caller then drops.
        if (!id) return id.error();
        request.checks.tick(tree, *id);
    }
    for (std::uint64_t value : o.folderIds) {
        auto id = folderWithId(run, value);
        if (!id) return id.error();
        request.checks.tick(tree, *id);
    }
    for (const auto& path : o.files) {
        // One path may match several rows, and all of them are added; stop is passed because
        // finding a file can mean listing folders, which may take long.
        auto rows = fileRowsNamed(run, path, stop);
        if (!rows) return rows.error();
        request.selectedRows.insert(request.selectedRows.end(), rows->begin(), rows->end());
    }
    for (const auto& id : o.fileIds) {
        auto row = fileRowWithId(run, id, stop);
        if (!row) return row.error();
        request.selectedRows.push_back(*row);
    }
    return okStatus();
}

// Checks the options, judges the destination, scans or loads a log, chooses the items, runs the
// save and reports it; the order of these steps matters, as the comments below show.
int runSaveCommand(const SaveOptions& o, const GlobalOptions& g)
{
    InterruptToStop interrupt;
    // An empty selection is refused before any scan, so a long scan never ends in having nothing
    // to save.
    if (!o.all && o.folders.empty() && o.folderIds.empty() && o.files.empty() && o.fileIds.empty())
        return reportFailure({"nothing_selected",
                              std::string(kNothingSelectedText) + " (give --all, --folder, --folder-id, --file or --file-id)",
                              kExitUsage},
                             g);
    const bool ask = o.onCollision == "ask";
    // ask is refused unless stdin is a terminal, because the prompt reads its answers from
    // std::cin.
    if (ask && !::isatty(STDIN_FILENO))
        return reportFailure({"invalid_argument",
                              "--on-collision ask needs a terminal to ask on; use overwrite, skip or rename", kExitUsage},
                             g);
    // The destination is judged before a scan, which may take hours; a log names its medium only
    // once it is loaded.
    std::unique_ptr<ScanRun> scanned;
    Failure failure;
    // Without a log the source is known now, so the destination is judged before the scan.
    if (o.selection.log.empty()) {
        auto source = resolveSource(o.selection, g);
        if (!source) return reportError(source.error(), g);
        const DestinationVerdict verdict = checkDestination(o.destination, source->path);
        if (verdict != DestinationVerdict::Usable)
            return reportFailure(destinationFailure(verdict, o.destination, source->path), g);
    }
    const bool wholesale = o.all || !o.folders.empty() || !o.folderIds.empty();  // folders list all below them
    // Only a folder-wise save passes kWholesaleDirectorySectors to startRun; a save of files alone
    // passes 0.
    scanned = startRun(o.selection, g, interrupt.flag(), failure, wholesale ? kWholesaleDirectorySectors : 0);
    if (!scanned) return reportFailure(failure, g);
    ScanRun& run = *scanned;
    const std::string sourcePath = run.results->selection.devicePath;
    // With a log the source path is known only once the log is loaded, so the same destination
    // check runs here, after startRun.
    if (!o.selection.log.empty()) {
        const DestinationVerdict verdict = checkDestination(o.destination, sourcePath);
        if (verdict != DestinationVerdict::Usable)
            return reportFailure(destinationFailure(verdict, o.destination, sourcePath), g);
    }
    // A Ctrl+C during the scan ends the command before anything is chosen or written.
    if (interrupt.interrupted()) return reportFailure(interruptedBeforeSaving("scan"), g);
    const auto& scan = run.results->scan;
    // Without the volume's parameters no file can be placed on the medium, so the command ends
    // here as incomplete.
    if (scan.end == ScanEnd::Failed || scan.paramsFailed)
        return reportFailure({"no_parameters", paramsFailureMessage(scan.paramsFailure, run.results->selection), kExitIncomplete}, g);

    session::SaveRequest request;
    if (auto chosen = chooseItems(o, run, request, interrupt.flag()); !chosen) {
        // When choosing failed and Ctrl+C came, the interruption is what gets reported rather than
        // the listing's error.
        if (interrupt.interrupted()) return reportFailure(interruptedBeforeSaving("listing of a folder"), g);
        return reportError(chosen.error(), g);
    }

    // The run reaches state, collisions, progress and prompt only through the request's pointers,
    // so these locals must stay alive until save returns.
    SaveRunState state;
    CollisionState collisions;
    TerminalSaveProgress progress(g);
    TerminalCollisionPrompt prompt(progress);
    request.destination = o.destination;
    request.deletedOnly = o.deletedOnly;
    request.includeStreams = o.streams;
    request.includeSystemFiles = o.systemFiles;
    request.state = &state;
    request.collisions = &collisions;
    request.startAnswer = startAnswerFor(o.onCollision);
    // Only ask hands over a prompt; the other modes run with the fixed starting answer.
    request.prompt = ask ? &prompt : nullptr;
    request.observer = &progress;

    // From here on Ctrl+C also ends the save run, whichever step it is in.
    interrupt.alsoStop(state.cancelRequested);
    SaveRunReport report = run.session.save(*run.results, request);
    // The progress line is cleared before anything else is printed.
    progress.clearLine();
    // The folder changes are applied before the end is examined, so a refused or failed run's
    // changes reach the results too.
    run.session.applyChanges(run.results.get(), report.folderChanges);
    // Refused is the run's own rejection of the destination, reported like the early check.
    if (report.end == SaveEnd::Refused)
        return reportFailure(destinationFailure(report.verdict, o.destination, sourcePath), g);
    if (report.end == SaveEnd::Failed) return reportError(report.error, g);
    const bool interrupted = interrupt.interrupted();
    // Partial files are set aside only after a Ctrl+C; otherwise the list stays empty.
    const std::vector<CutShort> cut = interrupted ? setAsidePartialFiles(report) : std::vector<CutShort>{};
    if (g.json)
        printJson(g, reportJson(o, run, report, cut, interrupted));
    else
        printReport(o, report, cut, interrupted);
    // The exit code is the same in JSON and text mode.
    return saveExitCode(report, interrupted);
}

int runOpenCommand(const OpenOptions& o, const GlobalOptions& g)
{
    InterruptToStop interrupt;
    // Equal emptiness means both --file and --file-id were given, or neither.
    if (o.file.empty() == o.fileId.empty())
        return reportFailure({"invalid_argument", "open needs one file: give --file or --file-id", kExitUsage}, g);
    Failure failure;
    auto scanned = startRun(o.selection, g, interrupt.flag(), failure);
    if (!scanned) return reportFailure(failure, g);
    ScanRun& run = *scanned;
    // A Ctrl+C during the scan ends the command before any copy is written.
    if (interrupt.interrupted())
        return reportFailure({"interrupted", "Interrupted (Ctrl+C) during the scan; nothing was opened.", kExitInterrupted}, g);
    SelectedRow chosen;
    if (!o.fileId.empty()) {
        auto row = fileRowWithId(run, o.fileId, interrupt.flag());
        if (!row) return reportError(row.error(), g);
        chosen = *row;
    } else {
        auto rows = fileRowsNamed(run, o.file, interrupt.flag());
        if (!rows) return reportError(rows.error(), g);
        // When a path matches several rows, the first one is opened.
        chosen = rows->front();
    }
    const ItemRow& row = chosen.row;

    auto folder = temporaryFolder();
    if (!folder) return reportError(folder.error(), g);
    // Copies left by earlier runs are removed before a new one is written into the same folder.
    removeLeftoverCopies(*folder);
    TemporaryCopies copies(*folder);
    SaveRunState state;
    // From here Ctrl+C also cancels the writing of the copy.
    interrupt.alsoStop(state.cancelRequested);
    for (const auto& line : openingLines(row)) note(g, escapeForTerminal(line));
    Opener opener;
    // With --no-open the opener stays empty, so only the copy is written; otherwise the copy's
    // path goes to openWithShell with 0 as its first argument.
    if (!o.noOpen) opener = [](const std::string& path) { return openWithShell(0, path); };
    OpenResult opened = run.session.openFile(*run.results, row, copies, opener, state);
    // A NotFound failure gets the fixed does-not-exist text as its detail.
    if (opened.action == OpenAction::Failed && opened.error.kind == ErrorKind::NotFound)
        opened.error.detail = kDoesNotExistText;
    // The interruption is checked before the Failed result, so a copy cut short by Ctrl+C is
    // reported as an interruption.
    if (interrupt.interrupted())
        return reportFailure({"interrupted", "Interrupted (Ctrl+C) while the copy was written.", kExitInterrupted}, g);
    if (opened.action == OpenAction::Failed) return reportError(opened.error, g);
    // Any other action than Opened or Failed ends with an error that names the --file or --file-id
    // text given.
    if (opened.action != OpenAction::Opened)
        return reportError(Error{ErrorKind::NotFound, 0, o.file.empty() ? o.fileId : o.file, "this row cannot be opened"}, g);
    if (g.json) {
        nlohmann::json out{{"source", selectionJson(run.request, run.results->selection)},
                           {"file", {{"name", row.name}, {"size", row.size}, {"deleted", row.deleted}}},
                           {"copy_path", opened.copyPath},
                           {"opened", !o.noOpen}};
        if (run.log) out["loaded_log"] = loadedLogJson(run);
        printJson(g, out);
    } else
        std::cout << opened.copyPath << "\n";
    // The copy lives as long as it is needed: on a terminal until the user says so; otherwise
    // until a later run finds that no program holds it open any more.
    if (!o.noOpen && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
        std::cerr << "Press Enter when you have finished with the file; its temporary copy is then removed.\n";
        std::string line;
        std::getline(std::cin, line);
        removeTemporaryCopies(copies);
    }
    return kExitOk;
}

// The options live in shared_ptrs captured by the callbacks, so they outlive this lambda; g is
// captured by reference and must outlive command-line parsing.
const CommandRegistration kRegistration{"30-save", [](CLI::App& app, GlobalOptions& g) {
    auto saveOptions = std::make_shared<SaveOptions>();
    auto* save = app.add_subcommand("save", "Basic Search (or the results of a recovery log, --log), then save recovered folders and files (deleted ones "
                                            "included) under a destination folder, keeping their folder structure. "
                                            "Ctrl+C stops the whole command; a file cut short is kept as NAME.part.");
    addSelectionOptions(*save, saveOptions->selection, true, true);
    save->add_option("-d,--dest", saveOptions->destination,
                     "Destination folder (must exist, and must not lie on the medium being recovered)")
        ->required();
    save->add_option("-f,--folder", saveOptions->folders,
                     "Save this recovered folder with everything below it, e.g. Documents/Work (repeatable)");
    save->add_option("--folder-id", saveOptions->folderIds, "Save the folder of this id, as scan --json gives it (repeatable)");
    save->add_option("--file", saveOptions->files,
                     "Save this recovered file, e.g. Documents/Work/todo.txt or README.TXT (repeatable)");
    save->add_option("--file-id", saveOptions->fileIds, "Save the file of this id, e.g. 12:3, as list --json gives it (repeatable)");
    save->add_flag("-a,--all", saveOptions->all, "Save everything under Root");
    save->add_flag("--deleted-only", saveOptions->deletedOnly, "Save only files marked deleted");
    save->add_flag("--streams", saveOptions->streams,
                   "NTFS: also save the named data streams of the files in the chosen folders, as name:stream "
                   "beside each file");
    save->add_flag("--system-files", saveOptions->systemFiles,
                   "NTFS: also save the volume's own files ($MFT, $LogFile, ... and $Extend) in the chosen folders");
    save->add_option("--on-collision", saveOptions->onCollision,
                     "When a file of the same name exists: overwrite, skip, rename (name_dd_0.ext; default) or "
                     "ask (needs a terminal)")
        ->check(CLI::IsMember({"overwrite", "skip", "rename", "ask"}));
    // The callback records the command's name in g before running it, and stores the exit code
    // there.
    save->callback([saveOptions, &g] {
        g.command = "save";
        g.exitCode = runSaveCommand(*saveOptions, g);
    });

    auto openOptions = std::make_shared<OpenOptions>();
    auto* open = app.add_subcommand("open", "Basic Search (or the results of a recovery log, --log), then write one recovered file to a temporary copy "
                                            "(MRC0.<ext> in a private folder under $TMPDIR or /tmp), print its "
                                            "path and open it with xdg-open");
    addSelectionOptions(*open, openOptions->selection, true, true);
    open->add_option("--file", openOptions->file, "The recovered file, e.g. Pictures/Camera/IMG_0001.JPG");
    open->add_option("--file-id", openOptions->fileId, "The file of this id, e.g. 12:3, as list --json gives it");
    open->add_flag("--no-open", openOptions->noOpen, "Only write the copy and print its path");
    open->callback([openOptions, &g] {
        g.command = "open";
        g.exitCode = runOpenCommand(*openOptions, g);
    });
}};

}  // namespace

}  // namespace kfr::cli
