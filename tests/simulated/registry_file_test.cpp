/*
 * Tests the registry kept in a text file. A test either writes the file's text itself or fills the
 * registry through its setters, then reads back through Query, which opens a key and asks it for a
 * value. The file is in the test's own temporary folder and does not exist until something writes
 * or saves it. Two RegistryFile objects on one path act as two programs that share nothing but the
 * file.
 */
#include "simulated/registry_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace pellumbra {
namespace {

class RegistryFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) { temp_.Write("registry.txt", text); }

  // Returns -1 if the key cannot be opened, and otherwise the value's own result code, so an
  // absent key and an absent value can be told apart. The size goes in as the buffer's capacity
  // and comes back as the length of the data, to which the copy is cut. On failure the data come
  // back empty or, without a key, untouched.
  long Query(Registry& registry, RegistryHive hive, const std::string& key, const std::string& name,
             uint32_t& type, std::string& data, uint32_t size = 260) {
    auto k = registry.OpenKey(hive, key);
    if (!k) return -1;
    std::string buffer(size, '\0');
    long rc = k->QueryValue(name, type, reinterpret_cast<uint8_t*>(buffer.data()), size);
    data = rc == kRegSuccess ? buffer.substr(0, size) : std::string();
    return rc;
  }

  // Must stay ahead of the next two members, which are initialized from it in the order of
  // declaration.
  testing::TempFolder temp_;
  const std::filesystem::path& dir_ = temp_.path();
  std::string path_ = temp_.Path("registry.txt");
};

TEST_F(RegistryFileTest, ReadsTypedValuesWithoutRegardToCase) {
  Write(
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows CE Services]\n"
      "\"DeviceType\"=sz:PocketPC\n"
      "\"DeviceOemInfo\"=expand_sz:HTC %x\n"
      "\"Number\"=dword:7\n"
      "\"Raw\"=hex(1):41,42\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\App Paths\\CEAPPMGR.EXE]\n"
      "@=sz:/opt/app manager\n");
  RegistryFile registry(path_);
  uint32_t type = 0;
  std::string data;
  // Differs in case from the key as written in the file, and so do some of the value names asked
  // for below.
  const std::string key = "software\\microsoft\\WINDOWS CE SERVICES";
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, key, "devicetype", type, data), kRegSuccess);
  EXPECT_EQ(type, kRegString);
  // The 8 letters and the terminating zero make 9 bytes. The length is given because a plain
  // literal would end at the zero.
  EXPECT_EQ(data, std::string("PocketPC\0", 9));
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, key, "DeviceOemInfo", type, data), 0);
  EXPECT_EQ(type, kRegExpandString);
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, key, "Number", type, data), 0);
  EXPECT_EQ(type, kRegDword);
  // A dword is returned as its 4 bytes, the lowest first, so 7 reads 7, 0, 0, 0.
  EXPECT_EQ(data, std::string("\7\0\0\0", 4));
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, key, "Raw", type, data), 0);
  EXPECT_EQ(data, "AB");  // no terminating zero: the data are as written
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, key, "Missing", type, data), kRegNotFound);
  // The empty name reads the key's default value, which the file writes as "@".
  EXPECT_EQ(Query(registry, RegistryHive::LocalMachine, "SOFTWARE\\App Paths\\CEAPPMGR.EXE", "",
                  type, data),
            0);
  EXPECT_EQ(data, std::string("/opt/app manager\0", 17));
  EXPECT_EQ(registry.OpenKey(RegistryHive::LocalMachine, key), nullptr);  // other hive
}

TEST_F(RegistryFileTest, ReportsDataThatDoNotFit) {
  RegistryFile registry(path_);
  // The terminating zero counts towards the size: 259 characters need 260 bytes and just fill the
  // buffer, while 260 characters need 261 and do not fit.
  registry.SetString(RegistryHive::CurrentUser, "K", "V", std::string(259, 'a'));
  registry.SetString(RegistryHive::CurrentUser, "K", "W", std::string(260, 'a'));
  uint32_t type;
  std::string data;
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, "K", "V", type, data), kRegSuccess);
  EXPECT_EQ(Query(registry, RegistryHive::CurrentUser, "K", "W", type, data), kRegMoreData);
}

TEST_F(RegistryFileTest, SavesWhatItWasGiven) {
  {
    // The inner scope ends this object before the reload, so what is read afterwards can only come
    // from the saved file.
    RegistryFile registry(path_);
    registry.SetString(RegistryHive::CurrentUser, "Software\\A", "Text", "x=y \"q\"");
    registry.SetDword(RegistryHive::CurrentUser, "Software\\A", "N", 42);
    // Two bytes with no terminating zero, under the string type. Saving must neither add the zero
    // nor lose the type.
    registry.SetRaw(RegistryHive::CurrentUser, "Software\\A", "Bad", kRegString, {'a', 'b'});
    registry.SetString(RegistryHive::LocalMachine, "Gone", "", "x");
    registry.DeleteKey(RegistryHive::LocalMachine, "Gone");
    ASSERT_TRUE(registry.Save());
  }
  RegistryFile reloaded(path_);
  uint32_t type;
  std::string data;
  EXPECT_EQ(Query(reloaded, RegistryHive::CurrentUser, "software\\a", "text", type, data), 0);
  // The text contains an equals sign and quotes, which the file's own syntax uses too. Its 7
  // characters and the zero make 8 bytes.
  EXPECT_EQ(data, std::string("x=y \"q\"\0", 8));
  EXPECT_EQ(Query(reloaded, RegistryHive::CurrentUser, "software\\a", "n", type, data), 0);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(Query(reloaded, RegistryHive::CurrentUser, "software\\a", "bad", type, data), 0);
  EXPECT_EQ(type, kRegString);
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(reloaded.OpenKey(RegistryHive::LocalMachine, "Gone"), nullptr);
}

TEST_F(RegistryFileTest, SeesWhatAnotherProgramSaved) {
  RegistryFile reader(path_);
  // Has the reader look before the file exists, so that the later query proves it notices the file
  // another object has saved since.
  EXPECT_EQ(reader.OpenKey(RegistryHive::CurrentUser, "Software\\A"), nullptr);
  RegistryFile writer(path_);
  writer.SetString(RegistryHive::CurrentUser, "Software\\A", "Text", "new");
  ASSERT_TRUE(writer.Save());
  uint32_t type;
  std::string data;
  EXPECT_EQ(Query(reader, RegistryHive::CurrentUser, "Software\\A", "Text", type, data), 0);
  EXPECT_EQ(data, std::string("new\0", 4));

  // Edits not saved yet are not lost to a reload.
  reader.SetString(RegistryHive::CurrentUser, "Software\\A", "Own", "mine");
  EXPECT_EQ(Query(reader, RegistryHive::CurrentUser, "Software\\A", "Own", type, data), 0);
}

TEST_F(RegistryFileTest, MissingFileIsAnEmptyRegistry) {
  RegistryFile registry((dir_ / "absent.txt").string());
  EXPECT_EQ(registry.OpenKey(RegistryHive::CurrentUser, "Software"), nullptr);
}

}  // namespace
}  // namespace pellumbra
