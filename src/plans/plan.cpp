#include "plans/plan.h"

#include "base/build_config.h"
#include "base/encoding.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "intake/request_path.h"
#include "intake/validate.h"
#include "output/redact.h"
#include "state/private_files.h"
#include "state/seal.h"
#include "state/state_dir.h"
#include "sys/crypto.h"
#include "sys/platform.h"

namespace dv {

namespace {

constexpr std::int64_t kLifetime = 600;
constexpr std::int64_t kPlanFileLimit = 65536;
constexpr std::string_view kStalePlan = "执行计划已过期、版本变化或内容异常，请重新生成";

void writePlanMembers(JsonWriter& w, const Plan& p, std::string_view digest) {
  w.beginObject();
  w.key("version");
  w.integer(p.Version);
  w.member("service", p.Service);
  w.member("action", p.Action);
  w.member("method", p.Method);
  w.member("path", p.Path);
  w.member("risk", p.Risk);
  w.member("site", p.Site);
  w.member("catalog", p.Catalog);
  w.key("parameters");
  w.value(p.Preview);
  w.key("created");
  w.integer(p.Created);
  w.key("expires");
  w.integer(p.Expires);
  w.member("nonce", p.Nonce);
  w.member("digest", digest);
  w.endObject();
}

std::string compactPlan(const Plan& p) {
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Compact);
  writePlanMembers(w, p, p.Digest);
  return text;
}

bool isLowerHex(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Decodes the members of a plan file into the record; false when a member is unknown or of the
// wrong type. A null member leaves its field as it is.
bool planFromObject(Value& object, Plan& p) {
  for (Value::Member& m : object.unorderedMembers()) {
    Value& v = m.Value;
    const std::string& k = m.Key;
    if (k == "parameters") {
      p.Preview = std::move(v);
      continue;
    }
    std::int64_t* integer = k == "version"   ? &p.Version
                            : k == "created" ? &p.Created
                            : k == "expires" ? &p.Expires
                                             : nullptr;
    if (integer != nullptr) {
      if (v.isNull()) continue;
      const std::optional<std::int64_t> n = integerValue(v);
      if (!n) return false;
      *integer = *n;
      continue;
    }
    std::string* text = k == "service"   ? &p.Service
                        : k == "action"  ? &p.Action
                        : k == "method"  ? &p.Method
                        : k == "path"    ? &p.Path
                        : k == "risk"    ? &p.Risk
                        : k == "site"    ? &p.Site
                        : k == "catalog" ? &p.Catalog
                        : k == "nonce"   ? &p.Nonce
                        : k == "digest"  ? &p.Digest
                                         : nullptr;
    if (text == nullptr) return false;
    if (v.isNull()) continue;
    if (!v.isString()) return false;
    *text = v.text();
  }
  return true;
}

}  // namespace

void writePlan(JsonWriter& w, const Plan& plan) {
  writePlanMembers(w, plan, plan.Digest);
}

std::string planFileText(const Plan& plan) {
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Indented);
  writePlan(w, plan);
  return text;
}

Plan makePlan(const Value& params, std::string_view token, const Operation& op) {
  Plan p;
  p.Path = operationPath(params, op);
  p.Nonce = hexLower(randomBytes(16));
  const std::int64_t now = nowSeconds();
  p.Version = 1;
  p.Service = op.Service;
  p.Action = op.Action;
  p.Method = op.Method;
  p.Risk = op.Risk;
  p.Site = kSiteOrigin;
  p.Catalog = catalogHash();
  // The resource IDs stay visible, so that a person sees which server they approve.
  std::vector<MemberPath> targets;
  for (std::string& name : resourceIdParameters(op)) targets.push_back({std::move(name)});
  p.Preview = redact(params, {}, targets);
  p.Created = now;
  p.Expires = now + kLifetime;
  p.Digest = planDigest(params, token, p);
  return p;
}

std::string planDigest(const Value& params, std::string_view token, const Plan& plan) {
  const std::string key = localKey();
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Compact);
  w.beginArray();
  writePlanMembers(w, plan, "");
  w.value(params);
  w.string(hexLower(sha256(token)));
  w.endArray();
  return hexLower(hmacSha256(key, text));
}

std::string localKey() {
  const std::string path = joinPath(stateDirectory(true), "approval-key.bin");
  bool missing = false;
  std::string sealed;
  try {
    sealed = readPrivate(path, kPlanFileLimit);
  } catch (const Failure&) {
    if (!fileStatus(path, &missing) && !missing) fail("审批密钥读取失败");
    if (!missing) {
      // It exists, perhaps made by another process just now: read it once more before calling
      // it unsafe.
      try {
        sealed = readPrivate(path, kPlanFileLimit);
      } catch (const Failure& again) {
        fail("审批密钥无法安全读取：" + again.message());
      }
    }
  }
  if (missing) {
    std::string key = randomBytes(32);
    writePrivate(path, dpapi(key, true));
    return key;
  }
  try {
    return dpapi(sealed, false);
  } catch (const Failure& f) {
    if (f.kind() != FailureKind::Unsealable) throw;
    fail(
        "审批密钥无法解密（本机密钥丢失或已更换）；删除状态目录（dv doctor 显示）中的 "
        "approval-key.bin 后重新生成并批准计划");
  }
}

Plan readPlan(const std::string& path) {
  return planFromBytes(readPrivate(path, kPlanFileLimit));
}

Plan planFromBytes(std::string_view bytes) {
  // The parameters are held to the depth of a parameter document (one level below the plan), so
  // a crafted plan cannot make the approval screen or the execution write without end.
  DecodeRules firstValue = kLenientRules;
  firstValue.MaxDepth = kStrictRules.MaxDepth + 1;
  firstValue.StopAfterValue = true;
  Decoded d = decodeValue(bytes, firstValue);
  Plan p;
  if (d.Result != Decoded::Status::Ok || !d.Value.isObject() || !planFromObject(d.Value, p)) {
    fail("执行计划无效");
  }
  std::int64_t window = 0;
  if (p.Version != 1 || !isLowerHex(p.Digest, 64) || p.Site != kSiteOrigin ||
      p.Catalog != catalogHash() || p.Expires < nowSeconds() ||
      __builtin_sub_overflow(p.Expires, p.Created, &window) || window != kLifetime ||
      p.Created > nowSeconds() + 10) {
    fail(std::string(kStalePlan));
  }
  return p;
}

Value pAsMap(const Plan& plan) {
  Decoded d = decodeValue(compactPlan(plan), kLenientRules);
  return d.Value.isObject() ? std::move(d.Value) : Value::object();
}

std::string approvalRecord(std::string_view key, const Plan& plan) {
  return hexLower(hmacSha256(key, compactPlan(plan)));
}

std::string approvalPath(std::string_view digest) {
  return joinPath(approvalsDirectory(false), std::string(digest) + ".approved");
}

std::string consumptionMarkerPath(std::string_view digest) {
  return approvalPath(digest) + ".used";
}

}  // namespace dv
