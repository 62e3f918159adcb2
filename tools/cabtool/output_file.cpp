#include "tools/cabtool/output_file.h"

#include "platform/staged_file.h"
#include "tools/cabtool/member_names.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace {

std::string Refusal(pellumbra::StagingResult result, const char* failedStep,
                    const std::string& path, uint32_t error) {
  switch (result) {
    case pellumbra::StagingResult::LinkInPath:
      return "not written: a link stands in the way of " + path;
    case pellumbra::StagingResult::WouldReplaceInput:
      return "not written: it would replace the cabinet being read";
    case pellumbra::StagingResult::OtherLetterCase:
      return "not written: the file system takes it for a file of another letter case "
             "that is there already";
    default:
      return std::string(failedStep) + " " + path + ": " + SystemErrorReason(error);
  }
}

}  // namespace

bool OutputFile::Create(const std::filesystem::path& folder, const std::string& name,
                        std::string& reason) {
  Discard();
  const std::string root = Utf8FromPath(folder);
  shownPath_ = DisplayName(Utf8FromPath(folder / PathFromUtf8(name)));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows below
  pellumbra::StagingResult result = pellumbra::StagingResult::Failed;
  uint32_t error = 0;
  file_ = pellumbra::StageFile(root, name, true, result, error, pellumbra::LetterCase::Exact);
  if (!file_) reason = Refusal(result, "cannot create", shownPath_, error);
  return file_ != nullptr;
}

bool OutputFile::Write(const void* data, uint32_t size) {
  uint32_t done = 0;
  return file_ && file_->Write(data, size, done) && done == size;
}

bool OutputFile::Finish(uint16_t date, uint16_t time, bool readOnly,
                        const std::vector<std::string>& inputs, std::string& reason) {
  if (!file_) return false;
  if (readOnly) file_->MarkReadOnly();
  file_->SetCreationAndWriteTime({1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11,
                                  (time >> 5) & 0x3F, (time & 0x1F) * 2});
  const pellumbra::StagingResult result = file_->Commit(inputs);
  if (result != pellumbra::StagingResult::Done)
    reason = Refusal(result, "cannot write", shownPath_, file_->error());
  file_.reset();
  return result == pellumbra::StagingResult::Done;
}

void OutputFile::Discard() { file_.reset(); }

}  // namespace cabtool
