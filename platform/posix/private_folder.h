// The folder of the user's own where a run keeps its fixed-name files: in a
// folder that others can write to, another user could plant a link or a file
// of their own under those names before the run creates them.
#pragma once

#include <string>

namespace pellumbra {

enum class PrivateFolderState {
  Ready,      // the folder exists, is the user's and closed to others
  Missing,    // the folder cannot be made where the system's folder should be
  Unsafe,     // something that is not such a folder stands in its place
};

struct PrivateFolder {
  PrivateFolderState state;
  std::string path;  // ends with '/'
};

// "pellumbra-setup" in $XDG_RUNTIME_DIR where that is set, else
// "pellumbra-setup-UID" in $TMPDIR (or /tmp); made with mode 0700 when it is
// missing. It counts as ready only when it is a folder, not a link, owned by
// the user and neither readable nor writable by others.
PrivateFolder OpenPrivateFolder();

}  // namespace pellumbra
