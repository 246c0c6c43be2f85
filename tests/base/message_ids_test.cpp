#include "base/message_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv {
namespace {

TEST(MessageIds, MessagesAndTemplates) {
  struct Case {
    std::string message;
    std::string_view id;
  };
  const std::vector<Case> cases = {
      // Exact texts, also where a template would match too.
      {"未知服务，使用 dv api list", "cli.unknown_service"},
      {"尚未登录；运行 dv auth login，在浏览器确认授权", "auth.not_logged_in"},
      {"API_INVALID：操作未成功；请通过网站查看详情", "net.api_invalid_status"},
      {"invalid embedded catalog", "catalog.invalid"},
      // %s: any text, empty included, also another message.
      {"API_401：认证、授权或验证未通过；通过网站处理，不绕过限制", "net.api_denied"},
      {"未知参数 name，使用 --help", "option.unknown_parameter"},
      {"未知参数 ，使用 --help", "option.unknown_parameter"},
      {"该接口需要网站处理：", "call.interactive_only"},
      {"审批密钥无法安全读取：私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators",
       "plan.key_unsafe"},
      {"本地登录信息无法安全读取：无法核验私有文件权限；修正或删除状态目录（dv doctor 显示）中的 "
       "credential.bin 后重新登录",
       "auth.credential_unsafe"},
      // %d: a decimal integer, nothing else.
      {"HTTP_404：请求被拒绝；未重试、未跟随重定向", "net.http_status"},
      {"HTTP_-1：请求被拒绝；未重试、未跟随重定向", "net.http_status"},
      {"HTTP_：请求被拒绝；未重试、未跟随重定向", "unknown"},
      {"HTTP_4x：请求被拒绝；未重试、未跟随重定向", "unknown"},
      {"HTTP_-：请求被拒绝；未重试、未跟随重定向", "unknown"},
      // Two templates match: the one with more fixed text wins, whichever row comes first.
      {"参数 page 不在允许范围内", "params.out_of_range"},
      {"参数 page 必须是整数", "params.wrong_type"},
      {"参数  ", "params.wrong_type"},
      {"参数 a b c", "params.wrong_type"},
      // The whole message must match.
      {"", "unknown"},
      {"未知服务", "unknown"},
      {"未知服务，使用 dv api list ", "unknown"},
      {" HTTP_404：请求被拒绝；未重试、未跟随重定向", "unknown"},
      {"HTTP_404：请求被拒绝；未重试、未跟随重定向。", "unknown"},
      {"参数 page", "unknown"},
      {"unknown", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageId(c.message), c.id) << c.message;
}

// A long message with many candidate splits is still answered at once.
TEST(MessageIds, LongMessages) {
  const std::string spaces(1 << 16, ' ');
  EXPECT_EQ(messageId("参数" + spaces), "params.wrong_type");
  EXPECT_EQ(messageId("参数" + spaces + "不在允许范围内"), "params.out_of_range");
  EXPECT_EQ(messageId("HTTP_" + std::string(1 << 16, '7') + "：请求被拒绝；未重试、未跟随重定向"),
            "net.http_status");
}

}  // namespace
}  // namespace dv
