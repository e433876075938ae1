#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/* A project file is a ZIP archive in one fixed profile: every member stored, UTF-8 names, ZIP64
   size fields on every member, and a ZIP64 end record, its locator and a classic end record at the
   end. The reader trusts only the local headers and walks them from the start of the file. All
   failures throw std::runtime_error with a short user-facing sentence. */
namespace tanvo::project
{

/** A private folder in the system temporary folder from which a project is packed or into which it
    is unpacked. Hold it through std::shared_ptr; the folder is deleted with the last reference. */
class Directory
{
public:
    /** Creates "tanvo-project-<32 hex digits>" in the temporary folder; throws on failure. */
    Directory();
    ~Directory();

    Directory (const Directory&) = delete;
    Directory& operator= (const Directory&) = delete;

    const juce::File& getFile() const noexcept { return folder; }

private:
    juce::File folder;
};

std::shared_ptr<Directory> createProjectStagingDirectory();

/** An output stream that only counts what is written to it: lets a member be checked without
    writing it anywhere. */
class VerifyStream final : public juce::OutputStream
{
public:
    ~VerifyStream() override = default;
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    juce::int64 count = 0;
};

/** A file below the staging folder and the name it is stored under ("/" between folder levels). */
struct StagedMember
{
    juce::File file;
    juce::String name;
};

/** True for a member path that stays below its folder on every platform: not empty, not starting
    with "/", and holding no "..", backslash or colon. Archive member names and the member paths
    the document names (audio, raw, sources) both pass it. */
bool isPlainMemberPath (const juce::String& path);

/** 0 for "manifest.json", 1 for "project.xml", 2 for any other file name (the text after the last
    folder separator of the member name). */
int archiveMemberRank (const juce::String& memberName);

/** Every regular file below the staging folder, in archive order: by rank, then by name compared
    code point by code point with the folder separator compared as a backslash. */
std::vector<StagedMember> archiveMemberOrder (const juce::File& stagingFolder);

/** Copies exactly byteCount bytes and returns their CRC-32 (0 for no bytes). Throws
    "Project media read/write failed" when the input runs short or a write fails. The progress
    callable, when set, is called after every chunk. */
std::uint32_t copyStreamWithCrc32 (juce::InputStream& input, juce::OutputStream& output,
                                   std::int64_t byteCount, const std::function<void()>& progress);

/** Packs every file below the staging folder into the destination, then flushes it to the disk. A
    failed pack leaves the partly written destination for the caller to delete. */
void writeProjectArchive (const juce::File& stagingFolder, const juce::File& destination);

/** Checks the archive. With verifyOnly set, verifies every member's CRC and writes nothing;
    otherwise extracts every member below targetFolder. Progress receives the fraction of the
    archive read so far, 0..1, and may be empty. */
void readProjectArchive (const juce::File& archive, const juce::File& targetFolder, bool verifyOnly,
                         const std::function<void (float)>& progress);

} // namespace tanvo::project
