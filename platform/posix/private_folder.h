// The folder of the user's own where a run keeps its fixed-name files: in a
// folder that others can write to, another user could plant a link or a file
// of their own under those names before the run creates them.
#pragma once

#include <cstdint>
#include <string>

namespace pellumbra {

enum class PrivateFolderState {
  Ready,    // the folder exists, is the user's and closed to others
  Missing,  // the folder cannot be made where the system's folder should be
  Unsafe,   // something of the user's that is not such a folder stands in its place
};

struct PrivateFolder {
  PrivateFolderState state;
  std::string path;      // ends with '/'; for Missing and Unsafe the one that cannot be had
  std::string lockPath;  // Ready: the lock file of the user's setup runs
  uint32_t error = 0;    // Missing and Unsafe: the system error number of the failure
};

// "pellumbra-setup" in $XDG_RUNTIME_DIR where that is set, else
// "pellumbra-setup-UID" in $TMPDIR (or /tmp); made with mode 0700 when it is
// missing. It counts as ready only when it is a folder, not a link, owned by
// the user and neither readable nor writable by others; the lock is
// "setup.lock" in it.
//
// Where another user has taken that name, the process gets a fresh folder
// of its own beside it ("pellumbra-setup-UID.XXXXXX", made once and kept for
// the process) and the lock moves to ".pellumbra-setup.lock" in the user's
// home folder, which the other user cannot take.
PrivateFolder OpenPrivateFolder();

}  // namespace pellumbra
