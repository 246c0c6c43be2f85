/*
 * Turns the text of a failure message back into its stable identifier. A constant table pairs the
 * two, and the lookup reads it twice: first for a row whose text equals the message byte for byte,
 * then for templates that the whole message fits. Matching a template is recursive, one
 * placeholder at a time, and among several that fit, the one with the most fixed text wins.
 * Nothing is allocated or changed, so the lookup holds no state between calls.
 */
#include "base/message_ids.h"

#include <cstddef>

namespace dv {

namespace {

// Both views refer to string literals, so a row and whatever is returned from it stay valid for
// the whole run. A '%' in Text makes the row a template as well as a literal text, and it takes
// the character after it as part of the placeholder, so a message cannot hold a plain percent sign
// in its middle.
struct MessageRow {
  std::string_view Text;  // the message, or its template with %s and %d
  // messageId returns this view as it stands; programs compare it, so changing one breaks them
  // even when the message stays the same.
  std::string_view Id;
};

// One row for each entry of docs/errors.md, in its order.
constexpr MessageRow kMessages[] = {
    {"未知服务，使用 dv api list", "cli.unknown_service"},
    {"未知命令；使用 dv api list / dv api search 发现接口", "cli.unknown_command"},
    {"使用 dv api list / search 关键词 / describe 服务 操作", "cli.api_usage"},
    {"选择 powershell 或 bash", "cli.completion_usage"},
    {"completion 支持 bash/powershell", "cli.unknown_shell"},
    {"使用 dv approve --plan plan.json", "cli.approve_usage"},
    {"批准需要交互终端", "cli.approve_no_console"},
    {"invalid embedded catalog", "catalog.invalid"},
    {"内存不足", "cli.out_of_memory"},
    {"内部错误", "cli.internal_error"},
    {"输出写入失败", "output.write_failed"},
    {"重复 execute", "option.duplicate_execute"},
    {"参数格式应为 --字段 值", "option.malformed"},
    {"output 只能 json/table", "option.bad_output"},
    {"timeout 范围 1-120 秒", "option.bad_timeout"},
    {"未知参数 %s，使用 --help", "option.unknown_parameter"},
    {"敏感参数禁止通过命令行传入，使用 --input 私有 JSON 文件或标准输入",
     "option.sensitive_parameter"},
    {"重复参数", "option.duplicate_parameter"},
    {"结构化参数超过 256 KiB", "option.structured_too_large"},
    {"结构化参数必须为有效 JSON，禁止重复键", "option.structured_invalid"},
    {"结构化 JSON 后存在额外内容", "option.structured_trailing"},
    {"该接口需要网站处理：%s", "call.interactive_only"},
    {"同一参数不能重复出现在命令行与 JSON 中", "call.parameter_twice"},
    {"写操作必须提供 --approved-plan；先生成计划并由用户批准", "call.need_approved_plan"},
    {"只读接口不使用执行或审批参数", "call.read_takes_no_plan"},
    {"字段路径过长", "output.field_path_too_long"},
    {"字段路径无效", "output.field_path_invalid"},
    {"table 需要对象数组", "output.table_needs_objects"},
    {"output 只能为 json/table", "output.unknown_format"},
    {"参数超过 256 KiB", "params.too_large"},
    {"参数必须是有效 JSON，禁止重复键或超过 24 层嵌套", "params.invalid_json"},
    {"文件为 UTF-16 编码；请以 UTF-8 保存后重试", "file.utf16"},
    {"JSON 后存在额外内容", "params.trailing_content"},
    {"参数必须是 JSON 对象", "params.not_object"},
    {"参数嵌套过深", "params.too_deep"},
    {"不接受 null 参数", "params.null_value"},
    {"禁止传入身份或路由控制字段", "params.forbidden_field"},
    {"参数字段名称无效", "params.invalid_name"},
    {"数组过长", "params.array_too_long"},
    {"字符串长度或字符无效", "params.invalid_string"},
    {"未知参数 %s；先查看 --help", "params.unknown"},
    {"参数 %s %s", "params.wrong_type"},
    {"必须是整数", "params.not_integer"},
    {"必须是数字", "params.not_number"},
    {"必须是字符串", "params.not_string"},
    {"必须是有效 JSON", "params.not_json"},
    {"必须是对象或数组", "params.not_object_or_array"},
    {"必须是数组", "params.not_array"},
    {"缺少必填参数 %s", "params.missing_required"},
    {"资源 ID 必须为正整数", "params.invalid_id"},
    {"参数 %s 不在允许范围内", "params.out_of_range"},
    {"sort 只能为 ASC/DESC", "params.invalid_sort"},
    {"orderby 字段无效", "params.invalid_orderby"},
    {"路径参数 %s 必须为正整数 ID", "params.invalid_path_id"},
    {"路径无效", "params.invalid_path"},
    {"网络请求未完成；写操作结果可能未知，请先查询状态，勿重复提交", "net.incomplete"},
    {"响应读取失败或超过 8 MiB", "net.reply_unreadable"},
    {"HTTP_%d：请求被拒绝；未重试、未跟随重定向", "net.http_status"},
    {"服务端未返回 JSON；请检查登录状态或接口版本", "net.not_json"},
    {"服务端 JSON 无效", "net.invalid_json"},
    {"服务端 JSON 有额外内容", "net.trailing_json"},
    {"API_%s：认证、授权或验证未通过；通过网站处理，不绕过限制", "net.api_denied"},
    {"API_%s：操作未成功；请通过网站查看详情", "net.api_failed"},
    {"API_INVALID：操作未成功；请通过网站查看详情", "net.api_invalid_status"},
    {"查询参数超过 16 KiB", "net.query_too_long"},
    {"无法创建请求", "net.bad_request"},
    {"只允许固定 HTTPS 主站", "net.foreign_site"},
    {"网络库初始化失败", "net.library_init_failed"},
    {"网络库不支持所需的安全设置", "net.library_unsupported"},
    {"无法加载网络库 libcurl.so.4；请安装 libcurl4", "net.library_missing"},
    {"AI caller metadata 无效", "caller.invalid_metadata"},
    {"AI 调用必须提供调用者与技能名称", "caller.names_required"},
    {"已有 CLI 请求执行中，请稍后重试", "caller.request_busy"},
    {"发现过期请求锁；确认没有运行中的请求后，使用 dv doctor 查看处理方法", "caller.stale_lock"},
    {"无法创建状态目录", "state.cannot_create"},
    {"状态目录不安全：仅允许当前用户访问", "state.unsafe"},
    {"无法写入请求时间记录", "caller.pace_record_failed"},
    {"尚未登录；运行 dv auth login，在浏览器确认授权", "auth.not_logged_in"},
    {"JWT 格式无效", "auth.invalid_jwt"},
    {"JWT 已过期或有效期异常；请重新登录", "auth.jwt_expired"},
    {"已存在凭据；先运行 dv auth logout", "auth.already_logged_in"},
    {"无法锁定登录信息", "auth.lock_failed"},
    {"状态目录所在的文件系统不支持文件锁，无法锁定登录信息；请将 XDG_CONFIG_HOME "
     "指向本地磁盘上的目录",
     "auth.lock_unsupported"},
    {"其他 CLI 进程正在更新登录信息；请稍后重试", "auth.lock_busy"},
    {"本地登录信息无法解密（本机密钥丢失或已更换）；可通过用户中心撤销设备，删除状态目录（dv "
     "doctor 显示）中的 credential.bin 后重新登录",
     "auth.credential_undecryptable"},
    {"凭据文件无效", "auth.credential_invalid"},
    {"无法删除本地凭据", "auth.credential_remove_failed"},
    {"登录信息更新失败，请重新登录", "auth.renewal_save_failed"},
    {"使用 dv auth import / login / status / whoami / logout", "auth.usage"},
    {"未知 auth 操作", "auth.unknown_command"},
    {"使用 dv auth import|login --input 私有文件或 -", "auth.input_usage"},
    {"凭据录入由用户在自己的终端完成，AI 不得读取密钥文件", "auth.agent_refused"},
    {"导入仅接受 token 字段", "auth.import_fields"},
    {"API 登录仅接受 account、password（API 密钥），不使用账户密码", "auth.login_fields"},
    {"账号或 API 密钥格式无效", "auth.invalid_api_key"},
    {"登录响应异常", "auth.login_reply_invalid"},
    {"未获得 JWT；登录方式可能未开启或需要网站交互验证", "auth.no_jwt"},
    {"DV_TOKEN 来自环境变量，请从环境中移除它", "auth.token_from_environment"},
    {"本地登录信息无法安全读取：%s；修正或删除状态目录（dv doctor 显示）中的 credential.bin "
     "后重新登录",
     "auth.credential_unsafe"},
    {"本地登录信息无效", "auth.logout_credential_invalid"},
    {"服务端撤销未完成，本地登录信息已保留；可通过用户中心撤销设备", "auth.revoke_failed"},
    {"使用 dv auth login [--no-browser] [--scope 权限列表]", "oauth.login_usage"},
    {"--scope 需要权限列表", "oauth.scope_missing"},
    {"请由用户在自己的终端运行 dv auth login，并在官网确认授权", "oauth.agent_refused"},
    {"请先移除 DV_TOKEN 环境变量，再使用浏览器授权", "oauth.token_in_environment"},
    {"已有登录信息；更换账号前运行 dv auth logout", "oauth.already_logged_in"},
    {"无法生成授权随机数", "oauth.no_randomness"},
    {"OAuth 授权地址或参数无效", "oauth.invalid_authorization"},
    {"授权请求已过期，请重新运行 dv auth login", "oauth.code_expired"},
    {"授权等待已结束", "oauth.wait_over"},
    {"授权地址无效", "oauth.invalid_address"},
    {"无法打开浏览器", "oauth.browser_failed"},
    {"用户取消了授权", "oauth.denied"},
    {"授权请求已过期，请重新登录", "oauth.expired_token"},
    {"登录授权已失效，请运行 dv auth login", "oauth.refresh_revoked"},
    {"已授权设备数量达到限制，请在用户中心撤销旧设备", "oauth.device_limit"},
    {"OAuth 授权未完成；请稍后重试或通过官网处理", "oauth.failed"},
    {"OAuth 请求未完成；请重试登录，授权信息不会输出", "oauth.incomplete"},
    {"OAuth 响应无效", "oauth.reply_unreadable"},
    {"OAuth 服务没有返回 JSON", "oauth.not_json"},
    {"OAuth 响应格式无效", "oauth.malformed_reply"},
    {"OAuth 响应状态无效", "oauth.bad_status"},
    {"OAuth 登录信息无效", "oauth.invalid_login"},
    {"OAuth 目标无效", "oauth.foreign_target"},
    {"执行计划无效", "plan.invalid"},
    {"执行计划已过期、版本变化或内容异常，请重新生成", "plan.stale"},
    {"审批密钥无法安全读取：%s", "plan.key_unsafe"},
    {"审批密钥无法解密（本机密钥丢失或已更换）；删除状态目录（dv doctor 显示）中的 "
     "approval-key.bin 后重新生成并批准计划",
     "plan.key_undecryptable"},
    {"审批密钥读取失败", "plan.key_unreadable"},
    {"AI 调用不能批准执行计划；由用户在自己的终端运行 dv approve", "plan.agent_cannot_approve"},
    {"批准操作需要用户自己的交互终端，禁止管道、标准输入文件或 --yes",
     "plan.approve_needs_console"},
    {"计划操作不允许批准", "plan.not_approvable"},
    {"该计划已经执行，不能再次批准", "plan.already_executed"},
    {"未批准；未发送请求", "plan.not_approved"},
    {"批准的操作不匹配", "plan.operation_mismatch"},
    {"参数、账号或计划已改变；请重新生成并批准", "plan.changed"},
    {"需要用户批准执行计划，或该计划已经执行", "plan.need_approval"},
    {"批准记录无效", "plan.invalid_approval"},
    {"批准已经消费，禁止再次执行同一计划", "plan.approval_consumed"},
    {"批准已被其他进程消费", "plan.approval_taken"},
    {"无法核验私有文件权限", "file.unverifiable"},
    {"私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators", "file.too_open"},
    {"私有文件存在无法确认的授权规则", "file.unconfirmed_rule"},
    {"无法打开私有输入文件", "file.cannot_open"},
    {"私有文件类型或大小无效", "file.bad_type_or_size"},
    {"私有输入读取失败", "file.read_failed"},
    {"标准输入超过 256 KiB", "file.stdin_too_large"},
    {"文件已存在或无法安全创建；不覆盖现有文件", "file.exists"},
    {"无法创建私有目录", "file.cannot_create_directory"},
    {"私有文件创建失败", "file.create_failed"},
    {"私有文件无法重新打开", "file.reopen_failed"},
    {"私有文件写入失败", "file.write_failed"},
    {"私有文件未能写入存储设备", "file.flush_failed"},
    {"文件路径无效", "file.invalid_path"},
    {"Windows 当前用户凭据加密/解密失败", "seal.failed"},
    {"空凭据", "seal.empty"},
    {"凭据大小异常", "seal.bad_size"},
    {"本机加密密钥文件不是普通文件", "seal.key_not_regular"},
    {"本机加密密钥文件属于其他用户", "seal.key_foreign_owner"},
    {"本机加密密钥文件权限过宽；仅允许当前用户读写", "seal.key_too_open"},
    {"本机加密密钥文件已损坏；删除状态目录中的 protection-key.bin "
     "后重新登录（用它加密的登录信息随之失效）",
     "seal.key_damaged"},
    {"无法读取本机加密密钥文件", "seal.key_unreadable"},
    {"无法创建本机加密密钥文件", "seal.key_create_failed"},
    {"无法建立当前用户私有文件权限", "acl.cannot_set_private"},
    {"无法加载加密库 libcrypto.so.3；请安装 libssl3", "crypto.library_missing"},
    {"系统随机数不可用", "crypto.no_randomness"},
    {"HMAC 计算失败", "crypto.hmac_failed"},
    {"SHA-256 计算失败", "crypto.sha256_failed"},
    {"加密密钥无效", "crypto.invalid_key"},
    {"本机凭据加密失败", "crypto.seal_failed"},
    {"当前用户令牌读取失败", "acl.token_unreadable"},
    {"用户信息大小异常", "acl.user_info_size"},
    {"当前用户 SID 读取失败", "acl.user_sid_unreadable"},
    {"SID 读取失败", "acl.sid_unreadable"},
    {"私有文件不允许空 DACL", "acl.null_dacl"},
    {"DACL 无效", "acl.invalid_dacl"},
    {"DACL 无法读取", "acl.dacl_unreadable"},
    {"私有 DACL 创建失败", "acl.private_dacl_failed"},
    {"私有 DACL 无效", "acl.private_dacl_invalid"},
    {"无法建立当前用户私有文件 DACL", "acl.cannot_set_private_dacl"},
    {"dv_read 只调用只读接口；写操作先用 dv_plan 生成计划", "mcp.read_only"},
    {"dv-mcp 只调用目录中的接口；该服务名是 dv 的命令", "mcp.command_word"},
    {"plan_id 无效：只能由字母、数字和 - 组成", "mcp.bad_plan_id"},
    {"无法启动 dv：dv-mcp 所在目录中没有可运行的 dv", "mcp.dv_missing"},
    {"dv 意外结束，没有给出结果", "mcp.dv_ended"},
    {"dv 的输出超过 64 MiB", "mcp.output_too_large"},
    {"调用已取消", "mcp.cancelled"},
};

// The length of the decimal integer (an optional "-" and digits) that `text` starts with, or 0.
std::size_t integerLength(std::string_view text) {
  // The sign counts only in first place and is looked at only after the empty check, since text[0]
  // of an empty view may not be read.
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  // Counting starts behind the sign, so n ends as the length of sign and digits together. The
  // digits are never converted, so a number of any length is accepted without overflow.
  std::size_t n = sign;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  // When n has not moved past the sign there were no digits: "-" and "abc" both give 0, while
  // "-12：" gives 3.
  return n == sign ? 0 : n;
}

// Whether the whole of `text` is an instance of `pattern`. A placeholder before another tries
// each length in turn; the last one is what lies before the fixed text that ends the pattern, so
// a template of one placeholder costs one pass.
bool matches(std::string_view pattern, std::string_view text) {
  // The pattern is split at its first placeholder: the fixed text before it is compared here, and
  // what follows it is matched against the rest of the message.
  const std::size_t mark = pattern.find('%');
  // Without a placeholder the two must be equal, which is also how the recursion ends. A '%' as
  // the very last character has no letter after it and counts as ordinary text; this test also
  // keeps the read of pattern[mark + 1] and the cut at mark + 2 inside the pattern.
  if (mark == std::string_view::npos || mark + 1 == pattern.size()) return pattern == text;
  // A message shorter than mark yields a shorter piece, which cannot equal the prefix. Past this
  // line the text therefore has at least mark bytes, as remove_prefix requires.
  if (text.substr(0, mark) != pattern.substr(0, mark)) return false;
  // Only 'd' asks for a number; any other letter is treated like 's' and accepts any text.
  const bool integer = pattern[mark + 1] == 'd';
  const std::string_view rest = pattern.substr(mark + 2);
  text.remove_prefix(mark);
  // With no placeholder left, the fixed ending settles how much the current one holds, so no
  // lengths need to be tried.
  if (rest.find('%') == std::string_view::npos) {
    // This comes before the subtraction below, which would wrap around if the text were shorter
    // than rest.
    if (!text.ends_with(rest)) return false;
    const std::string_view filled = text.substr(0, text.size() - rest.size());
    // For "HTTP_404：…" the filled part is "404", whose integer length 3 equals its size, so it
    // fits. "40x" gives 2 against 3 and fails. The empty part needs its own test, because 0 would
    // equal 0.
    return !integer || (!filled.empty() && integerLength(filled) == filled.size());
  }
  // A number can reach no further than its leading digits, so a text that does not start with one
  // gives 0 here and the loop below never runs.
  const std::size_t longest = integer ? integerLength(text) : text.size();
  // For "参数 limit 必须是整数" and the template "参数 %s %s", the text left is "limit 必须是整数" and rest is "
  // %s". Lengths 0 to 4 fail because no space follows; at 5 the space matches and the last
  // placeholder takes "必须是整数". The bound is inclusive, so that a text placeholder may take
  // everything that is left.
  for (std::size_t n = integer ? 1 : 0; n <= longest; ++n) {
    if (matches(rest, text.substr(n))) return true;
  }
  // Every length was tried and none let the remainder fit.
  return false;
}

// The bytes of a pattern outside its placeholders, used to rank templates that fit the same
// message. It assumes that each '%' starts a placeholder of two characters.
std::size_t fixedLength(std::string_view pattern) {
  std::size_t placeholders = 0;
  // The search resumes two characters on, past the placeholder's letter. A start beyond the end is
  // allowed and finds nothing.
  for (std::size_t at = pattern.find('%'); at != std::string_view::npos;
       at = pattern.find('%', at + 2)) {
    ++placeholders;
  }
  // "参数 %s %s" is 12 bytes in UTF-8, three for each Chinese character, and has two placeholders,
  // so its fixed length is 12 - 4 = 8.
  return pattern.size() - 2 * placeholders;
}

}  // namespace

// An empty message ends as "unknown": no row has an empty text, and every template holds some
// fixed text.
std::string_view messageId(std::string_view message) {
  // Exact texts must be tried before templates. "API_INVALID：操作未成功；请通过网站查看详情" has a row of its
  // own, but it also fits the template that starts with "API_%s".
  for (const MessageRow& row : kMessages) {
    if (row.Text == message) return row.Id;
  }
  const MessageRow* best = nullptr;
  // All rows are visited rather than stopping at the first fit, so the result does not depend on a
  // general template standing before a narrower one.
  for (const MessageRow& row : kMessages) {
    // Rows without a placeholder were already compared in full above, so they are skipped.
    if (row.Text.find('%') == std::string_view::npos || !matches(row.Text, message)) continue;
    // "参数 x 不在允许范围内" fits both "参数 %s %s", with 8 fixed bytes, and "参数 %s 不在允许范围内", with 29, so
    // the second gives the identifier. On a tie the earlier row stays, which makes table order
    // matter only between templates of equal fixed length.
    if (best == nullptr || fixedLength(row.Text) > fixedLength(best->Text)) best = &row;
  }
  return best == nullptr ? "unknown" : best->Id;
}

}  // namespace dv
