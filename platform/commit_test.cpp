// Tests of the commit record: its encoding and the detection of a damaged
// one, and changes that come out the same however often, and after however
// many of its steps, a record is carried out.
#include "platform/commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kNoRetry{0};

bool SameSteps(const CommitRecord& a, const CommitRecord& b) {
  if (a.note != b.note || a.steps().size() != b.steps().size()) return false;
  for (std::size_t i = 0; i < a.steps().size(); ++i) {
    const CommitStep& x = a.steps()[i];
    const CommitStep& y = b.steps()[i];
    if (x.kind != y.kind || x.name != y.name || x.target != y.target ||
        x.before != y.before || x.tail != y.tail || x.data != y.data) {
      return false;
    }
  }
  return true;
}

// A record with a step of every kind and fields that a careless encoding
// would trip over: blanks, line ends and the end line's own text.
CommitRecord EveryKind() {
  CommitRecord record;
  record.note = "C:\\My BBS\\LOGS\\HVSTW.LOG";
  record.AddInstallFolder("VEXUNDO.NEW", "VEXUNDO");
  record.AddReplace("HVSTW.CFG.$$$", "HVSTW.CFG");
  record.AddMove("my logs/HVSTWSEC.D8A.$$$", "my logs/HVSTWSEC.D8A");
  record.AddDelete("KELPOR.DAT");
  record.AddRemoveFolder("OLD SET");
  return record;
}

TEST(CommitRecord, EncodingKeepsEveryField) {
  ScopedTempDir dir;
  WriteFileText("HVSTW.LOG", "old line\r\n\x1a\x1a");
  CommitRecord record = EveryKind();
  ASSERT_TRUE(
      record.AddAppend("HVSTW.LOG", "END 0123\r\nline: 5:x\r\n\x1a").ok());
  const std::string bytes = record.Encode();
  CommitRecord decoded;
  ASSERT_TRUE(CommitRecord::Decode(bytes, &decoded));
  EXPECT_TRUE(SameSteps(decoded, record));
  const CommitStep& append = decoded.steps().back();
  EXPECT_EQ(append.before, 10u) << "the log's length with its end mark cut";
  EXPECT_EQ(append.tail, "\x1a\x1a");
}

TEST(CommitRecord, DamagedRecordIsNoRecord) {
  CommitRecord record = EveryKind();
  const std::string bytes = record.Encode();
  CommitRecord decoded;
  // A record cut anywhere, as a write stopped part way leaves it.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(CommitRecord::Decode(bytes.substr(0, size), &decoded))
        << "cut to " << size << " bytes";
  }
  // Any byte changed, and bytes after its end.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(CommitRecord::Decode(damaged, &decoded)) << "byte " << at;
  }
  EXPECT_FALSE(CommitRecord::Decode(bytes + "x", &decoded));
}

TEST(CommitRecord, ReadTellsMissingFromDamaged) {
  ScopedTempDir dir;
  CommitRecord record;
  bool found = true;
  ASSERT_TRUE(CommitRecord::Read("VEXORED.CMT", &record, &found).ok());
  EXPECT_FALSE(found);

  ASSERT_TRUE(EveryKind().Write("VEXORED.CMT").ok());
  EXPECT_FALSE(fs::exists("VEXORED.CMT.$$$")) << "built under its own name";
  ASSERT_TRUE(CommitRecord::Read("vexored.cmt", &record, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_TRUE(SameSteps(record, EveryKind()));

  WriteFileText("VEXORED.CMT", "VEXORED COMMIT 1\r\nN 0:\r\n");
  const IoStatus damaged = CommitRecord::Read("VEXORED.CMT", &record, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(damaged.number, 106);
}

// Every file and folder under the current directory with its content ("/"
// for a folder).
std::map<std::string, std::string> Tree() {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string name =
        entry.path().lexically_relative(".").generic_string();
    tree[name] = entry.is_directory() ? "/" : ReadFileText(entry.path());
  }
  return tree;
}

// The files of a commit before its changes.
void PrepareFiles() {
  WriteFileText("GAME.CFG", "old settings");
  WriteFileText("GAME.CFG.$$$", "new settings");
  fs::create_directory("logs");
  WriteFileText("logs/COPY.DAT", "old copy");
  WriteFileText("logs/COPY.DAT.$$$", "new copy");
  WriteFileText("WORK.DAT", "left by a move");
  WriteFileText("logs/GAME.LOG", "first night\r\n\x1a");
  fs::create_directory("SET");
  WriteFileText("SET/GAME.CFG", "the night before last");
  fs::create_directory("SET.NEW");
  WriteFileText("SET.NEW/GAME.CFG", "old settings");
  fs::create_directory("GONE");
  WriteFileText("GONE/X", "x");
}

constexpr std::size_t kSteps = 6;

// The record of the files of PrepareFiles, or its first `steps` steps.
CommitRecord FullRecord(std::size_t steps = kSteps) {
  CommitRecord record;
  if (steps > 0) record.AddInstallFolder("SET.NEW", "SET");
  if (steps > 1) record.AddReplace("GAME.CFG.$$$", "GAME.CFG");
  if (steps > 2) record.AddMove("logs/COPY.DAT.$$$", "logs/COPY.DAT");
  if (steps > 3) record.AddDelete("WORK.DAT");
  if (steps > 4) record.AddRemoveFolder("GONE");
  if (steps > 5) {
    EXPECT_TRUE(record.AddAppend("logs/GAME.LOG", "second night\r\n").ok());
  }
  return record;
}

TEST(CommitRecord, ApplyMakesEveryChange) {
  ScopedTempDir dir;
  PrepareFiles();
  const CommitRecord record = FullRecord();
  ASSERT_EQ(record.steps().size(), kSteps);
  ASSERT_TRUE(record.Apply(kNoRetry).ok());
  const std::map<std::string, std::string> expected = {
      {"GAME.CFG", "new settings"},
      {"SET", "/"},
      {"SET/GAME.CFG", "old settings"},
      {"logs", "/"},
      {"logs/COPY.DAT", "new copy"},
      {"logs/GAME.LOG", "first night\r\nsecond night\r\n"},
  };
  EXPECT_EQ(Tree(), expected);
  // Once more: nothing changes.
  ASSERT_TRUE(record.Apply(kNoRetry).ok());
  EXPECT_EQ(Tree(), expected);
}

TEST(CommitRecord, ApplyAfterAStopAtAnyStepGivesTheSameFiles) {
  std::map<std::string, std::string> expected;
  {
    ScopedTempDir dir;
    PrepareFiles();
    ASSERT_TRUE(FullRecord().Apply(kNoRetry).ok());
    expected = Tree();
  }
  for (std::size_t done = 0; done <= kSteps; ++done) {
    ScopedTempDir dir;
    PrepareFiles();
    const CommitRecord full = FullRecord();
    // A first try that stopped after `done` steps, then the whole record.
    ASSERT_TRUE(FullRecord(done).Apply(kNoRetry).ok());
    ASSERT_TRUE(full.Apply(kNoRetry).ok()) << done << " steps done before";
    EXPECT_EQ(Tree(), expected) << done << " steps done before";
  }
}

TEST(CommitRecord, AppendSeesHowFarAnEarlierTryCame) {
  // An old end mark just out of reach of the append's search (the last 128
  // bytes) stays where it is.
  const std::string old_log =
      "night 0\r\n\x1a" + std::string(118, '-') + "night 1\r\n";
  const std::string data = "night 2\r\nits report\r\n";
  const struct {
    const char* name;
    std::string log_before;  // the log when the record is carried out
    std::string log_after;
  } cases[] = {
      {"not begun", old_log + "\x1a", old_log + data},
      {"end mark cut", old_log, old_log + data},
      {"part written", old_log + data.substr(0, 5), old_log + data},
      {"all written", old_log + data, old_log + data},
      {"the game wrote after it", old_log + data + "game\r\n",
       old_log + data + "game\r\n"},
      {"the game wrote before it", old_log + "game\r\n\x1a",
       old_log + "game\r\n" + data},
      {"part written after the game's lines",
       old_log + "game\r\n" + data.substr(0, 12),
       old_log + "game\r\n" + data},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileText("GAME.LOG", old_log + "\x1a");
    CommitRecord record;
    ASSERT_TRUE(record.AddAppend("GAME.LOG", data).ok());
    WriteFileText("GAME.LOG", c.log_before);
    ASSERT_TRUE(record.Apply(kNoRetry).ok()) << c.name;
    EXPECT_EQ(ReadFileText("GAME.LOG"), c.log_after) << c.name;
    ASSERT_TRUE(record.Apply(kNoRetry).ok()) << c.name;
    EXPECT_EQ(ReadFileText("GAME.LOG"), c.log_after) << c.name << ", twice";
  }
}

}  // namespace
