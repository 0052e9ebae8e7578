#include "net/trace_log/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "net/trace_log/log_file.h"
#include "net/trace_log/system_info.h"
#include "qxnet/text.h"

namespace qx::net {

namespace {

constexpr size_t kPathCapacity = 261;
constexpr std::u16string_view kLogName = u"qxinternet.log";
constexpr std::u16string_view kFallbackPath = u"/qxinternet.log";

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder ? folder : "/tmp/";
}

// The entry's bytes, UTF-16LE: the timestamp, the text and a line feed,
// every line feed preceded by a carriage return. Written in place, as this
// runs for every line of the log.
std::string EncodeEntry(std::string_view stamp, std::u16string_view text, bool withByteOrderMark) {
  // A carriage return for each line feed of the text, and the closing pair.
  const size_t carriageReturns = static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
  const size_t units =
      (withByteOrderMark ? 1 : 0) + stamp.size() + text.size() + carriageReturns + 2;
  std::string bytes(units * 2, '\0');
  char* out = bytes.data();
  auto put = [&out](char16_t c) {
    out[0] = static_cast<char>(c & 0xFF);
    out[1] = static_cast<char>(c >> 8);
    out += 2;
  };
  if (withByteOrderMark) put(0xFEFF);
  for (char c : stamp) put(static_cast<unsigned char>(c));  // ASCII digits and separators
  for (char16_t c : text) {
    if (c == u'\n') put(u'\r');
    put(c);
  }
  put(u'\r');
  put(u'\n');
  return bytes;
}

// "mm/dd/yy HH:MM:SS " of the present second in local time. The text is
// made once per second and thread: most lines of a transfer share it.
std::string_view TimestampPrefix() {
  thread_local std::time_t madeFor = -1;
  thread_local char text[32];
  thread_local size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != madeFor) {
    std::tm local{};
    localtime_r(&now, &local);
    const int written = std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d ",
                                      local.tm_mon + 1, local.tm_mday, local.tm_year % 100,
                                      local.tm_hour, local.tm_min, local.tm_sec);
    length = written > 0 ? std::min(static_cast<size_t>(written), sizeof text - 1) : 0;
    madeFor = now;
  }
  return std::string_view(text, length);
}

// The log's path in the file system's encoding, made again only when TMPDIR
// is not the text it was made from.
std::string LogFilePathForWriting() {
  static std::mutex mutex;
  static bool made = false;
  static bool folderSet = false;
  static std::string folder;
  static std::string path;
  std::lock_guard<std::mutex> lock(mutex);
  const char* now = std::getenv("TMPDIR");
  if (!made || folderSet != (now != nullptr) || (now != nullptr && folder != now)) {
    path = Utf16ToUtf8(GetLogFilePath());
    folderSet = now != nullptr;
    folder = now != nullptr ? now : "";
    made = true;
  }
  return path;
}

bool EndsAuthority(char16_t c) {
  return c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c <= u' ' || c == u'"' ||
         c == u'\'' || c == u'<' || c == u'>';
}

// The message with the password of every "scheme://user:password@host" URL
// replaced by "***", so that credentials given in a URL never reach the log.
std::u16string MaskUrlPasswords(std::u16string_view message) {
  std::u16string masked(message);
  size_t from = 0;
  while ((from = masked.find(u"://", from)) != std::u16string::npos) {
    const size_t start = from + 3;
    size_t end = start;
    while (end < masked.size() && !EndsAuthority(masked[end])) ++end;
    from = end;
    const size_t at = masked.rfind(u'@', end == start ? start : end - 1);
    if (at == std::u16string::npos || at < start) continue;
    const size_t colon = masked.find(u':', start);
    if (colon == std::u16string::npos || colon >= at) continue;
    masked.replace(colon + 1, at - colon - 1, u"***");
    from = colon + 1 + 3 + (end - at);
  }
  return masked;
}

}  // namespace

std::u16string GetLogFilePath() {
  std::u16string folder = Utf8ToUtf16(TemporaryFolder());
  if (folder.empty() || folder.size() >= kPathCapacity) return std::u16string(kFallbackPath);
  if (folder.back() != u'/') {
    if (folder.size() + 1 >= kPathCapacity) return std::u16string(kFallbackPath);
    folder.push_back(u'/');
  }
  if (folder.size() + kLogName.size() > kPathCapacity) return std::u16string(kFallbackPath);
  return folder + std::u16string(kLogName);
}

void WriteLog(std::u16string_view message) {
  const std::string_view stamp = TimestampPrefix();
  // Only a message naming a URL can hold a password to mask.
  std::u16string masked;
  if (message.find(u"://") != std::u16string_view::npos) {
    masked = MaskUrlPasswords(message);
    message = masked;
  }
  static LogFile log;
  log.Append(LogFilePathForWriting(),
             [&](bool empty) { return EncodeEntry(stamp, message, empty); });
}

void TrimLogFile() {
  const std::string path = Utf16ToUtf8(GetLogFilePath());
  if (path.empty()) return;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_size > kLogTrimSize)
    unlink(path.c_str());
}

void LogSystemInfo() {
  WriteLog(u"*Start SYSINFO");
  const OsInfo os = GetOSInfo();
  WriteLog(u" OS Description: " + os.description + u"\r\n OS BuildNum: " + os.buildNumber +
           u"\r\n OS Platform: " + os.platform + u"\r\n OS Minor version: " + os.minorVersion +
           u"\r\n OS ServicePack: " + os.servicePack);
  const NetworkInfo network = GetNetworkInfo();
  WriteLog(u" NWSocketVersion: " + network.socketVersion + u"\r\n NWIPAddress: " +
           network.ipAddress + u"\r\n NWDomainName: " + network.domainName +
           u"\r\n NWComputerName: " + network.computerName + u"\r\n NWUserName: " +
           network.userName + u"\r\n Corvane Version: Corvane 11.0.6.5036");
  WriteLog(u"*End SysInfo");
}

}  // namespace qx::net
