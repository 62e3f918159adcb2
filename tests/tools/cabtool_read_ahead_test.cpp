// The read-ahead of `cabtool create`: every file's bytes in order and up to
// the size the walk found, whatever the pieces asked for; a file that shrank
// or vanished after the walk is told at its turn, the files before it whole;
// and a run that stops early does not wait for the reading.
#include "tools/cabtool/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using cabtool::InputFile;
using cabtool::ReadAhead;

class CabtoolReadAheadTest : public ::testing::Test {
 protected:
  // A file of `bytes`, listed with `listedSize` (default: its own size).
  void Add(const std::string& bytes, int64_t listedSize = -1) {
    const std::string name = "f" + std::to_string(files_.size());
    temp_.Write(name, bytes);
    files_.push_back({temp_.path() / name, name,
                      listedSize < 0 ? bytes.size() : static_cast<uint64_t>(listedSize), 0, 0, 0});
  }
  // The bytes of file `index` in pieces of `piece`, until it ends.
  static std::string Take(ReadAhead& ahead, size_t index, uint32_t piece) {
    std::string error;
    EXPECT_TRUE(ahead.Open(index, error)) << error;
    std::string taken;
    std::vector<uint8_t> buffer(piece);
    for (uint32_t got = 1; got > 0;) {
      std::string reason;
      EXPECT_TRUE(ahead.Read(buffer.data(), piece, got, reason)) << reason;
      if (got == 0) break;
      taken.append(buffer.begin(), buffer.begin() + got);
    }
    return taken;
  }
  static std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
  }

  pellumbra::testing::TempFolder temp_;
  std::vector<InputFile> files_;
};

// Larger than the bytes read ahead at most, empty, and of a few bytes.
TEST_F(CabtoolReadAheadTest, EveryFileComesWholeAndInOrder) {
  const std::vector<std::string> contents{Pattern(9 << 20, 1), "", "abc", Pattern(300000, 2)};
  for (const std::string& bytes : contents) Add(bytes);
  for (uint32_t piece : {1u << 15, 7777u}) {
    ReadAhead ahead(files_);
    for (size_t i = 0; i < contents.size(); ++i)
      EXPECT_TRUE(Take(ahead, i, piece) == contents[i]) << "file " << i << ", pieces of " << piece;
  }
}

// A file is read up to the size listed, never into the next file's turn:
// grown, its new end is left out; shrunk, it ends early, for the writer to
// say so, and the next file comes all the same.
TEST_F(CabtoolReadAheadTest, AFileThatChangedSinceTheWalkEndsAtItsListedSizeOrEarlier) {
  Add("grown since", 5);
  Add("shrunk", 600000);
  Add("next");
  ReadAhead ahead(files_);
  EXPECT_EQ(Take(ahead, 0, 32768), "grown");
  EXPECT_EQ(Take(ahead, 1, 32768), "shrunk");
  EXPECT_EQ(Take(ahead, 2, 32768), "next");
}

TEST_F(CabtoolReadAheadTest, AFileGoneSinceTheWalkFailsAtItsTurn) {
  Add("first");
  Add("gone");
  Add("after");
  std::filesystem::remove(files_[1].path);
  ReadAhead ahead(files_);
  EXPECT_EQ(Take(ahead, 0, 32768), "first");
  std::string error;
  EXPECT_FALSE(ahead.Open(1, error));
  EXPECT_EQ(error, files_[1].path.string() + ": cannot be read: No such file or directory");
}

// The reading waits for room once it is far enough ahead; a run that ends
// there (after a failure) is not held up by it.
TEST_F(CabtoolReadAheadTest, StoppingEarlyEndsTheReading) {
  for (int i = 0; i < 4; ++i) Add(Pattern(3 << 20, i));
  ReadAhead ahead(files_);
  std::string error;
  ASSERT_TRUE(ahead.Open(0, error)) << error;
}

}  // namespace
