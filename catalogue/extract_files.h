// The program's client of the cabinet reader: unpacks named files of one
// cabinet into one folder, each with the date and time the cabinet records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pellumbra {

// Unpacks the files whose stored names equal one of wantedNames (without
// regard to letter case; nullptr: every file) into destinationFolder, which
// ends with a path separator. True when the cabinet was read to the end of
// its file list and every wanted file it holds was written. A stored name
// that is absolute, has a drive letter or a ".." segment is not written, nor
// one whose path below the folder meets a link, nor one that would replace
// a cabinet being read; the result is then false. Nor is a member larger
// than sizeLimit, by its entry (then false) or by the bytes that come out
// (the copy stops there). A member is written under a temporary name and
// takes its own only when complete, so one that fails leaves the file it was
// to replace as it was, and nothing of its own. Calls may run on several
// threads at once.
bool ExtractFiles(FileSystem& files, const std::string& cabinetPath,
                  const std::vector<std::string>* wantedNames, const std::string& destinationFolder,
                  uint32_t sizeLimit = UINT32_MAX);

// True when wantedNames is nullptr or holds the stored name, compared without
// regard to letter case.
bool IsWantedName(const std::vector<std::string>* wantedNames, const std::string& storedName);

// True when a stored name would reach outside the destination folder.
bool IsUnsafeStoredName(const std::string& storedName);

}  // namespace pellumbra
