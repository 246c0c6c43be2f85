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
#include "transport/client.h"

namespace dv {

namespace {

constexpr std::int64_t kLifetime = 600;
constexpr std::int64_t kPlanFileLimit = 65536;
constexpr std::string_view kStalePlan = "执行计划已过期、版本变化或内容异常，请重新生成";

// The members of a plan, in the record's order: each an integer or a text of the record, or the
// parameters (neither).
struct PlanMember {
  std::string_view Name;
  std::int64_t Plan::*Integer = nullptr;
  std::string Plan::*Text = nullptr;
};
const PlanMember kPlanMembers[] = {
    {"version", &Plan::Version},
    {"service", nullptr, &Plan::Service},
    {"action", nullptr, &Plan::Action},
    {"method", nullptr, &Plan::Method},
    {"path", nullptr, &Plan::Path},
    {"risk", nullptr, &Plan::Risk},
    {"site", nullptr, &Plan::Site},
    {"catalog", nullptr, &Plan::Catalog},
    {"parameters"},
    {"created", &Plan::Created},
    {"expires", &Plan::Expires},
    {"nonce", nullptr, &Plan::Nonce},
    {"digest", nullptr, &Plan::Digest},
};

// Writes the plan with `digest` in place of its own.
void writePlanMembers(JsonWriter& w, const Plan& p, std::string_view digest) {
  w.beginObject();
  for (const PlanMember& m : kPlanMembers) {
    w.key(m.Name);
    if (m.Integer != nullptr) {
      w.integer(p.*m.Integer);
    } else if (m.Text == &Plan::Digest) {
      w.string(digest);
    } else if (m.Text != nullptr) {
      w.string(p.*m.Text);
    } else {
      w.value(p.Preview);
    }
  }
  w.endObject();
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
    const PlanMember* member = nullptr;
    for (const PlanMember& known : kPlanMembers) {
      if (known.Name == m.Key) member = &known;
    }
    if (member == nullptr) return false;
    Value& v = m.Value;
    if (member->Integer == nullptr && member->Text == nullptr) {
      p.Preview = std::move(v);
      continue;
    }
    if (v.isNull()) continue;
    if (member->Integer != nullptr) {
      const std::optional<std::int64_t> n = integerValue(v);
      if (!n) return false;
      p.*member->Integer = *n;
    } else {
      if (!v.isString()) return false;
      p.*member->Text = v.text();
    }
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
  // Only a request that can be sent is planned: the checks of the call that need nothing but the
  // operation, the parameters and the login come first, so an approval is never given in vain.
  operationRequest(params, op, token);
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
  Decoded d = decodeValue(documentText(bytes), firstValue);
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

Value planValue(const Plan& plan) {
  Value value = Value::object();
  for (const PlanMember& m : kPlanMembers) {
    value.set(std::string(m.Name), m.Integer != nullptr ? Value::integer(plan.*m.Integer)
                                   : m.Text != nullptr  ? Value::string(plan.*m.Text)
                                                        : plan.Preview.clone());
  }
  return value;
}

std::string approvalRecord(std::string_view key, const Plan& plan) {
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Compact);
  writePlan(w, plan);
  return hexLower(hmacSha256(key, text));
}

std::string approvalPath(std::string_view digest) {
  return joinPath(approvalsDirectory(false), std::string(digest) + ".approved");
}

std::string consumptionMarkerPath(std::string_view digest) {
  return approvalPath(digest) + ".used";
}

}  // namespace dv
