// The trace log's file: path rules, exact bytes, trimming and the guards
// against a log path planted by someone else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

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
  setenv("TMPDIR", withoutSlash.c_str(), 1);
  EXPECT_EQ(qx::Utf16ToUtf8(qx::net::GetLogFilePath()), withoutSlash + "/qxinternet.log");
  setenv("TMPDIR", (std::string(250, 'x')).c_str(), 1);
  EXPECT_EQ(qx::Utf16ToUtf8(qx::net::GetLogFilePath()), "/qxinternet.log");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(qx::Utf16ToUtf8(qx::net::GetLogFilePath()), "/qxinternet.log");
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
  const std::string bytes = ReadFile(path_);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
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
  EXPECT_NE(text.find("*Start SYSINFO\r\n"), std::string::npos);
  EXPECT_NE(text.find(" OS Description: "), std::string::npos);
  EXPECT_NE(text.find("\r\r\n OS BuildNum: "), std::string::npos);
  EXPECT_NE(text.find(" NWUserName: "), std::string::npos);
  EXPECT_NE(text.find(" Corvane Version: Corvane 11.0.6.5036\r\n"), std::string::npos);
  EXPECT_NE(text.find("*End SysInfo\r\n"), std::string::npos);
}

}  // namespace
