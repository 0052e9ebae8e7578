#include "net/trace_log/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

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

// The entry's bytes: UTF-16LE, every line feed preceded by a carriage return.
std::string EncodeEntry(std::u16string_view text, bool withByteOrderMark) {
  std::string bytes;
  bytes.reserve(text.size() * 2 + 4);
  auto put = [&bytes](char16_t c) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  };
  if (withByteOrderMark) put(0xFEFF);
  for (char16_t c : text) {
    if (c == u'\n') put(u'\r');
    put(c);
  }
  return bytes;
}

std::u16string TimestampPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d ", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  return Utf8ToUtf16(text);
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
  std::u16string entry = TimestampPrefix();
  entry.append(MaskUrlPasswords(message));
  entry.push_back(u'\n');
  const std::string path = Utf16ToUtf8(GetLogFilePath());
  static LogFile log;
  log.Append(path, [&entry](bool empty) { return EncodeEntry(entry, empty); });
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
