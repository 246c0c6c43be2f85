// The libraries the Windows build links: libcurl as the network client needs it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(WindowsBuild, LibcurlSpeaksOnlyHttpOverSchannelWithGzip) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos)
      << info->ssl_version;
  EXPECT_NE(info->libz_version, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);
  EXPECT_EQ(info->features & CURL_VERSION_HTTP2, 0);
  EXPECT_EQ(info->libssh_version, nullptr);
  // Certificates are checked against the system store, never a bundle on disk.
  EXPECT_EQ(info->cainfo, nullptr);
  EXPECT_EQ(info->capath, nullptr);
  std::set<std::string> protocols;
  for (const char* const* p = info->protocols; *p != nullptr; ++p) protocols.insert(*p);
  EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));
}

}  // namespace
