#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "imaging/files/byte_sink.h"

namespace vorrelind {

// Writes the bytes to a temporary file in the target's folder and renames it over the target
// only once complete and flushed. On Linux the temporary has no name until then, so nothing of
// it shows, whatever ends the process; where the file system refuses unnamed files it is the
// hidden ".<name>.XXXXXX", which an interrupt handler may remove, and which a later save to the
// same target removes once the process has died (save_registry.h). A symbolic link is saved
// through to the path it names, created when the link dangles. The replaced file's whole mode is
// kept, and a failed flush to disk fails the save. Only a regular file is replaced: anything
// else at the target is refused and left as it is. On failure the temporary is removed, any
// existing target is untouched, and FileError names the file and the reason.
void saveFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes);

// The path a save to fileName writes: fileName, or where its chain of symbolic links ends (a
// dangling link's target is created). Throws FileError for a loop or a link that cannot be read.
std::string saveTarget(const std::string& fileName);

// Throws the FileError a save to fileName would fail with at once, for a caller that wants to
// refuse a target before any work: a link that cannot be followed, or a target that is not a
// regular file.
void checkSaveTarget(const std::string& fileName);

// The same, with the contents produced piece by piece: produce writes them to the sink, which
// passes them on to the temporary file in large blocks, so a large file never has to be held in
// memory whole. Whatever produce throws also abandons the save, and is passed on unchanged.
void saveFileSafely(const std::string& fileName,
                    const std::function<void(ByteSink& sink)>& produce);

// The same, for an encoder that goes back over what it wrote (see SeekableSink).
void saveFileSafelySeekable(const std::string& fileName,
                            const std::function<void(SeekableSink& sink)>& produce);

}  // namespace vorrelind
