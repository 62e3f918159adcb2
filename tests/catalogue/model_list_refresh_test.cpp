/*
 * Runs RefreshModelList against a scripted package source and a real temporary folder, then checks
 * the rows it lists and the files it leaves. A test sets the language and the fake source's
 * fields, calls Refresh, and looks at the folder, the recorded calls and the model list. Source,
 * folder and list belong to the fixture and outlive a single Refresh, so a test can call it twice
 * and see what the first run left behind.
 */
#include "catalogue/model_list_refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_platform.h"
#include "support/folder_file_system.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using testing::FolderFileSystem;

// Serves a model package: Download writes a file, ExtractFiles writes the
// information file it was given (or nothing).
class FakeModelSource : public ModelPackageSource {
 public:
  DialogResult Download(const std::string& url, const std::string& localPath) override {
    downloads.push_back(url);
    // Ok with writePackage off stands for a download that reports success but leaves no file.
    if (downloadResult == DialogResult::Ok && writePackage) std::ofstream(localPath) << "MSCF";
    return downloadResult;
  }
  bool ExtractFiles(const std::string& cabinetPath, const std::vector<std::string>& names,
                    const std::string& folder) override {
    // One string per call, "cabinet|first name|folder", lets a test compare all three arguments at
    // once; at(0) throws if no name was asked for.
    extractions.push_back(cabinetPath + "|" + names.at(0) + "|" + folder);
    // Written whatever extractResult says. The folder must end in a separator, since the name is
    // simply appended, and binary mode keeps the \r\n line ends as given.
    if (info) std::ofstream(folder + infoName, std::ios::binary) << *info;
    return extractResult;
  }

  DialogResult downloadResult = DialogResult::Ok;
  bool writePackage = true;
  bool extractResult = true;
  std::optional<std::string> info;
  std::string infoName = kModelInfoFileName;
  std::vector<std::string> downloads, extractions;
};

const std::string kEnglish =
    "[Windows Mobile Pellumbra Setup Models LANGID 9 SUBLANGID 1]\r\nUS Phone=us-url\r\n";
const std::string kGerman =
    "[Windows Mobile Pellumbra Setup Models LANGID 7 SUBLANGID 1]\r\nDE Phone=de-url\r\n";
const std::string kGermanAnyRegion =
    "[Windows Mobile Pellumbra Setup Models LANGID 7]\r\nDE Any=de-any\r\n";
const std::string kGeneric =
    "[Windows Mobile Pellumbra Setup Models]\r\nPhone A=a-url\r\nPhone B=b-url\r\n";

struct SectionCase {
  const char* name;
  uint16_t language;
  std::string info;
  bool result;
  std::vector<std::string> rows;  // display names in the list afterwards
};

class RefreshTest : public ::testing::Test {
 protected:
  bool Refresh() {
    FolderFileSystem files(temp_.Folder());
    testing::TableResources resources;
    testing::FakeUserInterface ui;
    // The fixture's system goes in here, which is how the langId set by a test reaches the
    // refresh.
    Texts texts(resources, ui, system);
    return RefreshModelList(models, files, texts, source);
  }
  bool Exists(const char* name) { return temp_.Exists(name); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < models.Count(); ++i) rows.push_back(models.At(i).displayName);
    return rows;
  }

  testing::TempFolder temp_;
  // Bound to temp_, so it has to be declared after it.
  const fs::path& dir_ = temp_.path();
  testing::FakeSystem system;
  FakeModelSource source;
  ModelList models;
};

class RefreshSectionTest : public RefreshTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(RefreshSectionTest, CopiesTheBestFittingSectionOnly) {
  system.langId = GetParam().language;
  source.info = GetParam().info;
  EXPECT_EQ(Refresh(), GetParam().result);
  EXPECT_EQ(Rows(), GetParam().rows);
  // Both files are gone in the failing cases too: finding no section still counts as having read
  // the file.
  EXPECT_FALSE(Exists(kModelPackageFileName));
  EXPECT_FALSE(Exists(kModelInfoFileName));
}

// A language id holds the language in its low ten bits and the sublanguage above them: 1033 is
// 0x0409, so LANGID 9 SUBLANGID 1. 2055 is 0x0807, language 7 with sublanguage 2; no section has
// that pair, so "LANGID 7" alone wins over the generic one. The choice goes by a section being
// present, not by its rows: an empty best section gives success with no rows.
INSTANTIATE_TEST_SUITE_P(
    Languages, RefreshSectionTest,
    ::testing::Values(
        SectionCase{"EnglishUsGetsItsOwn", 1033, kGeneric + kEnglish, true, {"US Phone"}},
        SectionCase{"GermanGetsItsOwn", 1031, kEnglish + kGerman + kGeneric, true, {"DE Phone"}},
        SectionCase{"SwissGermanFallsBackToTheLanguage",
                    2055,
                    kGerman + kGermanAnyRegion + kGeneric,
                    true,
                    {"DE Any"}},
        SectionCase{"FrenchFallsBackToTheGenericSection",
                    1036,
                    kEnglish + kGeneric,
                    true,
                    {"Phone A", "Phone B"}},
        SectionCase{
            "SpanishFallsBackToTheGenericSection", 3082, kGeneric, true, {"Phone A", "Phone B"}},
        SectionCase{"EmptyBestSectionWinsOverTheGenericOne",
                    1033,
                    "[Windows Mobile Pellumbra Setup Models LANGID 9 SUBLANGID 1]\r\n" + kGeneric,
                    true,
                    {}},
        SectionCase{"NoMatchingSection", 1033, "[Other Models]\r\nX=x\r\n", false, {}},
        SectionCase{"SectionNameCaseMatters",
                    1033,
                    "[windows mobile pellumbra setup models]\r\nX=x\r\n",
                    false,
                    {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(RefreshTest, DownloadsStringTwentyThreeIntoTheTemporaryFolder) {
  source.info = kGeneric;
  ASSERT_TRUE(Refresh());
  ASSERT_EQ(source.downloads.size(), 1u);
  EXPECT_EQ(source.downloads[0], PELLUMBRA_TEST_BASE "/Localized/QK_InstallMediaKit.cab");
  const std::string folder = temp_.Folder();
  EXPECT_EQ(source.extractions,
            std::vector<std::string>{folder + "QK_InstallMediaKit.cab|QK Install1.INF|" + folder});
}

TEST_F(RefreshTest, FilesOfAnEarlierRunAreRemovedFirst) {
  std::ofstream(dir_ / kModelPackageFileName) << "old";
  std::ofstream(dir_ / kModelInfoFileName)
      << "[Windows Mobile Pellumbra Setup Models]\r\nOld=x\r\n";
  // Windows refuses to delete a read-only file, so the leftover also checks that removal copes
  // with one.
  fs::permissions(dir_ / kModelInfoFileName, fs::perms::owner_read);
  source.writePackage = false;  // the download "succeeds" without a file
  EXPECT_FALSE(Refresh());
  EXPECT_FALSE(Exists(kModelPackageFileName));
  EXPECT_TRUE(Exists(kModelInfoFileName));  // untouched: extraction never ran

  source.writePackage = true;  // a package without the information file
  // The fake reports a good extraction but writes nothing. Had the old file survived until now,
  // its row "Old" would be listed and the refresh would succeed.
  EXPECT_FALSE(Refresh());
  EXPECT_FALSE(Exists(kModelInfoFileName));
  EXPECT_FALSE(Exists(kModelPackageFileName));  // already deleted
  EXPECT_EQ(models.Count(), 0);
}

TEST_F(RefreshTest, CancelledDownloadEndsAtOnce) {
  source.downloadResult = DialogResult::Cancel;
  EXPECT_FALSE(Refresh());
  // No extraction may be tried on a package that was never fetched.
  EXPECT_TRUE(source.extractions.empty());
}

TEST_F(RefreshTest, FailedExtractionLeavesThePackage) {
  source.extractResult = false;
  EXPECT_FALSE(Refresh());
  // The package is deleted only after a successful extraction.
  EXPECT_TRUE(Exists(kModelPackageFileName));
}

TEST_F(RefreshTest, UnreadableInformationFileStays) {
  // A set optional makes the fake create the file, where the default creates none, so this run
  // fails in loading and not in finding it.
  source.info = "";  // empty: cannot be loaded
  EXPECT_FALSE(Refresh());
  EXPECT_TRUE(Exists(kModelInfoFileName));
  // Deleted before the information file is loaded, hence gone although loading failed.
  EXPECT_FALSE(Exists(kModelPackageFileName));
}

TEST_F(RefreshTest, AppendsToTheRowsAlreadyThere) {
  // A refresh adds behind existing rows and does not clear the list.
  models.Append({"First", "first-url"});
  source.info = kGeneric;
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"First", "Phone A", "Phone B"}));
}

}  // namespace
}  // namespace pellumbra
