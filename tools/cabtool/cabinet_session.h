// The command-line tool's client of the cabinet reader: its own file
// callbacks (which can open a cabinet embedded at an offset of a larger
// file), the signature scan for such cabinets, the lookup of the next cabinet
// of a set, and a sink that receives the members the caller wants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cabtool {

struct MemberInfo {
  std::string name;  // as the cabinet stores it
  uint32_t size;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
  int method;  // compression method of the member's folder, -1 when unknown
};

class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // False skips the member.
  virtual bool Begin(const MemberInfo& member) = 0;
  // False fails the member (and ends the cabinet).
  virtual bool Write(const void* data, uint32_t size) = 0;
  // Called after the member's last byte; false refuses it.
  virtual bool End() = 0;
  // The member failed after Begin; its output is incomplete.
  virtual void Abandon() = 0;
};

struct SessionOptions {
  // The cabinets that follow the first one of a set, in order. Empty: the
  // next cabinet is the one the header names, looked up beside the current
  // one without regard to letter case.
  std::vector<std::string> followingCabinets;
};

// Walks the cabinet at path, or every cabinet embedded in it when it does not
// start with one, and hands each member to the sink. Each failure adds one
// line to errors. True when every cabinet was walked to its end.
bool RunCabinets(const std::string& path, const SessionOptions& options, MemberSink& sink,
                 std::vector<std::string>& errors);

// The compression methods of the folders of the cabinet at path (empty when
// its folder table cannot be read).
std::vector<int> FolderMethods(const std::string& path);

// The text of a reader error code.
const char* CabErrorText(int code);

// True when two names differ at most in letter case and in the kind of
// slash between their parts.
bool SameNameNoCase(const std::string& a, const std::string& b);

// A stored name made safe to write below a destination folder: backslashes
// become slashes, and drive letters, leading slashes, "." and ".." segments
// are removed. Returns true when anything had to be removed.
bool SanitizeMemberName(const std::string& stored, std::string& safe);

}  // namespace cabtool
