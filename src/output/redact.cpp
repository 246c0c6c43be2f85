#include "output/redact.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "output/mask_text.h"

namespace dv {

namespace {

// Masks the extra secrets inside the keys of `object`; true when a key changed.
bool maskSecretsInKeys(Value& object, const std::vector<std::string>& secrets) {
  bool changed = false;
  for (Value::Member& m : object.unorderedMembers()) {
    changed = maskSecrets(m.Key, secrets) || changed;
  }
  return changed;
}

// The target members as a tree of keys: node 0 is the top of the value.
struct TargetNode {
  std::vector<std::pair<std::string_view, int>> Children;
  bool Target = false;
};

std::vector<TargetNode> targetTree(const std::vector<MemberPath>& targets) {
  std::vector<TargetNode> tree(1);
  for (const MemberPath& path : targets) {
    int at = 0;
    for (const std::string& key : path) {
      int next = -1;
      for (const auto& [name, child] : tree[at].Children) {
        if (name == key) next = child;
      }
      if (next < 0) {
        next = static_cast<int>(tree.size());
        tree[at].Children.emplace_back(key, next);
        tree.emplace_back();
      }
      at = next;
    }
    tree[at].Target = true;
  }
  return tree;
}

int childNode(const std::vector<TargetNode>& tree, int node, std::string_view key) {
  if (node < 0) return -1;
  for (const auto& [name, child] : tree[node].Children) {
    if (name == key) return child;
  }
  return -1;
}

}  // namespace

Value redact(Value&& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets) {
  // Replies repeat their keys (every row of a list has the same ones): each is judged once.
  std::unordered_map<std::string_view, bool> masked;
  const auto maskedOnce = [&masked](const std::string& key) {
    const auto [it, added] = masked.try_emplace(key, false);
    if (added) it->second = keyHidesValue(key);
    return it->second;
  };
  const std::vector<TargetNode> tree = targetTree(targets);
  // Each value with its node in the target tree (-1 outside it).
  std::vector<std::pair<Value*, int>> work{{&v, targets.empty() ? -1 : 0}};
  while (!work.empty()) {
    auto [value, node] = work.back();
    Value& at = *value;
    work.pop_back();
    switch (at.kind()) {
      case Value::Kind::Null:
      case Value::Kind::Bool:
      case Value::Kind::Number:
        break;
      case Value::Kind::String:
        // Most texts hold nothing to mask: those stay as they are, uncopied.
        if (mayChange(at.text(), secrets)) {
          at = Value::string(maskedText(at.text(), secrets, !(node >= 0 && tree[node].Target)));
        }
        break;
      case Value::Kind::Array:
        for (Value& item : at.items()) work.emplace_back(&item, -1);
        break;
      case Value::Kind::Object:
        // A key that carries a secret shows the mask in its place; the members then take their
        // order again (before any of them is visited).
        if (maskSecretsInKeys(at, secrets)) at.orderMembers();
        for (Value::Member& m : at.unorderedMembers()) {
          if (maskedOnce(m.Key)) {
            m.Value = Value::string(std::string(kHidden));
          } else {
            work.emplace_back(&m.Value, childNode(tree, node, m.Key));
          }
        }
        break;
    }
  }
  return std::move(v);
}

Value redact(const Value& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets) {
  return redact(v.clone(), secrets, targets);
}

}  // namespace dv
