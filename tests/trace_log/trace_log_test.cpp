// The trace log's file: path rules, exact bytes, trimming, the guards
// against a log path planted by someone else, and entries that follow the
// file at the path when it changes under the open descriptor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "net/trace_log/trace_log.h"
#include "qxnet/text.h"
#include "tests/support/files.h"

namespace {

using qxtest::ReadFile;

// The UTF-16LE bytes decoded to UTF-8, for readable comparisons.
std::string DecodeUtf16(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return qx::Utf16ToUtf8(text);
}

class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(std::getenv("TMPDIR"));
    path_ = qx::Utf16ToUtf8(qx::net::GetLogFilePath());
    unlink(path_.c_str());
  }
  std::string folder_;
  std::string path_;
};

TEST_F(TraceLog, PathIsInTheTemporaryFolderWithASeparatorAdded) {
  std::string withoutSlash = folder_;
  while (!withoutSlash.empty() && withoutSlash.back() == '/') withoutSlash.pop_back();
  // A folder too long for the path, or none, leaves the root.
  for (const auto& [folder, path] :
       {std::pair{withoutSlash, withoutSlash + "/qxinternet.log"},
        std::pair{std::string(250, 'x'), std::string("/qxinternet.log")},
        std::pair{std::string(), std::string("/qxinternet.log")}}) {
    setenv("TMPDIR", folder.c_str(), 1);
    EXPECT_EQ(qx::Utf16ToUtf8(qx::net::GetLogFilePath()), path) << folder;
  }
  setenv("TMPDIR", folder_.c_str(), 1);
}

TEST_F(TraceLog, EntriesAreUtf16WithByteOrderMarkTimestampAndCrLf) {
  qx::net::WriteLog(u"first line\nsecond");
  qx::net::WriteLog(u"next");
  const std::string bytes = ReadFile(path_);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
  const std::string text = DecodeUtf16(bytes.substr(2));
  const std::regex entry(
      R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d first line\r\nsecond\r\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d next\r\n$)");
  EXPECT_TRUE(std::regex_match(text, entry)) << text;
  // Only the first entry of a new file carries the byte-order mark.
  EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
}

TEST_F(TraceLog, PasswordsInUrlsAreMasked) {
  const struct {
    const char16_t* message;
    const char* logged;
  } cases[] = {
      {u"Downloading http://user:pa55@host/a:b@c", "Downloading http://user:***@host/a:b@c"},
      {u"from https://u:p@h:8080?x=1 and ftp://v:q:r@g/",
       "from https://u:***@h:8080?x=1 and ftp://v:***@g/"},
      {u"user only http://user@host/ and none http://host/p?u:p@x",
       "user only http://user@host/ and none http://host/p?u:p@x"},
      {u"empty http://u:@h/ and at end http://a:b@",
       "empty http://u:***@h/ and at end http://a:***@"},
      {u"no url a:b@c and :// alone", "no url a:b@c and :// alone"},
  };
  for (const auto& c : cases) {
    unlink(path_.c_str());
    qx::net::WriteLog(c.message);
    const std::string text = DecodeUtf16(ReadFile(path_).substr(2));
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text.substr(18), std::string(c.logged) + "\r\n");
  }
}

TEST_F(TraceLog, TrimDeletesOnlyAFileAboveTheLimit) {
  { std::ofstream(path_, std::ios::binary) << std::string(qx::net::kLogTrimSize, 'a'); }
  qx::net::TrimLogFile();
  EXPECT_EQ(access(path_.c_str(), F_OK), 0) << "a file of exactly the limit stays";
  { std::ofstream(path_, std::ios::binary | std::ios::app) << 'a'; }
  qx::net::TrimLogFile();
  EXPECT_NE(access(path_.c_str(), F_OK), 0) << "one byte more is deleted";
  qx::net::WriteLog(u"restart");
  EXPECT_EQ(ReadFile(path_).substr(0, 2), "\xFF\xFE");
}

TEST_F(TraceLog, NewLogIsPrivateAndASymbolicLinkIsNotFollowed) {
  qx::net::WriteLog(u"x");
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  unlink(path_.c_str());

  const std::string target = folder_ + "/victim";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  qx::net::WriteLog(u"must not land in the link's target");
  EXPECT_EQ(ReadFile(target), "keep");
  unlink(path_.c_str());
}

TEST_F(TraceLog, SystemInfoBlockHasItsMarkersAndFields) {
  qx::net::LogSystemInfo();
  const std::string text = DecodeUtf16(ReadFile(path_).substr(2));
  for (const char* part :
       {"*Start SYSINFO\r\n", " OS Description: ", "\r\r\n OS BuildNum: ", " NWUserName: ",
        " Corvane Version: Corvane 11.0.6.5036\r\n", "*End SysInfo\r\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

bool Holds(const std::string& path, const std::string& text) {
  const std::string bytes = ReadFile(path);
  return bytes.size() >= 2 && DecodeUtf16(bytes.substr(2)).find(text) != std::string::npos;
}

TEST_F(TraceLog, EntriesFollowTheFileAtThePath) {
  const std::string moved = folder_ + "/moved.log";
  const struct {
    const char* name;
    void (*change)(const std::string& path, const std::string& moved);
  } cases[] = {
      {"removed", [](const std::string& p, const std::string&) { unlink(p.c_str()); }},
      {"replaced by a rename",
       [](const std::string& p, const std::string& m) {
         { std::ofstream(m, std::ios::binary) << ""; }
         ASSERT_EQ(rename(m.c_str(), p.c_str()), 0);
       }},
      // The old file keeps its name elsewhere: only the comparison of device
      // and inode with the path, made about once a second, notices it.
      {"renamed away",
       [](const std::string& p, const std::string& m) {
         ASSERT_EQ(rename(p.c_str(), m.c_str()), 0);
         std::this_thread::sleep_for(std::chrono::milliseconds(1100));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(path_.c_str());
    unlink(moved.c_str());
    qx::net::WriteLog(u"before");
    ASSERT_TRUE(Holds(path_, "before"));
    c.change(path_, moved);
    qx::net::WriteLog(u"after");
    EXPECT_TRUE(Holds(path_, "after"));
    EXPECT_FALSE(Holds(path_, "before"));
    EXPECT_EQ(ReadFile(path_).substr(0, 2), "\xFF\xFE")
        << "a new file starts with the byte-order mark";
    EXPECT_FALSE(Holds(moved, "after"));
  }
  unlink(moved.c_str());
}

// The path is worked out once and kept while TMPDIR stays the same text.
TEST_F(TraceLog, EntriesGoWhereTheTemporaryFolderNowIs) {
  const std::string other = folder_ + "/other-tmp";
  mkdir(other.c_str(), 0700);
  const std::string otherLog = other + "/qxinternet.log";
  unlink(otherLog.c_str());
  qx::net::WriteLog(u"first");
  setenv("TMPDIR", other.c_str(), 1);
  qx::net::WriteLog(u"second");
  setenv("TMPDIR", folder_.c_str(), 1);
  qx::net::WriteLog(u"third");
  EXPECT_TRUE(Holds(path_, "first"));
  EXPECT_TRUE(Holds(otherLog, "second"));
  EXPECT_FALSE(Holds(path_, "second"));
  EXPECT_TRUE(Holds(path_, "third"));
  unlink(otherLog.c_str());
  rmdir(other.c_str());
}

}  // namespace
