// The command-line tool's client of the cabinet reader: its own cabinet
// input (which can open a cabinet embedded at an offset of a larger file,
// or one spooled from standard input), the signature scan for such
// cabinets, the lookup of the next cabinet of a set, the decoding of a
// cabinet's folders on several threads, and a sink that receives the members
// the caller wants.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "tools/cabtool/member_names.h"

namespace cabtool {

// The name under which standard input is read as a cabinet.
constexpr const char* kStandardInputName = "-";

struct MemberInfo {
  std::string name;  // as the cabinet stores it
  uint32_t size;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
  std::optional<cab::CompressionMethod> method;  // of the member's folder, when known
  uint64_t order;  // increases along the file lists of the cabinets walked
};

class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // False passes over the member; true asks for it.
  virtual bool Wants(const MemberInfo& member) = 0;
  // Called for a wanted member before its data; false skips it (the sink has
  // said why, if it matters).
  virtual bool Begin(const MemberInfo& member) = 0;
  // False fails the member.
  virtual bool Write(const void* data, uint32_t size) = 0;
  // Called after the member's last byte; false refuses it.
  virtual bool End() = 0;
  // The member failed after Begin; its output is incomplete.
  virtual void Abandon() = 0;
  // A sink like this one (sharing its selection) for a thread that decodes
  // other folders of the same cabinet; nullptr keeps decoding on one thread.
  virtual std::unique_ptr<MemberSink> Fork() { return nullptr; }
  // Takes over what a fork gathered, once its thread has ended.
  virtual void Join(MemberSink&) {}

  // Adds a line to the errors of the run, in the place of the member being
  // handled.
  void ReportProblem(const std::string& line) {
    if (problems_) problems_(line);
  }
  // Where ReportProblem's lines go; set by the run while it uses the sink.
  void SetProblemLog(std::function<void(const std::string&)> log) { problems_ = std::move(log); }

 private:
  std::function<void(const std::string&)> problems_;
};

struct SessionOptions {
  // The cabinets that follow the first one of a set, in order. Empty: the
  // next cabinet is the one the header names, looked up beside the current
  // one without regard to letter case.
  std::vector<std::string> followingCabinets;
  // Threads that decode the folders of one cabinet (when the sink forks).
  int jobs = 1;
  // The bytes the reader has handed to the sinks, for a progress display.
  std::atomic<uint64_t>* bytesDecoded = nullptr;
  // The spooled standard input, read when the path is kStandardInputName.
  FILE* standardInput = nullptr;
};

// Walks the cabinet at path (a UTF-8 path), or every cabinet embedded in it
// when it does not start with one, and hands each member to the sink. A
// member that fails is reported and the walk goes on with the others. Each
// failure adds one line to errors, in the order of the file list. True when
// every cabinet was walked and every member the sink began came out whole.
bool RunCabinets(const std::string& path, const SessionOptions& options, MemberSink& sink,
                 std::vector<std::string>& errors);

// The cabinets named on a command line, grouped into sets: a cabinet joins
// the one before it when that one continues into a next cabinet and its set
// id and index say that this is the next one.
struct CabinetGroup {
  std::string first;
  std::vector<std::string> following;
};
std::vector<CabinetGroup> LinkCabinets(const std::vector<std::string>& paths, FILE* standardInput);

// The compression methods of the folders of the cabinet at path (empty when
// its folder table cannot be read).
std::vector<cab::CompressionMethod> FolderMethods(const std::string& path);

}  // namespace cabtool
