// The loopback test site as a process of its own, for timing reads made by other processes:
// `dv_site SECONDS` serves the news list (a page of 20 items at /cli-api/v1/news/News, and a page
// of about 740 KiB as the content of news 1, and a reply of four million small numbers, about
// 8 MiB, as the content of news 2) and prints "PORT CA_FILE" on one line. It ends when
// its standard input closes or after SECONDS, whichever comes first.
#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "support/test_site.h"

namespace {

std::string newsItem(int i) {
  const std::string n = std::to_string(i);
  return "{\"id\":" + n + ",\"title\":\"鸥岭云服务器第 " + n +
         " 期维护通知\",\"keywords\":\"维护,公告\",\"description\":"
         "\"计划于周六凌晨进行网络设备升级，"
         "期间部分线路可能出现短暂抖动；如有疑问请联系 support@dravon.example 或拨打 "
         "400-000-0000。\",\"head_img\":\"https://www.dravon.example/upload/news/" +
         n + ".png\",\"read\":" + std::to_string(100 + i * 7) +
         ",\"create_time\":1767225600,\"update_time\":1767229200,\"push_time\":1767232800,"
         "\"label\":[\"公告\",\"网络\"]}";
}

std::string newsPage(std::size_t items) {
  std::string body =
      "{\"status\":200,\"msg\":\"请求成功\",\"data\":{\"total\":" + std::to_string(items) +
      ",\"cate\":[{\"id\":1,\"title\":\"公告\",\"alias\":"
      "\"notice\",\"count\":" +
      std::to_string(items) + "}],\"news\":[";
  for (std::size_t i = 0; i < items; ++i) {
    if (i > 0) body += ',';
    body += newsItem(static_cast<int>(i));
  }
  return body + "]}}";
}

// Four million one-digit numbers in a list: the reply whose decoded form is largest beside its
// size, just under the client's limit of 8 MiB.
std::string numbersPage() {
  std::string body = "{\"status\":200,\"data\":[";
  for (int i = 0; i < 4000000; ++i) {
    if (i > 0) body += ',';
    body += static_cast<char>('0' + i % 10);
  }
  return body + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 600;
  dvtest::TestSite site;
  const auto json = std::vector<std::pair<std::string, std::string>>{
      {"Content-Type", "application/json; charset=utf-8"}};
  site.route("/cli-api/v1/news/News", {200, json, newsPage(20)});
  site.route("/cli-api/v1/news/1/NewsContent", {200, json, newsPage(1700)});
  site.route("/cli-api/v1/news/2/NewsContent", {200, json, numbersPage()});
  std::cout << site.port() << " " << site.caFile() << std::endl;
  auto closed = std::async(std::launch::async, [] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  });
  closed.wait_for(std::chrono::seconds(seconds));
  std::_Exit(0);  // the input reader may still be waiting
}
