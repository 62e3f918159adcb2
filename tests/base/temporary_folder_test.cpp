#include "base/temporary_folder.h"

#include <gtest/gtest.h>

namespace pellumbra {
namespace {

class ReportedTemp : public FileSystem {
 public:
  explicit ReportedTemp(std::string path, char separator = '\\')
      : path_(std::move(path)), separator_(separator) {}
  char PreferredSeparator() const override { return separator_; }
  std::string TemporaryPath() override { return path_; }
  bool SetNormalAttributes(const std::string&) override { return false; }
  bool SetReadOnly(const std::string&) override { return false; }
  bool Delete(const std::string&) override { return false; }
  bool Exists(const std::string&) override { return false; }
  std::unique_ptr<File> Open(const std::string&, OpenMode, uint32_t&) override { return nullptr; }
  std::unique_ptr<StagedFile> StageFile(const std::string&, const std::string&, bool,
                                        StagingResult&, uint32_t&) override {
    return nullptr;
  }
  std::unique_ptr<Process> StartProcess(const std::string&, uint32_t&) override { return nullptr; }

 private:
  std::string path_;
  char separator_;
};

struct TempCase {
  std::string reported;
  char separator;
  std::string folder;
};

class TemporaryFolderTest : public ::testing::TestWithParam<TempCase> {};

TEST_P(TemporaryFolderTest, EndsInASeparatorOrIsEmpty) {
  ReportedTemp files(GetParam().reported, GetParam().separator);
  EXPECT_EQ(TemporaryFolder(files), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TemporaryFolderTest,
    ::testing::Values(TempCase{"C:\\Temp\\", '\\', "C:\\Temp\\"},
                      TempCase{"C:\\Temp", '\\', "C:\\Temp\\"}, TempCase{"/tmp/", '/', "/tmp/"},
                      TempCase{"/tmp", '/', "/tmp/"},
                      // Only the platform's own separator ends the text.
                      TempCase{"C:\\Temp/", '\\', "C:\\Temp/\\"},
                      TempCase{"/tmp\\", '/', "/tmp\\/"}, TempCase{"", '\\', ""},
                      // Too long for the path buffer: no folder, never the root.
                      TempCase{std::string(259, 'x') + "\\", '\\', ""},
                      TempCase{std::string(259, 'x'), '\\', ""},
                      TempCase{std::string(258, 'x'), '\\', std::string(258, 'x') + "\\"}),
    [](const auto& paramInfo) { return "Report" + std::to_string(paramInfo.index); });

}  // namespace
}  // namespace pellumbra
